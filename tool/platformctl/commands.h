// The command groups of the platform control program. Each returns the exit status;
// a bad command line is thrown as usage_error.
#ifndef AVS_PLATFORMCTL_COMMANDS_H
#define AVS_PLATFORMCTL_COMMANDS_H

#include "ctl_args.h"

namespace platformctl {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int run_group(arg_list& args);
int run_lut(arg_list& args);
int run_request(arg_list& args);
int run_mmz(arg_list& args);

// The longest wait for a group held by another process, in seconds: a day.
constexpr uint32_t kLongestWait = 86400;
// Loads the LUT set under prefix (prefix + "avsp_mesh_out_N.bin" for pipe N) into
// the group, waiting at most wait_seconds for another holder of the group.
int group_load(int32_t grp, const std::string& prefix, uint32_t wait_seconds);

// Prints "avs_platformctl: message" to standard error and returns kExitFailed.
int fail(const std::string& message);

// Writes the bytes to the file whole or not at all.
int write_output(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& what);

} // namespace platformctl

#endif
