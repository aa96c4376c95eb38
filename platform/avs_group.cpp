#include "avs_group.h"

#include "avsp_cfg.h"
#include "platform_dir.h"
#include "platform_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace avs_platform {

namespace {

// Group state file: magic, flags, then the record, the channel and the request as the device holds them.
constexpr char kStateMagic[8] = {'A', 'V', 'S', 'G', 'R', 'P', '0', '1'};
constexpr uint32_t kHasChannel = 1u << 0;
constexpr uint32_t kHasRequest = 1u << 1;
constexpr std::size_t kStateHeaderSize = 16;
constexpr std::size_t kAttrOffset = kStateHeaderSize;
constexpr std::size_t kChannelOffset = kAttrOffset + sizeof(ot_avs_grp_attr);
constexpr std::size_t kRequestOffset = kChannelOffset + sizeof(ot_avs_chn_attr);
constexpr std::size_t kStateSize = kRequestOffset + OT_AVS_REQUEST_SIZE;

std::string group_dir() { return platform_dir_path() + "/avs"; }

std::string group_state_path(int32_t grp) { return group_dir() + "/grp" + std::to_string(grp) + ".state"; }

std::vector<uint8_t> encode_state(const group_state& state)
{
    std::vector<uint8_t> bytes(kStateSize, 0);
    std::memcpy(bytes.data(), kStateMagic, sizeof kStateMagic);
    put_le32(bytes.data() + 8, (state.has_channel ? kHasChannel : 0) | (state.has_request ? kHasRequest : 0));
    std::memcpy(bytes.data() + kAttrOffset, &state.attr, sizeof state.attr);
    std::memcpy(bytes.data() + kChannelOffset, &state.channel, sizeof state.channel);
    std::memcpy(bytes.data() + kRequestOffset, state.request.data(), state.request.size());
    return bytes;
}

bool decode_state(const std::vector<uint8_t>& bytes, group_state& state, std::string& why)
{
    if (bytes.size() != kStateSize) {
        why = "it has " + std::to_string(bytes.size()) + " bytes, expected " + std::to_string(kStateSize);
        return false;
    }
    if (std::memcmp(bytes.data(), kStateMagic, sizeof kStateMagic) != 0) {
        why = "it is not a group state file";
        return false;
    }
    uint32_t flags = get_le32(bytes.data() + 8);
    if ((flags & ~(kHasChannel | kHasRequest)) != 0 || get_le32(bytes.data() + 12) != 0) {
        why = "its header holds unknown flags";
        return false;
    }
    state.has_channel = (flags & kHasChannel) != 0;
    state.has_request = (flags & kHasRequest) != 0;
    std::memcpy(&state.attr, bytes.data() + kAttrOffset, sizeof state.attr);
    std::memcpy(&state.channel, bytes.data() + kChannelOffset, sizeof state.channel);
    std::memcpy(state.request.data(), bytes.data() + kRequestOffset, state.request.size());
    return true;
}

group_read_result read_state(int32_t grp, group_state& state, std::string& error, int& os_error);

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
        std::fprintf(stderr, "open avs(%d) err, ret:%d \n", grp, -os_error);
        std::fprintf(stderr, "%s\n", error.c_str());
        return OT_ERR_AVS_DEV_OPEN;
    case group_read_result::damaged:
        break;
    }
    std::fprintf(stderr, "%s\n", error.c_str());
    return OT_ERR_AVS_BAD_STATE;
}

// Checks made before any device is opened; messages name the operation that refused.
int32_t check_group_and_record(const char* caller, int32_t grp, const void* record)
{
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

void build_request(const ot_avs_grp_attr* attr, const avsp_cfg_block config[AVSP_CFG_BLOCK_NUM],
                   std::array<uint8_t, OT_AVS_REQUEST_SIZE>& request)
{
    std::memcpy(request.data(), attr, sizeof *attr);
    for (unsigned k = 0; k < AVSP_CFG_BLOCK_NUM; ++k) {
        avsp_cfg_block_encode(config[k], request.data() + sizeof *attr + k * AVSP_CFG_BLOCK_SIZE);
    }
}

} // namespace

bool group_number_valid(int32_t grp) { return grp >= 0 && grp < OT_AVS_MAX_GRP_NUM; }

std::string group_lock_path(int32_t grp) { return group_dir() + "/grp" + std::to_string(grp) + ".lock"; }

