/*
 * Converts command-line words to numbers and accepts a word only as a whole. The parse functions
 * share parse_integer, add their own range and throw usage_error with a message that quotes the
 * word. reading wraps such a function for the option parser, turning the exception into a returned
 * message.
 */
#include "ctl_args.h"

#include "platform_state_view.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace platformctl {

namespace {

// Whole-word conversion: no leading space, no sign on unsigned values, nothing left over.
bool parse_integer(const std::string& text, bool is_signed, int base, long long& s, unsigned long long& u)
{
    // strtoll and strtoull skip leading spaces themselves, so these are refused beforehand.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    // strtoull accepts a minus sign and wraps: "-1" would become 18446744073709551615.
    if (!is_signed && (text[0] == '-' || text[0] == '+')) {
        return false;
    }
    char* end = nullptr;
    // A successful conversion leaves errno alone, so an old value would look like an overflow.
    errno = 0;
    if (is_signed) {
        s = std::strtoll(text.c_str(), &end, base);
    } else {
        u = std::strtoull(text.c_str(), &end, base);
    }
    // Refuses overflow, a word without digits and trailing characters such as the x in "12x".
    return errno == 0 && end != text.c_str() && *end == '\0';
}

} // namespace

// The range is checked at 64 bits before narrowing, so 4294967296 is refused instead of becoming
// 0.
uint32_t parse_u32(const std::string& text, const std::string& what)
{
    long long s = 0;
    unsigned long long u = 0;
    if (!parse_integer(text, false, 10, s, u) || u > std::numeric_limits<uint32_t>::max()) {
        throw usage_error{what + " must be a whole number from 0 to 4294967295, not '" + text + "'"};
    }
    return static_cast<uint32_t>(u);
}

int32_t parse_i32(const std::string& text, const std::string& what)
{
    long long s = 0;
    unsigned long long u = 0;
    if (!parse_integer(text, true, 10, s, u) || s < std::numeric_limits<int32_t>::min() ||
        s > std::numeric_limits<int32_t>::max()) {
        throw usage_error{what + " must be a whole number from -2147483648 to 2147483647, not '" + text + "'"};
    }
    return static_cast<int32_t>(s);
}

uint64_t parse_u64(const std::string& text, const std::string& what)
{
    long long s = 0;
    unsigned long long u = 0;
    // The base is chosen here, not by strtoull, so "010" means 10 and not octal 8. A bare "0x" is
    // too short to count as hexadecimal and fails as decimal.
    bool is_hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (!parse_integer(is_hex ? text.substr(2) : text, false, is_hex ? 16 : 10, s, u)) {
        throw usage_error{what + " must be a whole number, decimal or 0x hexadecimal, not '" + text + "'"};
    }
    return u;
}

// The limit itself is excluded: groups count from 0.
int32_t parse_group(const std::string& text)
{
    long long s = 0;
    unsigned long long u = 0;
    if (!parse_integer(text, false, 10, s, u) || u >= OT_AVS_MAX_GRP_NUM) {
        throw usage_error{"group must be a number from 0 to " + std::to_string(OT_AVS_MAX_GRP_NUM - 1) + ", not '" +
                          text + "'"};
    }
    return static_cast<int32_t>(u);
}

uint32_t parse_pipe(const std::string& text)
{
    long long s = 0;
    unsigned long long u = 0;
    if (!parse_integer(text, false, 10, s, u) || u >= OT_AVS_MAX_RECORD_PIPE_NUM) {
        throw usage_error{"pipe must be a number from 0 to " + std::to_string(OT_AVS_MAX_RECORD_PIPE_NUM - 1) +
                          ", not '" + text + "'"};
    }
    return static_cast<uint32_t>(u);
}

// For "100,-50,0" the commas are at 3 and 7, giving "100", "-50" and "0". An empty part, as in
// "1,,3", is refused by parse_i32 under the name of its angle.
void parse_rotation(const std::string& text, const std::string& what, int32_t out[3])
{
    std::size_t first = text.find(',');
    // A missing first comma is passed on as npos, so one test below covers both.
    std::size_t second = first == std::string::npos ? first : text.find(',', first + 1);
    if (second == std::string::npos || text.find(',', second + 1) != std::string::npos) {
        throw usage_error{what + " must be YAW,PITCH,ROLL in hundredths of a degree, not '" + text + "'"};
    }
    // Stored one at a time: when pitch is refused, yaw has already been written, so out is usable
    // only after a normal return.
    out[0] = parse_i32(text.substr(0, first), what + " yaw");
    out[1] = parse_i32(text.substr(first + 1, second - first - 1), what + " pitch");
    out[2] = parse_i32(text.substr(second + 1), what + " roll");
}

avs::value_taker reading(std::function<void(const std::string&)> read)
{
    // The callable is copied into the result, but anything it refers to must outlive the taker.
    // Exceptions other than usage_error pass through.
    return [read](const std::string& text) -> std::optional<std::string> {
        try {
            read(text);
        } catch (const usage_error& error) {
            return error.message;
        }
        return std::nullopt;
    };
}

std::string hex(uint64_t value)
{
    // The longest text needs 19 characters: the prefix, 16 digits and the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

} // namespace platformctl
