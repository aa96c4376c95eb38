// What each avs_preview command does with its options. Each returns the
// program's exit status (exit_done or exit_failed).
#pragma once

#include "preview_options.h"

#include <iosfwd>

namespace avs_preview {

// Runs a parsed command; results go to out, progress and failures to err.
int run_preview_command(const preview_command& command, std::ostream& out, std::ostream& err, bool progress);

} // namespace avs_preview
