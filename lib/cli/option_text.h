// Reading option values: the pieces of a list and numbers written in full, and
// the one usage error of the programs' command lines. The readers only read
// their text: they never print, exit or touch a file, so that option parsers
// built on them can be driven by a fuzzer.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace avs {

// A command line that cannot be used: the message names the option or value;
// command is the command it belongs to ("render", "group create"), empty for
// the program's own options.
struct usage_error {
    std::string message;
    std::string command = {};
};

// A value as it stands in a message: between single quotes.
inline std::string quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

// The pieces of text between separators; an empty piece stays a piece.
inline std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return pieces;
        }
        text.remove_prefix(at + 1);
    }
}

// The whole text as one number of the type, nothing before or after it.
template <typename Number>
std::optional<Number> parse_number(std::string_view text)
{
    Number value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace avs
