#include "group_lock.h"

#include "avs_group.h"
#include "avs_platform_ext.h"
#include "platform_log.h"

#include <array>

namespace avs_platform {

namespace {

// The groups this process holds through avs_platform_lock_grp.
std::array<file_lock, OT_AVS_MAX_GRP_NUM> held_groups;

} // namespace

bool group_hold::acquire(int32_t grp, std::string& error)
{
    if (held_groups[static_cast<std::size_t>(grp)].held()) {
        return true;
    }
    if (!open_device_dir("avs", error) || !lock_.acquire(group_lock_path(grp), error)) {
        return false;
    }
    lock_.record_holder();
    return true;
}

} // namespace avs_platform

using namespace avs_platform;

extern "C" {

int32_t avs_platform_lock_grp(int32_t grp, uint32_t timeout_ms, int32_t* holder_pid)
{
    if (holder_pid != nullptr) {
        *holder_pid = 0;
    }
    if (!group_number_valid(grp)) {
        AVS_PLATFORM_ERR("avs grp %d is invalid, valid groups are 0 to %d", grp, OT_AVS_MAX_GRP_NUM - 1);
        return OT_ERR_AVS_INVALID_GRP;
    }
    file_lock& held = held_groups[static_cast<std::size_t>(grp)];
    if (held.held()) {
        AVS_PLATFORM_ERR("avs grp %d is locked by this process already", grp);
        return OT_ERR_AVS_LOCK_MISUSE;
    }
    std::string error;
    if (!open_device_dir("avs", error)) {
        AVS_PLATFORM_ERR("avs grp %d: %s", grp, error.c_str());
        return OT_ERR_AVS_DEV_OPEN;
    }
    const std::string path = group_lock_path(grp);
    switch (held.acquire_within(path, timeout_ms, error)) {
    case file_lock::wait_result::held:
        held.record_holder();
        return 0;
    case file_lock::wait_result::failed:
        AVS_PLATFORM_ERR("avs grp %d: %s", grp, error.c_str());
        return OT_ERR_AVS_DEV_OPEN;
    case file_lock::wait_result::busy:
        break;
    }
    const int32_t holder = lock_holder(path);
    if (holder_pid != nullptr) {
        *holder_pid = holder;
    }
    const std::string who = holder > 0 ? "process " + std::to_string(holder) : "another process";
    AVS_PLATFORM_ERR("avs grp %d is locked by %s (%s); gave up after %u ms", grp, who.c_str(), path.c_str(),
                     timeout_ms);
    return OT_ERR_AVS_BUSY;
}

int32_t avs_platform_unlock_grp(int32_t grp)
{
    if (!group_number_valid(grp)) {
        AVS_PLATFORM_ERR("avs grp %d is invalid, valid groups are 0 to %d", grp, OT_AVS_MAX_GRP_NUM - 1);
        return OT_ERR_AVS_INVALID_GRP;
    }
    file_lock& held = held_groups[static_cast<std::size_t>(grp)];
    if (!held.held()) {
        AVS_PLATFORM_ERR("avs grp %d is not locked by this process", grp);
        return OT_ERR_AVS_LOCK_MISUSE;
    }
    held.release();
    return 0;
}

} // extern "C"
