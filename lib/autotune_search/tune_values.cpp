/*
 * Converts tuning values between numbers and text: parameter names both ways, units to hundredths,
 * and hundredths to the decimals of a command-line argument. The text is built from integers
 * alone, so no binary rounding shows in it.
 */
#include "autotune_search/tune_values.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace autotune {

namespace {

// Indexed by the enum's value, so the order must match it.
constexpr std::array<std::string_view, parameter_count> names{"yaw", "pitch", "roll", "ox", "oy"};

} // namespace

std::string_view parameter_name(parameter p)
{
    return names[static_cast<std::size_t>(p)];
}

std::optional<parameter> parameter_named(std::string_view name)
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return static_cast<parameter>(i);
        }
    }
    return std::nullopt;
}

int32_t to_hundredths(double units)
{
    const double scaled = std::round(units * 100.0);
    constexpr double limit = std::numeric_limits<int32_t>::max();
    // Limited before the cast, since converting a double outside the range of int32_t is
    // undefined.
    return static_cast<int32_t>(scaled > limit ? limit : scaled < -limit ? -limit : scaled);
}

std::string decimal_text(int32_t hundredths)
{
    const int64_t value = hundredths;
    // The sign is written apart because -5 / 100 is 0 and would lose it. In 64 bits even the
    // lowest int32_t has a magnitude.
    const int64_t magnitude = std::llabs(value);
    std::string text = value < 0 ? "-" : "";
    text += std::to_string(magnitude / 100);
    const int64_t fraction = magnitude % 100;
    if (fraction != 0) {
        text += '.';
        // The tens digit is written even when it is 0: 105 becomes "1.05", not "1.5".
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) {
            text += static_cast<char>('0' + fraction % 10);
        }
    }
    return text;
}

std::string tune_argument(unsigned camera, const tune_hundredths& values)
{
    std::string text = std::to_string(camera) + ":";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        text += decimal_text(values[i]);
    }
    return text;
}

} // namespace autotune
