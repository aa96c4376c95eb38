/*
 * Reads option text strictly: the whole text must fit, and one bad piece makes the result empty
 * rather than partly filled. The compound readers cut their text at a colon and commas and hand
 * the pieces to simpler ones, so parse_camera_tuning rests on parse_camera_index and
 * parse_tune_values, and the latter on parse_hundredths. Plain integers go through parse_number,
 * which takes no blanks, no leading plus sign and, for unsigned types, no minus sign. The
 * functions keep no state.
 */
#include "cli/option_values.h"

#include "cli/option_text.h"

#include <cstdint>
#include <limits>

namespace avs {

std::optional<ot_avs_type> parse_calibration_type(std::string_view text)
{
    if (text == "avsp") {
        return AVS_TYPE_AVSP;
    }
    if (text == "ptgui") {
        return AVS_TYPE_PTGUI;
    }
    if (text == "hugin") {
        return AVS_TYPE_HUGIN;
    }
    return std::nullopt;
}

std::optional<ot_avs_lut_accuracy> parse_accuracy(std::string_view text)
{
    if (text == "high") {
        return AVS_LUT_ACCURACY_HIGH;
    }
    if (text == "low") {
        return AVS_LUT_ACCURACY_LOW;
    }
    return std::nullopt;
}

// Any value other than AVS_LUT_ACCURACY_LOW is named "high". The result is a string literal, so
// the caller never frees it.
const char* accuracy_name(ot_avs_lut_accuracy accuracy)
{
    return accuracy == AVS_LUT_ACCURACY_LOW ? "low" : "high";
}

std::optional<unsigned> parse_camera_index(std::string_view text)
{
    const auto camera = parse_number<unsigned>(text);
    if (!camera || *camera >= OT_AVS_MAX_CAMERA_NUM) {
        return std::nullopt;
    }
    return camera;
}

std::optional<int32_t> parse_hundredths(std::string_view text)
{
    bool negative = false;
    // The sign is taken off first and applied at the very end, so rounding works on the magnitude
    // and moves halves away from zero for both signs. A second sign fails the digit check below.
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const auto point = text.find('.');
    const auto whole = text.substr(0, point);
    const auto fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // One side of the point may be empty: "5." gives 500 and ".5" gives 50. Text with no digits at
    // all, such as "", "-" or ".", is refused here.
    if (whole.empty() && fraction.empty()) {
        return std::nullopt;
    }
    constexpr int64_t limit = std::numeric_limits<int32_t>::max();
    int64_t magnitude = 0;
    for (const char digit : whole) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + (digit - '0');
        // Checked after each digit, so a long run of digits stops before the 64-bit magnitude
        // could overflow.
        if (magnitude > limit) {
            return std::nullopt;
        }
    }
    // Every fraction digit is checked, also those past the third that do not affect the result, so
    // "1.234x" is refused.
    for (const char digit : fraction) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
    }
    // Two fraction digits are kept; the third decides the rounding.
    int64_t hundredths = magnitude * 100;
    if (fraction.size() > 0) {
        hundredths += (fraction[0] - '0') * 10;
    }
    if (fraction.size() > 1) {
        hundredths += fraction[1] - '0';
    }
    if (fraction.size() > 2 && fraction[2] >= '5') {
        ++hundredths;
    }
    // The bound applies after scaling and rounding: "21474836.47" gives 2147483647, while
    // "21474836.475" rounds one higher and is refused. The negative side has the same limit, so
    // the lowest int32_t is never returned.
    if (hundredths > limit) {
        return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -hundredths : hundredths);
}

std::optional<tune_values> parse_tune_values(std::string_view text)
{
    const auto numbers = split(text, ',');
    tune_values values{};
    // Checked before the loop indexes the pieces. An empty piece still counts, so "1,,2,3,4" has
    // five pieces and is refused by parse_hundredths instead.
    if (numbers.size() != values.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto hundredths = parse_hundredths(numbers[i]);
        if (!hundredths) {
            return std::nullopt;
        }
        values[i] = *hundredths;
    }
    return values;
}

std::optional<camera_tuning> parse_camera_tuning(std::string_view text)
{
    // "2:1.5,0,0,-10,0.25" becomes camera 2 with the values 150, 0, 0, -1000 and 25.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto camera = parse_camera_index(text.substr(0, colon));
    const auto values = parse_tune_values(text.substr(colon + 1));
    if (!camera || !values) {
        return std::nullopt;
    }
    return camera_tuning{*camera, *values};
}

std::optional<ot_avs_mask_cfg> parse_mask_shape(std::string_view text, bool offsets_required)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    // Zeroed first, so the short form "rect:100,50" yields half axes 100 and 50 with both offsets
    // 0.
    ot_avs_mask_cfg shape{};
    const auto name = text.substr(0, colon);
    if (name == "rect") {
        shape.mask_shape = 0;
    } else if (name == "ellipse") {
        shape.mask_shape = 1;
    } else {
        return std::nullopt;
    }
    const auto numbers = split(text.substr(colon + 1), ',');
    // Four numbers are accepted in either mode, two only when offsets are optional. Past this test
    // the first two indexes exist.
    if (numbers.size() != 4 && (offsets_required || numbers.size() != 2)) {
        return std::nullopt;
    }
    // The half axes are unsigned, so a minus sign is refused; the offsets below are signed and may
    // be negative.
    const auto a = parse_number<uint32_t>(numbers[0]);
    const auto b = parse_number<uint32_t>(numbers[1]);
    if (!a || !b) {
        return std::nullopt;
    }
    shape.half_major_axis = *a;
    shape.half_minor_axis = *b;
    if (numbers.size() == 4) {
        const auto h = parse_number<int32_t>(numbers[2]);
        const auto v = parse_number<int32_t>(numbers[3]);
        if (!h || !v) {
            return std::nullopt;
        }
        shape.offset_h = *h;
        shape.offset_v = *v;
    }
    return shape;
}

std::optional<unsigned> parse_thread_count(std::string_view text, unsigned minimum)
{
    const auto threads = parse_number<unsigned>(text);
    // The caller chooses the minimum: 0 lets "0" through as a special value, 1 would refuse it.
    if (!threads || *threads < minimum || *threads > max_threads) {
        return std::nullopt;
    }
    return threads;
}

} // namespace avs
