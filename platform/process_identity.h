// Which process took a media memory buffer, told apart from a later process that was given the
// same process id: the id together with the moment the process started.
#ifndef AVS_PROCESS_IDENTITY_H
#define AVS_PROCESS_IDENTITY_H

#include <cstdint>

namespace avs_platform {

struct process_identity {
    int32_t pid = 0;
    uint64_t start = 0; // clock ticks after boot at which the process started; 0: unknown
};

// The calling process.
process_identity this_process();

enum class process_state { running, ended, unknown };

// Running while a process of that id that started at that moment exists (a zombie not yet
// reaped counts as running); ended when there is none; unknown when it cannot be told, and
// for an identity whose start is unknown.
process_state state_of(const process_identity& process);

} // namespace avs_platform

#endif