namespace {

group_read_result read_state(int32_t grp, group_state& state, std::string& error, int& os_error)
{
    std::string path = group_state_path(grp);
    std::vector<uint8_t> bytes;
    int& err = os_error;
    switch (read_whole_file(path, kStateSize, bytes, err)) {
    case read_result::ok:
        break;
    case read_result::missing:
        error = "avs grp " + std::to_string(grp) + " does not exist (no " + path + ")";
        return group_read_result::missing;
    case read_result::too_large:
        error = "avs grp " + std::to_string(grp) + " state " + path + " is damaged: it is larger than " +
                std::to_string(kStateSize) + " bytes";
        return group_read_result::damaged;
    case read_result::failed:
        error = "avs grp " + std::to_string(grp) + ": cannot read " + path + ": " + std::strerror(err);
        return group_read_result::failed;
    }
    std::string why;
    if (!decode_state(bytes, state, why)) {
        error = "avs grp " + std::to_string(grp) + " state " + path + " is damaged: " + why;
        return group_read_result::damaged;
    }
    return group_read_result::ok;
}

} // namespace

group_read_result group_read(int32_t grp, group_state& state, std::string& error)
{
    int os_error = 0;
    return read_state(grp, state, error, os_error);
}

bool group_create(int32_t grp, const group_state& state, std::string& error)
{
    if (!group_number_valid(grp)) {
        error = "group " + std::to_string(grp) + " is out of range 0 to " + std::to_string(OT_AVS_MAX_GRP_NUM - 1);
        return false;
    }
    int err = 0;
    if (!make_dirs(group_dir(), err)) {
        error = "cannot create " + group_dir() + ": " + std::strerror(err);
        return false;
    }
    file_lock lock;
    if (!lock.acquire(group_lock_path(grp), err)) {
        error = "cannot lock " + group_lock_path(grp) + ": " + std::strerror(err);
        return false;
    }
    if (::access(group_state_path(grp).c_str(), F_OK) == 0) {
        error = "group " + std::to_string(grp) + " already exists";
        return false;
    }
    std::vector<uint8_t> bytes = encode_state(state);
    return write_file_atomically(group_state_path(grp), bytes.data(), bytes.size(), error);
}

bool group_destroy(int32_t grp, std::string& error)
{
    if (!group_number_valid(grp)) {
        error = "group " + std::to_string(grp) + " is out of range 0 to " + std::to_string(OT_AVS_MAX_GRP_NUM - 1);
        return false;
    }
    std::string path = group_state_path(grp);
    if (::access(path.c_str(), F_OK) != 0) {
        error = "group " + std::to_string(grp) + " does not exist";
        return false;
    }
    int err = 0;
    file_lock lock;
    if (!lock.acquire(group_lock_path(grp), err)) {
        error = "cannot lock " + group_lock_path(grp) + ": " + std::strerror(err);
        return false;
    }
    if (::unlink(path.c_str()) != 0) {
        error = errno == ENOENT ? "group " + std::to_string(grp) + " does not exist"
                                : "cannot remove " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::vector<int32_t> group_list()
{
    std::vector<int32_t> groups;
    for (int32_t grp = 0; grp < OT_AVS_MAX_GRP_NUM; ++grp) {
        if (::access(group_state_path(grp).c_str(), F_OK) == 0) {
            groups.push_back(grp);
        }
    }
    return groups;
}

} // namespace avs_platform

using namespace avs_platform;

extern "C" {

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

int32_t ot_mpi_avs_set_grp_attr(int32_t grp, const ot_avs_grp_attr* attr)
{
    int32_t ret = check_group_and_record(__func__, grp, attr);
    if (ret != 0) {
        return ret;
    }
    // The whole change happens under the group's lock, so that two writers never interleave.
    file_lock lock;
    int err = 0;
    if (!lock.acquire(group_lock_path(grp), err)) {
        std::fprintf(stderr, "open avs(%d) err, ret:%d \n", grp, -err);
        return OT_ERR_AVS_DEV_OPEN;
    }
    group_state state;
    ret = open_group(grp, state);
    if (ret != 0) {
        return ret;
    }

    ot_avs_chn_attr chn{};
    ret = ot_mpi_avs_get_chn_attr(grp, 0, &chn);
    if (ret != 0) {
        std::fprintf(stderr, "[Func]:%s [Line]:%d [Info]:get chn(%d, 0) attr error\n", __func__, __LINE__, grp);
        return ret;
    }
    avsp_cfg_block config[AVSP_CFG_BLOCK_NUM] = {};
    if (attr->mode == 0 && chn.width != 0) {
        avs_firmware_process(attr, chn.width, chn.height, config);
    }

    ret = device_accepts(grp, attr);
    if (ret != 0) {
        return ret;
    }
    state.attr = *attr;
    build_request(attr, config, state.request);
    state.has_request = true;
    std::vector<uint8_t> bytes = encode_state(state);
    std::string error;
    if (!write_file_atomically(group_state_path(grp), bytes.data(), bytes.size(), error)) {
        AVS_PLATFORM_ERR("avs grp %d: %s", grp, error.c_str());
        return OT_ERR_AVS_SYS;
    }
    return 0;
}

} // extern "C"
