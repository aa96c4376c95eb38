/*
 * Loads LUT files into a new media-memory buffer and switches a group's pipes to it with one write
 * of the group's attributes. The constructor takes the hold, reads the attributes and allocates
 * one slice per pipe; setPath then gives the file prefix that updateGrpAttr reads under.
 * updateGrpAttr fills slices through readLutFile, leaves the rest to keepLutInService, and last
 * hands over the new addresses. Between these steps grp_attr_ carries the state: the old addresses
 * while slices are being filled, the new ones afterwards.
 */
#include "group_update/avs_update_tuning.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "avs_platform_ext.h"
#include "durable_file/durable_file.h"
#include "lut_file/lut_file.h"
#include "ot_avs_lut_generate.h"

// Prints the reason and stops the construction with the same text.
[[noreturn]] static void refuse(const std::string& message)
{
    std::cout << message << std::endl;
    throw std::runtime_error(message);
}

static std::string hexadecimal(uint64_t value)
{
    // Room for the longest value: "0x", 16 digits and the closing null make 19 characters.
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

// When this constructor throws, the destructor does not run, so a hold that was not obtained is
// not unlocked.
AvsUpdateTuning::GroupHold::GroupHold(int32_t grp, uint32_t wait_ms) : grp_(grp)
{
    int32_t holder = 0;
    const int32_t ret = avs_platform_lock_grp(grp, wait_ms, &holder);
    if (ret == OT_ERR_AVS_BUSY) {
        refuse("grp " + std::to_string(grp) + " is held by " +
               (holder > 0 ? "process " + std::to_string(holder) : std::string("another process")) +
               ", the update gave up after " + std::to_string(wait_ms / 1000) + " s");
    }
    if (ret != 0) {
        refuse("avs_platform_lock_grp failed, grp: " + std::to_string(grp) + ", ret: " + std::to_string(ret));
    }
}

AvsUpdateTuning::GroupHold::~GroupHold()
{
    avs_platform_unlock_grp(grp_);
}

// hold_ is initialised before the body runs, so the attributes are read under the hold. If the
// body refuses, the finished member is still destroyed and the group is let go.
AvsUpdateTuning::AvsUpdateTuning(int grp, AvsUpdateSettings settings)
    : grp_(grp), settings_(settings), hold_(grp, settings.hold_wait_ms), grp_attr_{}, lut_dests_{}, pipe_num_(0),
      buffer_phys_addr_(0), buffer_vir_addr_(nullptr)
{
    const int32_t ret = hi_mpi_avs_get_grp_attr(grp_, &grp_attr_);
    if (ret != 0) {
        refuse("hi_mpi_avs_get_grp_attr failed, grp: " + std::to_string(grp_) + ", ret: " + std::to_string(ret));
    }
    pipe_num_ = grp_attr_.pipe_num;
    // Beyond this count the LUT addresses would overwrite the projection
    // fields of the record and so corrupt the running group's projection.
    if (pipe_num_ > OT_AVS_MAX_RECORD_PIPE_NUM) {
        refuse("pipe count of grp " + std::to_string(grp_) + " must be at most " +
               std::to_string(OT_AVS_MAX_RECORD_PIPE_NUM) + ", got: " + std::to_string(pipe_num_));
    }
    if (hi_mpi_sys_mmz_alloc(&buffer_phys_addr_, &buffer_vir_addr_, "avs_lut", nullptr, pipe_num_ * OT_AVS_LUT_SIZE) != 0) {
        refuse("hi_mpi_sys_mmz_alloc failed");
    }
    const auto base = static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(buffer_vir_addr_));
    for (uint32_t i = 0; i < pipe_num_; ++i) {
        // Pipe i gets the slice at i * OT_AVS_LUT_SIZE, the same offset its physical address uses
        // in updateGrpAttr. Entries past the last pipe stay 0, which readLutFile takes as no
        // destination.
        lut_dests_[i] = base + static_cast<unsigned long long>(i) * OT_AVS_LUT_SIZE;
    }
}

void AvsUpdateTuning::setPath(std::string path)
{
    save_path_ = std::move(path);
}

