// Stored state of the emulated stitching groups: one file per group holding its attribute
// record, its output channel 0 attributes, the last request its device received and the LUT
// addresses its pipes read before that request.
#ifndef AVS_AVS_GROUP_H
#define AVS_AVS_GROUP_H

#include "platform_state_view.h"

#include <string>

namespace avs_platform {

// The lock every change of the group takes; it exists whether or not the group does.
std::string group_lock_path(int32_t grp);

bool group_number_valid(int32_t grp);

// Numbers of the groups that exist; false with error when the groups' folder is refused.
bool group_list(std::vector<int32_t>& groups, std::string& error);

} // namespace avs_platform

#endif
