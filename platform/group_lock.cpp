/*
 * Takes and drops the exclusive lock of a stitching group, either for one platform call or across
 * several. The table held_groups links the two: avs_platform_lock_grp parks a lock there until
 * avs_platform_unlock_grp releases it, and group_hold::acquire looks there first, so that calls
 * made in between run under that hold.
 */
#include "group_lock.h"

#include "avs_group.h"
#include "avs_platform_ext.h"
#include "platform_log.h"

#include <array>
#include <chrono>
#include <variant>

namespace avs_platform {

namespace {

// The groups this process holds through avs_platform_lock_grp.
std::array<exclusive_lock, OT_AVS_MAX_GRP_NUM> held_groups;

} // namespace

bool group_hold::acquire(int32_t grp, std::string& error)
{
    // Comes first because the wait below has no bound, and a call must not queue behind its own
    // process's hold. grp indexes the table unchecked, so the caller must have validated it.
    if (held_groups[static_cast<std::size_t>(grp)].held()) {
        return true;
    }
    return open_device_dir("avs", error) && take_lock(group_lock_path(grp), lock_, error);
}

} // namespace avs_platform

using namespace avs_platform;

extern "C" {

int32_t avs_platform_lock_grp(int32_t grp, uint32_t timeout_ms, int32_t* holder_pid)
{
    // Cleared before any check, so only the busy result can leave a process id here.
    if (holder_pid != nullptr) {
        *holder_pid = 0;
    }
    if (!group_number_valid(grp)) {
        AVS_PLATFORM_ERR("avs grp %d is invalid, valid groups are 0 to %d", grp, OT_AVS_MAX_GRP_NUM - 1);
        return OT_ERR_AVS_INVALID_GRP;
    }
    exclusive_lock& held = held_groups[static_cast<std::size_t>(grp)];
    // Holds are not counted: a second lock is refused, and a single unlock ends the hold.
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
    std::variant<exclusive_lock, avs::lock_refusal> taken =
        exclusive_lock::take(path, std::chrono::milliseconds(timeout_ms));
    if (exclusive_lock* lock = std::get_if<exclusive_lock>(&taken)) {
        // Moving the lock into the table keeps it held after this function returns.
        held = std::move(*lock);
        return 0;
    }
    const avs::lock_refusal& refusal = std::get<avs::lock_refusal>(taken);
    if (refusal.why != avs::lock_refusal::cause::busy) {
        AVS_PLATFORM_ERR("avs grp %d: %s", grp, lock_refused(path, refusal).c_str());
        return OT_ERR_AVS_DEV_OPEN;
    }
    const int32_t holder = refusal.holder_pid;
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
    exclusive_lock& held = held_groups[static_cast<std::size_t>(grp)];
    if (!held.held()) {
        AVS_PLATFORM_ERR("avs grp %d is not locked by this process", grp);
        return OT_ERR_AVS_LOCK_MISUSE;
    }
    held.release();
    return 0;
}

} // extern "C"
