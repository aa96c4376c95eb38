/*
 * Turns the argument list into a filled FineTuningOptions or the first error met. parseCommandLine
 * walks the arguments in pairs, looks each upper-cased word up in one table, and applyOption hands
 * the value to the reader for that kind of option. A reader writes its field only after its checks
 * have passed, and an empty OptionFailure means success. The range checks made here are what allow
 * truncatedToWhole to cast later without a check of its own.
 */
#include "command_line.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

enum class OptionKind { CameraIndex, Adjustment, StitchingDistance, SavePath };

struct OptionWord {
    std::string_view word;
    OptionKind kind;
    // The field an Adjustment option writes; null for the other kinds, whose branches in
    // applyOption don't touch it.
    double FineTuningOptions::*adjustment;
};

constexpr OptionWord kOptionWords[] = {
    {"-INDEX", OptionKind::CameraIndex, nullptr},
    {"-YAW", OptionKind::Adjustment, &FineTuningOptions::yaw},
    {"-PITCH", OptionKind::Adjustment, &FineTuningOptions::pitch},
    {"-ROLL", OptionKind::Adjustment, &FineTuningOptions::roll},
    {"-OFFSETX", OptionKind::Adjustment, &FineTuningOptions::offset_x},
    {"-OFFSETY", OptionKind::Adjustment, &FineTuningOptions::offset_y},
    {"-DISTANCE", OptionKind::StitchingDistance, nullptr},
    {"-PATH", OptionKind::SavePath, nullptr},
};

// Stitching distances are accepted strictly between these bounds.
constexpr double kNearestDistance = 0.5;
constexpr double kFarthestDistance = 10000;

using OptionFailure = std::optional<CommandLineError>;

std::string upperCased(std::string word)
{
    // The cast to unsigned char matters: toupper is undefined for negative values, which plain
    // char can hold for non-ASCII bytes.
    for (char& c : word)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word;
}

// Returns a pointer into the static table, so it stays valid for the whole run, or null for an
// unknown word. Words must match in full; "-YA" does not find "-YAW".
const OptionWord* findOption(const std::string& word)
{
    for (const OptionWord& option : kOptionWords) {
        if (option.word == word)
            return &option;
    }
    return nullptr;
}

CommandLineError badParameter(std::string message)
{
    return {kStatusBadParameter, std::move(message)};
}

CommandLineError badValue(std::string_view option, const std::string& value, std::string_view reason)
{
    std::string message = "Invalid value for parameter ";
    message.append(option).append(": \"").append(value).append("\" ").append(reason);
    return badParameter(std::move(message));
}

// Truncates before comparing, so 2147483647.9 fits while 2147483648 does not. Both bounds are
// exact as doubles, and NaN fails the comparison.
bool fitsWhole(double value)
{
    const double whole = std::trunc(value);
    return whole >= INT32_MIN && whole <= INT32_MAX;
}

// A decimal integer: leading white space, optional sign, digits; the rest is ignored.
OptionFailure readCameraIndex(const std::string& value, int32_t& index)
{
    const char* start = value.c_str();
    char* end = nullptr;
    // strtol leaves errno alone on success, so a stale ERANGE from an earlier call would refuse a
    // good index.
    errno = 0;
    const long number = std::strtol(start, &end, 10);
    // Without digits the end pointer stays at the start: "" and "abc" stop here, whereas "2abc"
    // reads as 2.
    if (end == start)
        return badValue("-INDEX", value, "is not a number");
    // Testing the range while the number is still a long keeps the cast below from changing its
    // value; -1 and 4 are both refused.
    if (errno == ERANGE || number < 0 || number >= kTunableCameraCount)
        return badValue("-INDEX", value, "is not a camera index from 0 to 3");
    index = static_cast<int32_t>(number);
    return std::nullopt;
}

// The longest prefix of a value that reads as a floating-point number; the rest
// is ignored.
struct RealPrefix {
    bool found;
    // The magnitude exceeds a double; a value too small to represent reads as (nearly) zero.
    bool overflow;
    // Meaningful only when found is set; without a conversion strtod returns zero.
    double number;
};

RealPrefix readRealPrefix(const std::string& value)
{
    const char* start = value.c_str();
    char* end = nullptr;
    errno = 0;
    const double number = std::strtod(start, &end);
    // ERANGE may also be set for underflow, so the comparison with HUGE_VAL singles out overflow:
    // "1e999" sets the flag, "1e-999" does not. A literal "inf" is infinite without ERANGE and is
    // left to the callers' checks.
    return {end != start, errno == ERANGE && std::fabs(number) == HUGE_VAL, number};
}

OptionFailure readAdjustment(std::string_view option, const std::string& value, double& adjustment)
{
    // The order of the checks picks the message: "1e999" is out of range, "inf" is not finite, and
    // "3e9" does not fit 32 bits.
    const RealPrefix read = readRealPrefix(value);
    if (!read.found)
        return badValue(option, value, "is not a number");
    if (read.overflow)
        return badValue(option, value, "is out of range");
    if (!std::isfinite(read.number))
        return badValue(option, value, "is not a finite number");
    if (!fitsWhole(read.number))
        return badValue(option, value, "does not fit a 32-bit integer");
    adjustment = read.number;
    return std::nullopt;
}

OptionFailure readStitchingDistance(const std::string& value, double& distance)
{
    const RealPrefix read = readRealPrefix(value);
    if (!read.found)
        return badValue("-DISTANCE", value, "is not a number");
    // Written so that NaN, the infinities and an overflow fall outside as well.
    if (!(read.number > kNearestDistance && read.number < kFarthestDistance))
        return badParameter("Distance value must be between 0.5 and 10000");
    // The fraction is kept here: 0.75 is accepted as it is, though truncatedToWhole later makes it
    // 0.
    distance = read.number;
    return std::nullopt;
}

OptionFailure applyOption(const OptionWord& option, const std::string& value, FineTuningOptions& options,
                          std::ostream& echo)
{
    switch (option.kind) {
    case OptionKind::CameraIndex:
        return readCameraIndex(value, options.index);
    case OptionKind::Adjustment:
        // The member pointer from the table selects the field, so one branch serves all five
        // adjustments.
        return readAdjustment(option.word, value, options.*option.adjustment);
    case OptionKind::StitchingDistance:
        return readStitchingDistance(value, options.distance);
    case OptionKind::SavePath:
        options.save_path = value;
        echo << "SAVE AVSP PATH: " << value << std::endl;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

CommandLineResult parseCommandLine(const std::vector<std::string>& arguments, std::ostream& echo)
{
    if (arguments.empty())
        return CommandLineError{kStatusNoParameters, "No parameters provided"};
    FineTuningOptions options;
    // Advances by two because each option consumes the next argument, even one that looks like an
    // option: in "-PATH -YAW" the path is "-YAW".
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string word = upperCased(arguments[i]);
        const OptionWord* option = findOption(word);
        // Looked up before the value is checked for, so a lone unknown word is reported as
        // unknown, not as lacking a value.
        if (option == nullptr)
            return badParameter("Unknown parameter: " + word);
        if (i + 1 == arguments.size())
            return badParameter("Missing value for parameter: " + word);
        // The value goes in as given; only the option word was upper-cased, so paths keep their
        // case.
        if (OptionFailure failure = applyOption(*option, arguments[i + 1], options, echo))
            return *failure;
    }
    return options;
}

// Drops the fraction, so -2.7 becomes -2. The caller must pass a value whose whole part fits,
// since the cast is undefined otherwise.
int32_t truncatedToWhole(double value)
{
    return static_cast<int32_t>(std::trunc(value));
}