int32_t AvsUpdateTuning::updateGrpAttr()
{
    const int files = std::clamp(settings_.lut_files, 0, LUT_DESTINATION_COUNT);
    LutFileRead read[LUT_DESTINATION_COUNT];
    std::fill(std::begin(read), std::end(read), LutFileRead::not_found);
    bool any_found = false;
    for (int camera = 0; camera < files; ++camera) {
        read[camera] = readLutFile(camera, save_path_, OT_AVS_LUT_SIZE, lut_dests_);
        // A file that is there but not whole counts as found, so the update goes on and its pipe
        // keeps the old LUT.
        any_found = any_found || (lut_dests_[camera] != 0 && read[camera] != LutFileRead::not_found);
    }
    // A mistyped save path, a missing directory: the group keeps the LUTs it has.
    if (!any_found) {
        std::cout << "no LUT file found under the save path \"" << save_path_ << "\", the LUTs of grp " << grp_
                  << " are kept" << std::endl;
        return -1;
    }
    // Has to run before the addresses below are replaced, because keepLutInService looks up the
    // old LUT in grp_attr_. With 4 files and 6 pipes, pipes 4 and 5 take the first branch.
    for (uint32_t pipe = 0; pipe < pipe_num_; ++pipe) {
        if (static_cast<int>(pipe) >= files) {
            keepLutInService(pipe, "no LUT file is loaded for it");
        } else if (read[pipe] != LutFileRead::loaded) {
            keepLutInService(pipe, avs::lut_file_name(save_path_, static_cast<int>(pipe)) + " not loaded");
        }
    }
    for (uint32_t i = 0; i < pipe_num_; ++i) {
        grp_attr_.lut_phys_addr[i] = buffer_phys_addr_ + static_cast<uint64_t>(i) * OT_AVS_LUT_SIZE;
    }
    // Until this call the new addresses stand only in the local copy of the attributes.
    if (hi_mpi_avs_set_grp_attr(grp_, &grp_attr_) != 0) {
        return -1;
    }
    std::cout << "Update LUT address done" << std::endl;
    return 0;
}

// A camera blanked by a mistyped or half-written file is worse than one that
// keeps its previous tuning: the slice takes the LUT the pipe reads now.
void AvsUpdateTuning::keepLutInService(uint32_t pipe, const std::string& why)
{
    void* slice = reinterpret_cast<void*>(lut_dests_[pipe]);
    const uint64_t in_service = grp_attr_.lut_phys_addr[pipe];
    if (in_service == 0) {
        // Clears whatever a partly read file may have left in the slice; the copy below overwrites
        // the whole slice instead.
        std::memset(slice, 0, OT_AVS_LUT_SIZE);
        std::cout << "pipe " << pipe << " had no LUT in service, its slice stays empty: " << why << std::endl;
        return;
    }
    if (avs_platform_mmz_read(in_service, slice, OT_AVS_LUT_SIZE) != 0) {
        std::memset(slice, 0, OT_AVS_LUT_SIZE);
        std::cout << "pipe " << pipe << " reads a LUT at " << hexadecimal(in_service)
                  << " that cannot be read, its slice stays empty: " << why << std::endl;
        return;
    }
    std::cout << "pipe " << pipe << " keeps the LUT in service: " << why << std::endl;
}

AvsUpdateTuning::LutFileRead AvsUpdateTuning::readLutFile(int camera, std::string path, unsigned int size,
                                                          unsigned long long* dests)
{
    // The range is tested before dests is indexed, since this static method can be called with any
    // camera number.
    if (camera < 0 || camera >= LUT_DESTINATION_COUNT || dests[camera] == 0) {
        return LutFileRead::not_found;
    }
    const std::string name = avs::lut_file_name(path, camera);
    const avs::start_read read = avs::read_file_start(name, reinterpret_cast<void*>(dests[camera]), size);
    if (!read.opened) {
        std::cout << "open file " << name << " failed" << std::endl;
        return LutFileRead::not_found;
    }
    if (read.got != size) {
        std::cout << "read file failed" << std::endl;
    }
    // A file of another size is no LUT of this rig, even when the slice could be filled.
    if (read.file_size && *read.file_size != size) {
        std::cout << "LUT file " << name << " holds " << *read.file_size << " bytes, a LUT " << size << std::endl;
    }
    // Only this decides the result; the messages above just report. A file that fills the slice
    // but goes on beyond it is not_whole, so its pipe falls back to the LUT in service.
    const bool whole = read.got == size && !read.read_failed && !read.longer;
    return whole ? LutFileRead::loaded : LutFileRead::not_whole;
}
