// File names of a rig's cameras, given on the command line as one pattern
// with "%d" standing for the camera index and "%%" for a percent sign
// (cam%d.png names cam0.png, cam1.png, ...).
#pragma once

#include <optional>
#include <string>

namespace avs {

// Why a camera file pattern is unusable, or nothing when it is fine.
std::optional<std::string> camera_pattern_problem(const std::string& pattern);

// The file of camera index under a pattern that camera_pattern_problem takes.
std::string camera_file_name(const std::string& pattern, int camera);

} // namespace avs
