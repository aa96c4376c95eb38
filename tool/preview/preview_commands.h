// What each avs_preview command does with its options. Each returns the
// program's exit status: 0 done, 1 an input it cannot use or an output it
// cannot write (the message on standard error, nothing half-written).
#pragma once

#include "preview_options.h"

#include <iosfwd>

namespace avs_preview {

constexpr int exit_done = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

// Runs a parsed command; results go to out, progress and failures to err.
int run_preview_command(const preview_command& command, std::ostream& out, std::ostream& err, bool progress);

} // namespace avs_preview
