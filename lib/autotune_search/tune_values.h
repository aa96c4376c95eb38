// The five fine-tuning values of one camera, in the generation request's own
// convention: yaw, pitch and roll in hundredths of a degree, the horizontal
// and vertical image offsets in hundredths of a pixel. These are the values
// avs_lutgen's --tune takes (in degrees and pixels) and puts into the request
// unchanged; the generator hands the camera model -yaw/100, -pitch/100,
// -roll/100 and offset/100.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace autotune {

enum class parameter { yaw, pitch, roll, offset_x, offset_y };

constexpr int parameter_count = 5;

// Indexed by parameter: yaw, pitch, roll, offset x, offset y.
using tune_hundredths = std::array<int32_t, parameter_count>;

constexpr bool is_angle(parameter p)
{
    return p == parameter::yaw || p == parameter::pitch || p == parameter::roll;
}

// The name used on the command line and in reports: yaw, pitch, roll, ox, oy.
std::string_view parameter_name(parameter p);
std::optional<parameter> parameter_named(std::string_view name);

// Which of the five a search may change.
using free_parameters = std::array<bool, parameter_count>;
constexpr free_parameters all_parameters{true, true, true, true, true};

// The value in degrees or pixels.
inline double in_units(int32_t hundredths) { return hundredths / 100.0; }

// The generator's ranges of the values for camera images of a size: angles
// within +-180 degrees, offsets within +-W/2 and +-H/2 pixels (of the whole
// half size).
class value_limits {
public:
    value_limits(int width, int height) : half_width_(width / 2 * 100), half_height_(height / 2 * 100) {}

    // The largest magnitude of a value, in hundredths.
    int32_t limit(parameter p) const
    {
        return p == parameter::offset_x ? half_width_ : p == parameter::offset_y ? half_height_ : 18000;
    }
    int32_t clamp(parameter p, int32_t value) const { return value < -limit(p) ? -limit(p) : value > limit(p) ? limit(p) : value; }

private:
    int32_t half_width_;
    int32_t half_height_;
};

// Nearest hundredths of a value in degrees or pixels, halves away from zero.
int32_t to_hundredths(double units);

// Hundredths written as a decimal in whole units with no trailing zeros:
// 150 is "1.5", -5 is "-0.05", 200 is "2".
std::string decimal_text(int32_t hundredths);

// The value of avs_lutgen's --tune option that reproduces the values for a
// camera: "CAM:YAW,PITCH,ROLL,OX,OY".
std::string tune_argument(unsigned camera, const tune_hundredths& values);

} // namespace autotune
