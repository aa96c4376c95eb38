// The options the free-form programs share, added to a command line with one
// name, one reading and one message each, whichever program has them.
#pragma once

#include "cli/command_line.h"
#include "ot_avs_lut_generate.h"

#include <optional>
#include <string>

namespace avs {

// --type avsp|ptgui|hugin: the calibration source. Never more than a check
// or a default: a calibration tells its source by its content, a LUT set by
// its manifest, so target stays empty unless the option is given.
CLI::Option* add_calibration_type(CLI::App& command, std::optional<ot_avs_type>& target,
                                  const std::string& description);

// --accuracy high|low: the LUTs' sampling grid; the optional target stays
// empty unless the option is given (a LUT set's manifest may say it).
CLI::Option* add_accuracy(CLI::App& command, ot_avs_lut_accuracy& target, const std::string& description);
CLI::Option* add_accuracy(CLI::App& command, std::optional<ot_avs_lut_accuracy>& target,
                          const std::string& description);

// --distance D: a stitching distance the generator takes, 0.5 to 10000.
CLI::Option* add_stitch_distance(CLI::App& command, float& target, const std::string& description);
CLI::Option* add_stitch_distance(CLI::App& command, std::optional<float>& target, const std::string& description);

// --threads N: worker threads, 0 (the default) for one per processor.
CLI::Option* add_threads(CLI::App& command, unsigned& target);

// NAME PATTERN: camera file names, "%d" standing for the camera index.
CLI::Option* add_camera_pattern(CLI::App& command, const std::string& name, std::string& target,
                                const std::string& description);

// NAME FILE: a file name, not empty.
CLI::Option* add_file_name(CLI::App& command, const std::string& name, std::string& target,
                           const std::string& description);

} // namespace avs
