// The lock of the emulated media memory zone.
#ifndef AVS_MMZ_MEMORY_H
#define AVS_MMZ_MEMORY_H

#include "platform_dir.h"

#include <string>

namespace avs_platform {

// Takes the zone's lock, waiting as long as it takes. Every change of the allocation table and
// every change of what a group points at happens under it, so that whoever holds it sees every
// group hold still. Taken after a group's lock, never before one.
bool lock_zone(exclusive_lock& lock, std::string& error);

} // namespace avs_platform

#endif
