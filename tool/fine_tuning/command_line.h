// The front end's options: one camera's adjustment for one run.
//
// The command line is a list of option/value pairs in any order: "-INDEX",
// "-YAW", "-PITCH", "-ROLL", "-OFFSETX", "-OFFSETY", "-DISTANCE", "-PATH".
// Option words are matched in upper case; each option takes the next argument
// as its value whatever it looks like; the last of a repeated option wins.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

// Exit status of a run without any option.
constexpr int kStatusNoParameters = 1;
// Returned from main for an unusable option (the shell sees 255).
constexpr int kStatusBadParameter = -1;

// Cameras of the rig that can be tuned: indices 0 to kTunableCameraCount - 1.
constexpr int32_t kTunableCameraCount = 4;

// Values as given: angles in degrees, offsets in pixels. Options not given keep
// these start values. Every value is known to truncate to a signed 32-bit integer.
struct FineTuningOptions {
    int32_t index = 0;
    double yaw = 0;
    double pitch = 0;
    double roll = 0;
    double offset_x = 0;
    double offset_y = 0;
    double distance = 0;
    // Prefix of the LUT file names, used as given (a directory needs its trailing '/').
    std::string save_path;
};

struct CommandLineError {
    int status;
    std::string message;
};

using CommandLineResult = std::variant<FineTuningOptions, CommandLineError>;

// Reads the arguments that follow the program name. Stops at the first unusable
// option. Each "-PATH" is confirmed on echo as soon as it is read, as
// "SAVE AVSP PATH: " and the path.
CommandLineResult parseCommandLine(const std::vector<std::string>& arguments, std::ostream& echo);

// A parsed value as the record and the tool hold it: truncated toward zero.
int32_t truncatedToWhole(double value);
