#include "group_update/avs_update_tuning.h"

#include <iostream>
#include <stdexcept>
#include <unistd.h>

#include "durable_file/durable_file.h"
#include "lut_file/lut_file.h"
#include "ot_avs_lut_generate.h"

// The LUT files of the four-camera rig.
static const int RIG_CAMERA_COUNT = 4;

// Prints the reason and stops the construction with the same text.
[[noreturn]] static void refuse(const std::string& message)
{
    std::cout << message << std::endl;
    throw std::runtime_error(message);
}

AvsUpdateTuning::AvsUpdateTuning(int grp)
    : grp_(grp), grp_attr_{}, lut_dests_{}, pipe_num_(0), buffer_phys_addr_(0), buffer_vir_addr_(nullptr)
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
        lut_dests_[i] = base + static_cast<unsigned long long>(i) * OT_AVS_LUT_SIZE;
    }
}

void AvsUpdateTuning::setPath(std::string path)
{
    save_path_ = std::move(path);
}

int32_t AvsUpdateTuning::updateGrpAttr()
{
    for (int camera = 0; camera < RIG_CAMERA_COUNT; ++camera) {
        readLutFile(camera, save_path_, OT_AVS_LUT_SIZE, lut_dests_);
    }
    // A mistyped save path, a missing directory: pointed at the new buffer, the
    // group would stitch with empty LUTs. It keeps the ones it has instead.
    if (!anyLutFileFound()) {
        std::cout << "no LUT file found under the save path \"" << save_path_ << "\", the LUTs of grp " << grp_
                  << " are kept" << std::endl;
        return -1;
    }
    for (uint32_t i = 0; i < pipe_num_; ++i) {
        grp_attr_.lut_phys_addr[i] = buffer_phys_addr_ + static_cast<uint64_t>(i) * OT_AVS_LUT_SIZE;
    }
    if (hi_mpi_avs_set_grp_attr(grp_, &grp_attr_) != 0) {
        return -1;
    }
    std::cout << "Update LUT address done" << std::endl;
    return 0;
}

bool AvsUpdateTuning::anyLutFileFound() const
{
    for (int camera = 0; camera < RIG_CAMERA_COUNT; ++camera) {
        if (lut_dests_[camera] != 0 && access(avs::lut_file_name(save_path_, camera).c_str(), R_OK) == 0) {
            return true;
        }
    }
    return false;
}

void AvsUpdateTuning::readLutFile(int camera, std::string path, unsigned int size, unsigned long long* dests)
{
    if (camera < 0 || camera >= LUT_DESTINATION_COUNT || dests[camera] == 0) {
        return;
    }
    const std::string name = avs::lut_file_name(path, camera);
    const avs::start_read read = avs::read_file_start(name, reinterpret_cast<void*>(dests[camera]), size);
    if (!read.opened) {
        std::cout << "open file " << name << " failed" << std::endl;
        return;
    }
    if (read.got != size) {
        std::cout << "read file failed" << std::endl;
    }
    // A file of another size is no LUT of this rig, even when the slice could be filled.
    if (read.file_size && *read.file_size != size) {
        std::cout << "LUT file " << name << " holds " << *read.file_size << " bytes, a LUT " << size << std::endl;
    }
}
