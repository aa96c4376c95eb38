// One fine-tuning run at a time on one record and one LUT directory. A run
// holds, from reading the record to the end of the group update:
//   "./.fineTuningRecord.json.lock"  beside the record, and
//   "DIR/.avsp_mesh_out.lock"        in the directory of the LUT files under
//                                    the save path (DIR is "." for a bare prefix),
// taken in that order. A second run waits for them at most the run's lock wait
// and is refused past it, before anything is written.
#pragma once

#include "durable_file/exclusive_lock.h"

#include <chrono>
#include <string>
#include <variant>
#include <vector>

class RunLock {
public:
    // Both locks, or the message that refuses the run. The run waits for them,
    // and later for the stitching group, AVS_LOCK_WAIT whole seconds (60 when
    // it is not set). A directory that takes no lock file (missing, or not
    // writable) takes no file of the run either: its lock is left out.
    static std::variant<RunLock, std::string> take(const std::string& save_path);

    std::chrono::milliseconds wait() const { return wait_; }

private:
    explicit RunLock(std::chrono::milliseconds wait) : wait_(wait) {}
    std::chrono::milliseconds wait_;
    std::vector<avs::exclusive_lock> held_;
};
