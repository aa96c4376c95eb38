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

// Prints "avs_platformctl: message" to standard error and returns kExitFailed.
int fail(const std::string& message);

// Writes the bytes to the file whole or not at all.
int write_output(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& what);

} // namespace platformctl

#endif
