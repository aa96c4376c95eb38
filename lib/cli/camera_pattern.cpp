/*
 * Checks a camera file pattern and expands it into a file name, each in one pass from left to
 * right that takes a percent sign together with the character after it. The check has to come
 * first, as the expansion reports no errors.
 */
#include "cli/camera_pattern.h"

namespace avs {

std::optional<std::string> camera_pattern_problem(const std::string& pattern)
{
    int numbers = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            continue;
        }
        // A percent sign at the very end gets a null here, so it is refused like any other unknown
        // pair.
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        if (next == 'd') {
            ++numbers;
        } else if (next != '%') {
            return "a pattern may hold only %d (the camera number) and %% (a percent sign): '" + pattern + "'";
        }
        // Skips the second half of the pair, so that "%%d" reads as a percent sign and a plain d
        // and is not counted as a number.
        ++i;
    }
    if (numbers != 1) {
        return "a pattern needs exactly one %d for the camera number: '" + pattern + "'";
    }
    return std::nullopt;
}

std::string camera_file_name(const std::string& pattern, int camera)
{
    std::string name;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            name += pattern[i + 1] == 'd' ? std::to_string(camera) : std::string(1, pattern[i + 1]);
            ++i;
        } else {
            name += pattern[i];
        }
    }
    return name;
}

} // namespace avs
