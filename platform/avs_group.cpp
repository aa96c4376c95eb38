/*
 * Keeps each group as one fixed-size state file and serves it through C++ functions for managing
 * groups and through C entry points that read or set attributes. Reading decodes the whole file
 * into a group_state or fails with a reason. Creating, destroying and setting take the group's
 * hold first and the zone lock second, and the order must stay the same everywhere, or two writers
 * could each wait for the other. Setting attributes reads the state, computes a new request, and
 * writes everything back as one file.
 */
#include "avs_group.h"

#include "avsp_cfg.h"
#include "group_lock.h"
#include "mmz_memory.h"
#include "platform_dir.h"
#include "platform_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace avs_platform {

namespace {

// Group state file: magic, flags, then the record, the channel and the request as the device
// holds them, then the LUT addresses the pipes read before that request.
constexpr char kStateMagic[8] = {'A', 'V', 'S', 'G', 'R', 'P', '0', '2'};
// Recognised only to give a clearer refusal; such files are not converted.
constexpr char kEarlierStateMagic[8] = {'A', 'V', 'S', 'G', 'R', 'P', '0', '1'};
constexpr uint32_t kHasChannel = 1u << 0;
constexpr uint32_t kHasRequest = 1u << 1;
// Eight bytes of magic, four of flags at offset 8, and four at offset 12 that must be zero.
constexpr std::size_t kStateHeaderSize = 16;
constexpr std::size_t kAttrOffset = kStateHeaderSize;
constexpr std::size_t kChannelOffset = kAttrOffset + sizeof(ot_avs_grp_attr);
constexpr std::size_t kRequestOffset = kChannelOffset + sizeof(ot_avs_chn_attr);
constexpr std::size_t kPreviousOffset = kRequestOffset + OT_AVS_REQUEST_SIZE;
constexpr std::size_t kStateSize = kPreviousOffset + 8 * OT_AVS_MAX_RECORD_PIPE_NUM;

// What "ret" says when the groups' folder or a group's lock is refused or cannot be opened; the
// line after it says why.
constexpr int kRefusedError = EACCES;

std::string group_dir() { return platform_dir_path() + "/avs"; }

std::string group_state_path(int32_t grp) { return group_dir() + "/grp" + std::to_string(grp) + ".state"; }

std::string group_name(int32_t grp) { return "avs grp " + std::to_string(grp); }

// The records are copied as they lie in memory, while flags and addresses are written
// little-endian. A change of layout in either record therefore changes the file format, and one
// that keeps the total size would pass the size check in decode_state, so it needs a new magic.
// The buffer starts zeroed, which also supplies the zero word at offset 12. Channel and request
// are written even when their flags are clear, so the length never varies.
std::vector<uint8_t> encode_state(const group_state& state)
{
    std::vector<uint8_t> bytes(kStateSize, 0);
    std::memcpy(bytes.data(), kStateMagic, sizeof kStateMagic);
    put_le32(bytes.data() + 8, (state.has_channel ? kHasChannel : 0) | (state.has_request ? kHasRequest : 0));
    std::memcpy(bytes.data() + kAttrOffset, &state.attr, sizeof state.attr);
    std::memcpy(bytes.data() + kChannelOffset, &state.channel, sizeof state.channel);
    std::memcpy(bytes.data() + kRequestOffset, state.request.data(), state.request.size());
    for (std::size_t pipe = 0; pipe < state.previous_lut_phys_addr.size(); ++pipe) {
        put_le64(bytes.data() + kPreviousOffset + 8 * pipe, state.previous_lut_phys_addr[pipe]);
    }
    return bytes;
}

// Every check comes before the first assignment to state, so a refused file leaves state as it
// was.
bool decode_state(const std::vector<uint8_t>& bytes, group_state& state, std::string& why)
{
    // Tested before the size, since an earlier file of another length would otherwise be reported
    // only as having the wrong number of bytes.
    if (bytes.size() >= sizeof kEarlierStateMagic &&
        std::memcmp(bytes.data(), kEarlierStateMagic, sizeof kEarlierStateMagic) == 0) {
        why = "it is a group state of an earlier format (AVSGRP01); remove the platform directory to start afresh";
        return false;
    }
    if (bytes.size() != kStateSize) {
        why = "it has " + std::to_string(bytes.size()) + " bytes, expected " + std::to_string(kStateSize);
        return false;
    }
    if (std::memcmp(bytes.data(), kStateMagic, sizeof kStateMagic) != 0) {
        why = "it is not a group state file";
        return false;
    }
    uint32_t flags = get_le32(bytes.data() + 8);
    // Flags 0 to 3 pass; 4, for example, sets a bit outside the two known ones and is refused
    // rather than ignored.
    if ((flags & ~(kHasChannel | kHasRequest)) != 0 || get_le32(bytes.data() + 12) != 0) {
        why = "its header holds unknown flags";
        return false;
    }
    state.has_channel = (flags & kHasChannel) != 0;
    state.has_request = (flags & kHasRequest) != 0;
    std::memcpy(&state.attr, bytes.data() + kAttrOffset, sizeof state.attr);
    std::memcpy(&state.channel, bytes.data() + kChannelOffset, sizeof state.channel);
    std::memcpy(state.request.data(), bytes.data() + kRequestOffset, state.request.size());
    for (std::size_t pipe = 0; pipe < state.previous_lut_phys_addr.size(); ++pipe) {
        state.previous_lut_phys_addr[pipe] = get_le64(bytes.data() + kPreviousOffset + 8 * pipe);
    }
    return true;
}

// Sets os_error for missing and failed results only; a damaged state leaves it untouched, and
// open_group does not print it in that case.
group_read_result read_state(int32_t grp, group_state& state, std::string& error, int& os_error)
{
    if (!open_device_dir("avs", error)) {
        error = group_name(grp) + ": " + error;
        os_error = kRefusedError;
        return group_read_result::failed;
    }
    const std::string path = group_state_path(grp);
    std::vector<uint8_t> bytes;
    std::string why;
    // The expected size is passed as the limit for reading. A file that is too short is caught
    // later by the exact size check in decode_state.
    switch (read_whole_file(path, kStateSize, bytes, why)) {
    case read_result::ok:
        break;
    case read_result::missing:
        error = group_name(grp) + " does not exist (no " + path + ")";
        os_error = ENOENT;
        return group_read_result::missing;
    case read_result::not_regular:
    case read_result::too_large:
        error = group_name(grp) + " state " + path + " is damaged: " + why;
        return group_read_result::damaged;
    case read_result::failed:
        error = group_name(grp) + ": cannot read " + path + ": " + why;
        os_error = EIO;
        return group_read_result::failed;
    }
    if (!decode_state(bytes, state, why)) {
        error = group_name(grp) + " state " + path + " is damaged: " + why;
        return group_read_result::damaged;
    }
    return group_read_result::ok;
}

// Opening a group's device: the group must exist and its state be whole.
// Prints the platform's message and returns the failure code, or 0.
int32_t open_group(int32_t grp, group_state& state)
{
    std::string error;
    int os_error = 0;
    switch (read_state(grp, state, error, os_error)) {
    case group_read_result::ok:
        return 0;
    case group_read_result::missing:
    case group_read_result::failed:
        // The errno is shown negated, so a missing group prints ret:-2 on Linux, where ENOENT is
        // 2.
        std::fprintf(stderr, "open avs(%d) err, ret:%d \n", grp, -os_error);
        std::fprintf(stderr, "%s\n", error.c_str());
        return OT_ERR_AVS_DEV_OPEN;
    // A damaged state skips the "open avs" line and gets its own result code, so callers can tell
    // it from a group that could not be opened.
    case group_read_result::damaged:
        break;
    }
    std::fprintf(stderr, "%s\n", error.c_str());
    return OT_ERR_AVS_BAD_STATE;
}

// Checks made before any device is opened; messages name the operation that refused.
int32_t check_group_and_record(const char* caller, int32_t grp, const void* record)
{
    // The number is tested first, so a bad number with a null record reports the number.
    if (!group_number_valid(grp)) {
        AVS_PLATFORM_ERR_IN(caller, "avs grp %d is invalid, valid groups are 0 to %d", grp, OT_AVS_MAX_GRP_NUM - 1);
        return OT_ERR_AVS_INVALID_GRP;
    }
    if (record == nullptr) {
        AVS_PLATFORM_ERR_IN(caller, "avs grp %d: null attribute record", grp);
        return OT_ERR_AVS_NULL_PTR;
    }
    return 0;
}

// The device takes a record only when it can hold a LUT address for every pipe.
int32_t device_accepts(int32_t grp, const ot_avs_grp_attr* attr)
{
    if (attr->pipe_num == 0 || attr->pipe_num > OT_AVS_MAX_RECORD_PIPE_NUM) {
        AVS_PLATFORM_ERR("avs grp %d: pipe count %u is out of range 1 to %d", grp, attr->pipe_num,
                         OT_AVS_MAX_RECORD_PIPE_NUM);
        return OT_ERR_AVS_ILLEGAL_PARAM;
    }
    return 0;
}

// Lays the record first and the encoded blocks right behind it without gaps: block 1 starts at
// sizeof *attr + AVSP_CFG_BLOCK_SIZE.
void build_request(const ot_avs_grp_attr* attr, const avsp_cfg_block config[AVSP_CFG_BLOCK_NUM],
                   std::array<uint8_t, OT_AVS_REQUEST_SIZE>& request)
{
    std::memcpy(request.data(), attr, sizeof *attr);
    for (unsigned k = 0; k < AVSP_CFG_BLOCK_NUM; ++k) {
        avsp_cfg_block_encode(config[k], request.data() + sizeof *attr + k * AVSP_CFG_BLOCK_SIZE);
    }
}

// The LUT addresses the group's pipes read now, for the pipes its record has room for.
std::array<uint64_t, OT_AVS_MAX_RECORD_PIPE_NUM> current_luts(const ot_avs_grp_attr& attr)
{
    std::array<uint64_t, OT_AVS_MAX_RECORD_PIPE_NUM> luts{};
    // decode_state does not check the pipe count it loads, so it is clamped here to keep the copy
    // inside both arrays. Entries past the count stay 0.
    const uint32_t pipes = std::min<uint32_t>(attr.pipe_num, OT_AVS_MAX_RECORD_PIPE_NUM);
    std::copy(attr.lut_phys_addr, attr.lut_phys_addr + pipes, luts.begin());
    return luts;
}

bool entry_exists(const std::string& path)
{
    // lstat does not follow links, so even a dangling symbolic link counts as an existing entry.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool check_group_number(int32_t grp, std::string& error)
{
    if (!group_number_valid(grp)) {
        error = "group " + std::to_string(grp) + " is out of range 0 to " + std::to_string(OT_AVS_MAX_GRP_NUM - 1);
        return false;
    }
    return true;
}

} // namespace

bool group_number_valid(int32_t grp) { return grp >= 0 && grp < OT_AVS_MAX_GRP_NUM; }

std::string group_lock_path(int32_t grp) { return group_dir() + "/grp" + std::to_string(grp) + ".lock"; }

group_read_result group_read(int32_t grp, group_state& state, std::string& error)
{
    int os_error = 0;
    return read_state(grp, state, error, os_error);
}

bool group_create(int32_t grp, const group_state& state, std::string& error)
{
    group_hold hold;
    exclusive_lock zone;
    // The short-circuit fixes the order: number, hold, zone lock. A bad number is refused before
    // any lock is tried.
    if (!check_group_number(grp, error) || !hold.acquire(grp, error) || !lock_zone(zone, error)) {
        return false;
    }
    // Tested with both locks taken, so two callers creating the same group cannot both find its
    // number free.
    if (entry_exists(group_state_path(grp))) {
        error = "group " + std::to_string(grp) + " already exists";
        return false;
    }
    std::vector<uint8_t> bytes = encode_state(state);
    return write_file_atomically(group_state_path(grp), bytes.data(), bytes.size(), error);
}

bool group_destroy(int32_t grp, std::string& error)
{
    group_hold hold;
    exclusive_lock zone;
    if (!check_group_number(grp, error) || !hold.acquire(grp, error) || !lock_zone(zone, error)) {
        return false;
    }
    const std::string path = group_state_path(grp);
    // The unlink itself serves as the existence test, with errno telling a missing group from a
    // failed removal. Only the state file goes; the LUT buffers it named are not released here.
    if (::unlink(path.c_str()) != 0) {
        error = errno == ENOENT ? "group " + std::to_string(grp) + " does not exist"
                                : "cannot remove " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Lists numbers in ascending order by the presence of a state file alone, so a group with a
// damaged state is listed too. If the folder cannot be opened, groups keeps its old contents.
bool group_list(std::vector<int32_t>& groups, std::string& error)
{
    if (!open_device_dir("avs", error)) {
        return false;
    }
    groups.clear();
    for (int32_t grp = 0; grp < OT_AVS_MAX_GRP_NUM; ++grp) {
        if (entry_exists(group_state_path(grp))) {
            groups.push_back(grp);
        }
    }
    return true;
}

} // namespace avs_platform

using namespace avs_platform;

extern "C" {

// The caller's record is written only on success.
int32_t ot_mpi_avs_get_grp_attr(int32_t grp, ot_avs_grp_attr* attr)
{
    int32_t ret = check_group_and_record(__func__, grp, attr);
    if (ret != 0) {
        return ret;
    }
    group_state state;
    ret = open_group(grp, state);
    if (ret != 0) {
        return ret;
    }
    *attr = state.attr;
    return 0;
}

int32_t ot_mpi_avs_get_chn_attr(int32_t grp, int32_t chn, ot_avs_chn_attr* attr)
{
    int32_t ret = check_group_and_record(__func__, grp, attr);
    if (ret != 0) {
        return ret;
    }
    // Checked before the group is opened, so a wrong channel on a missing group reports the
    // channel.
    if (chn != 0) {
        AVS_PLATFORM_ERR("avs grp %d: chn %d does not exist, only chn 0 is emulated", grp, chn);
        return OT_ERR_AVS_UNEXIST_CHN;
    }
    group_state state;
    ret = open_group(grp, state);
    if (ret != 0) {
        return ret;
    }
    if (!state.has_channel) {
        AVS_PLATFORM_ERR("avs grp %d: chn %d is not configured", grp, chn);
        return OT_ERR_AVS_UNEXIST_CHN;
    }
    *attr = state.channel;
    return 0;
}

// Replaces the group's record and rebuilds its request. Each refusal returns before the file is
// written, so the stored group keeps its former record.
int32_t ot_mpi_avs_set_grp_attr(int32_t grp, const ot_avs_grp_attr* attr)
{
    int32_t ret = check_group_and_record(__func__, grp, attr);
    if (ret != 0) {
        return ret;
    }
    // The whole change happens under the group's lock, so that two writers never interleave.
    group_hold hold;
    std::string error;
    if (!hold.acquire(grp, error)) {
        std::fprintf(stderr, "open avs(%d) err, ret:%d \n", grp, -kRefusedError);
        std::fprintf(stderr, "%s\n", error.c_str());
        return OT_ERR_AVS_DEV_OPEN;
    }
    // Read only once the hold is taken, so the change builds on the last writer's result and not
    // on a stale copy.
    group_state state;
    ret = open_group(grp, state);
    if (ret != 0) {
        return ret;
    }

    ot_avs_chn_attr chn{};
    // Reads the state file a second time, which works under the hold because the reading path does
    // not take it. A group without a channel is refused here, so the code below can rely on the
    // channel's size.
    ret = ot_mpi_avs_get_chn_attr(grp, 0, &chn);
    if (ret != 0) {
        std::fprintf(stderr, "[Func]:%s [Line]:%d [Info]:get chn(%d, 0) attr error\n", __func__, __LINE__, grp);
        return ret;
    }
    avsp_cfg_block config[AVSP_CFG_BLOCK_NUM] = {};
    // For any other mode, or a channel of width 0, the blocks stay zeroed and go into the request
    // like that.
    if (attr->mode == 0 && chn.width != 0) {
        avs_firmware_process(attr, chn.width, chn.height, config);
    }

    ret = device_accepts(grp, attr);
    if (ret != 0) {
        return ret;
    }
    // What the group holds in media memory changes only under the zone's lock, so that
    // whoever releases buffers sees every group hold still.
    exclusive_lock zone;
    if (!lock_zone(zone, error)) {
        AVS_PLATFORM_ERR("avs grp %d: %s", grp, error.c_str());
        return OT_ERR_AVS_SYS;
    }
    // Must come before the record is replaced, or the old addresses are lost. If the group read
    // LUT A and the new record names B, previous becomes A; a later change to C makes it B, and A
    // is no longer remembered.
    state.previous_lut_phys_addr = current_luts(state.attr);
    state.attr = *attr;
    build_request(attr, config, state.request);
    state.has_request = true;
    std::vector<uint8_t> bytes = encode_state(state);
    // Until this write only the local copy has changed, so the new record, request and previous
    // addresses reach the group together.
    if (!write_file_atomically(group_state_path(grp), bytes.data(), bytes.size(), error)) {
        AVS_PLATFORM_ERR("avs grp %d: %s", grp, error.c_str());
        return OT_ERR_AVS_SYS;
    }
    return 0;
}

} // extern "C"
