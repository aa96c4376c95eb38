// The exclusive hold of one stitching group, for one platform call or, through
// avs_platform_lock_grp, for as long as the caller's group update takes.
//
// Lock order: a group's lock before the media memory zone's (zone_lock), never the other way,
// and at most one group at a time.
#ifndef AVS_GROUP_LOCK_H
#define AVS_GROUP_LOCK_H

#include "platform_dir.h"

#include <cstdint>
#include <string>

namespace avs_platform {

class group_hold {
public:
    // Waits as long as it takes; returns at once when the process holds the group already
    // through avs_platform_lock_grp, whose hold then covers the call. On failure error says why.
    bool acquire(int32_t grp, std::string& error);

private:
    exclusive_lock lock_; // not held when the call runs inside the process's own hold
};

} // namespace avs_platform

#endif
