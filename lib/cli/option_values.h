// The values the free-form programs share on their command lines, each read
// one way everywhere: the calibration source, the sampling grid, a camera
// index, fine-tuning values in hundredths, a drawn mask's shape, a thread
// count. Each reader gives nothing for text it cannot take; the program says
// so in its own words.
#pragma once

#include "ot_avs_lut_generate.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace avs {

// "avsp", "ptgui" or "hugin".
std::optional<ot_avs_type> parse_calibration_type(std::string_view text);

// "high" or "low".
std::optional<ot_avs_lut_accuracy> parse_accuracy(std::string_view text);
const char* accuracy_name(ot_avs_lut_accuracy accuracy);

// A camera of the request: 0 to 7.
std::optional<unsigned> parse_camera_index(std::string_view text);

// Converts a decimal text such as "-1.5" or "0.005" to hundredths, rounding
// to the nearest (halves away from zero) from the digits themselves, so that
// no binary rounding of the decimal can move the result.
std::optional<int32_t> parse_hundredths(std::string_view text);

// Yaw, pitch, roll (degrees), offset x, offset y (pixels) in hundredths, as
// the request holds them.
using tune_values = std::array<int32_t, 5>;

// "YAW,PITCH,ROLL,OX,OY", five decimals.
std::optional<tune_values> parse_tune_values(std::string_view text);

// One tuned camera, as "CAM:YAW,PITCH,ROLL,OX,OY".
struct camera_tuning {
    unsigned camera;
    tune_values values;
};

std::optional<camera_tuning> parse_camera_tuning(std::string_view text);

// "SHAPE:A,B" (when offsets are not required) or "SHAPE:A,B,OH,OV", SHAPE
// rect or ellipse: a drawn mask in the generator's own record.
std::optional<ot_avs_mask_cfg> parse_mask_shape(std::string_view text, bool offsets_required);

// A thread count beyond this is a mistyped value, not a wish.
constexpr unsigned max_threads = 256;

// A whole number from minimum to max_threads.
std::optional<unsigned> parse_thread_count(std::string_view text, unsigned minimum);

} // namespace avs
