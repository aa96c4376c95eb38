/*
 * Turns a group's attribute record and output channel size into the fixed-point blocks the
 * stitching device reads. Control runs from avs_firmware_process, which builds the input, through
 * avsp_cfg_configure, which chooses between one block and six cube faces, to
 * avsp_cfg_mainfunction, which derives the centre, scales and orientation of a single block.
 * Angles and matrices stay in double precision until the last step, where they are reduced to
 * 32-bit integers with saturation. The encode and decode pair maps a block to its byte image and
 * back. No state is kept between calls.
 */
#include "avsp_cfg.h"

#include "platform_dir.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The stitching firmware's own constants; its results depend on these exact values.
constexpr double kPi = 3.1415926536;
constexpr double kTwoPi = 6.2831853072;
constexpr double kFourPi = 12.5663706144;
constexpr double kFiveDegrees = 0.0872664626;
constexpr double kTenDegrees = 0.1745329252;
constexpr double kFiftySixDegrees = 0.97738438112;
constexpr double kTwoTanFiftySix = 2.9651219370457906;
constexpr double kTwoTanFive = 0.1749773270524194;
constexpr double kCentreScale = 131072.0;   // 2^17
constexpr double kCentreHalfUnit = 65536.0; // 2^16
constexpr double kMatrixScale = 1073741824.0; // 2^30
constexpr uint32_t kScaleFloor = 129;
// Equals the formula of fixed_point_centre at 16384: 16384 x 131072 - 65536 = 2147418112.
constexpr int32_t kCentreMax = 2147418112;
constexpr int32_t kCentreMin = std::numeric_limits<int32_t>::min();

constexpr double kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Cube faces after the front one: yaw, pitch, roll in hundredths of a degree.
constexpr int32_t kCubeFaceRotation[AVSP_CFG_BLOCK_NUM - 1][3] = {
    {-9000, 0, 0}, {18000, 0, 0}, {9000, 0, 0}, {0, 9000, 0}, {0, -9000, 0},
};

// Truncation toward zero into a signed 32-bit field. Out-of-range values saturate as the
// device's own float-to-integer conversion does, instead of being undefined.
int32_t saturate_to_i32(double v)
{
    // NaN fails both range comparisons below, so without this test it would reach the cast, which
    // is undefined for it.
    if (std::isnan(v)) {
        return 0;
    }
    if (v <= -2147483648.0) {
        return kCentreMin;
    }
    if (v >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(v);
}

uint32_t saturate_to_u32(double v)
{
    if (std::isnan(v) || v <= 0.0) {
        return 0;
    }
    if (v >= 4294967295.0) {
        return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(v);
}

// Scales a pixel centre by 2^17 and takes off 2^16: 1920 gives 251658240 - 65536 = 251592704.
// Exactly -16384 passes both tests here; its result lies just below the 32-bit range and
// saturate_to_i32 brings it to kCentreMin.
int32_t fixed_point_centre(int32_t centre)
{
    double c = centre;
    if (c >= 16384.0) {
        return kCentreMax;
    }
    if (c < -16384.0) {
        return kCentreMin;
    }
    return saturate_to_i32(std::trunc(std::fma(c, kCentreScale, -kCentreHalfUnit)));
}

// Half of a field of view, in radians: 9000 is 90 degrees, halved to 45, about 0.785. The limits
// in the span functions are therefore half angles too.
double half_angle(uint32_t fov_hundredths)
{
    return static_cast<double>(fov_hundredths) / 100 * 0.5 / 180 * kPi;
}

// Width of the rectilinear image plane at unit distance for a half angle.
double rectilinear_span(double half)
{
    // The tangent grows without bound toward 90 degrees, so the half angle is held between 5 and
    // 56 degrees: a view of 120 degrees gives the same span as one of 112.
    if (half >= kFiftySixDegrees) {
        return kTwoTanFiftySix;
    }
    if (half >= kFiveDegrees) {
        return 2 * std::tan(half);
    }
    return kTwoTanFive;
}

// The span is the full view in radians, held between 10 and 720 degrees; the vertical counterpart
// below stops at 360.
double equirectangular_span_x(double half)
{
    if (half >= kTwoPi) {
        return kFourPi;
    }
    if (half >= kFiveDegrees) {
        return 2 * half;
    }
    return kTenDegrees;
}

double equirectangular_span_y(double half)
{
    if (half >= kPi) {
        return kTwoPi;
    }
    if (half < kFiveDegrees) {
        return kTenDegrees;
    }
    return 2 * half;
}

// Rounds to the nearest integer, halves upward. A zero, negative or NaN value becomes 0, which
// projection_scales then lifts to kScaleFloor.
uint32_t rounded_scale(double value) { return saturate_to_u32(std::trunc(value + 0.5)); }

void projection_scales(const avsp_cfg_input* in, uint32_t& sx, uint32_t& sy)
{
    double hx = half_angle(in->fov_x);
    double hy = half_angle(in->fov_y);
    double width = in->width;
    double height = in->height;
    switch (in->proj_mode) {
    case 1:
        sx = rounded_scale(width / rectilinear_span(hx));
        sy = rounded_scale(height / rectilinear_span(hy));
        break;
    case 0:
        // A width of 3840 with a view of 36000 has a half angle of pi and a span of 2 pi, so the
        // scale is 3840 x pi / (2 pi) = 1920.
        sx = rounded_scale(width * kPi / equirectangular_span_x(hx));
        sy = rounded_scale(height * kPi * 0.5 / equirectangular_span_y(hy));
        break;
    case 2:
        // A cylinder is measured by angle horizontally and by tangent vertically, hence one
        // formula from each of the cases above.
        sx = rounded_scale(width * kPi / equirectangular_span_x(hx));
        sy = rounded_scale(height / rectilinear_span(hy));
        break;
    // Mode 3 would land here as well, which is why avsp_cfg_configure changes it to 1 before
    // deriving cube faces.
    default:
        sx = kScaleFloor;
        sy = kScaleFloor;
        break;
    }
    if (sx < kScaleFloor) {
        sx = kScaleFloor;
    }
    if (sy < kScaleFloor) {
        sy = kScaleFloor;
    }
}

// Rounds halves away from zero, so opposite elements give opposite integers: 0.5 becomes 536870912
// and -0.5 becomes -536870912. Elements of a rotation stay around 1 at most, which 2^30 fits into
// a signed field with room to spare.
int32_t fixed_point_matrix_element(double e)
{
    double v = e * kMatrixScale;
    v = v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
    return saturate_to_i32(v);
}

// The size is spelled out because array parameters are pointers, so sizeof on them would give a
// pointer's size. The two matrices must not overlap.
void copy_matrix(const double from[3][3], double to[3][3]) { std::memcpy(to, from, sizeof(double) * 9); }

} // namespace

// c must not be the same array as a or b, since its elements are written while theirs are still
// being read. Each fused step rounds once; a separate multiply and add could differ in the last
// bits.
void double_matrix_mul(const double a[3][3], const double b[3][3], double c[3][3])
{
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = std::fma(a[i][0], b[0][j], 0.0);
            sum = std::fma(a[i][1], b[1][j], sum);
            c[i][j] = std::fma(a[i][2], b[2][j], sum);
        }
    }
}

// Multiplies in by yaw about y, then pitch about x, then roll about z. Rotations do not commute,
// so this order is part of the result. Yaw and roll are negated, pitch is not: from the identity,
// a = 90 gives rows close to (0, 0, -1), (0, 1, 0), (1, 0, 0).
void avsp_cfg_orientation_compute(const double in[3][3], double out[3][3], double a, double b, double c)
{
    double pitch = b * kPi / 180;
    double yaw = -(a * kPi) / 180;
    double roll = -(c * kPi) / 180;
    double cy = std::cos(yaw), sy = std::sin(yaw);
    double cp = std::cos(pitch), sp = std::sin(pitch);
    double cr = std::cos(roll), sr = std::sin(roll);
    const double yaw_m[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
    const double pitch_m[3][3] = {{1, 0, 0}, {0, cp, -sp}, {0, sp, cp}};
    const double roll_m[3][3] = {{cr, -sr, 0}, {sr, cr, 0}, {0, 0, 1}};
    double after_yaw[3][3];
    double after_pitch[3][3];
    double result[3][3];
    double_matrix_mul(in, yaw_m, after_yaw);
    double_matrix_mul(after_yaw, pitch_m, after_pitch);
    double_matrix_mul(after_pitch, roll_m, result);
    // out is written only once the product is complete, so it may be the same array as in.
    copy_matrix(result, out);
}

// Writes the centre, scales and matrix only; the part fields keep whatever the caller had in them.
void avsp_cfg_mainfunction(const double base[3][3], const avsp_cfg_input* in, avsp_cfg_block* block)
{
    block->center_x = fixed_point_centre(in->center_x);
    block->center_y = fixed_point_centre(in->center_y);
    projection_scales(in, block->scale_x, block->scale_y);

    double first[3][3];
    double both[3][3];
    avsp_cfg_orientation_compute(base, first, in->rot1_yaw / 100.0, in->rot1_pitch / 100.0, in->rot1_roll / 100.0);
    // The second rotation builds on the first, giving base x rot1 x rot2.
    avsp_cfg_orientation_compute(first, both, in->rot2_yaw / 100.0, in->rot2_pitch / 100.0, in->rot2_roll / 100.0);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            block->matrix[3 * row + col] = fixed_point_matrix_element(both[row][col]);
        }
    }
}

int32_t avsp_cfg_configure(const avsp_cfg_input* input, avsp_cfg_block* out, unsigned block_num)
{
    if (block_num == 0) {
        return 0;
    }
    if (input->proj_mode != 3) {
        avsp_cfg_mainfunction(kIdentity, input, &out[0]);
        return 0;
    }
    // A cube map is six rectilinear views: the front one, then each face turned from it.
    avsp_cfg_input face = *input;
    // Each face is an ordinary rectilinear view, and the front one uses both rotations of the
    // input unchanged.
    face.proj_mode = 1;
    avsp_cfg_mainfunction(kIdentity, &face, &out[0]);

    double base[3][3];
    // A side face needs three rotations, but avsp_cfg_mainfunction applies two. So rot1 goes into
    // the base, rot2 moves to the first slot and the face's own turn takes the second: rot1 x rot2
    // x turn.
    avsp_cfg_orientation_compute(kIdentity, base, input->rot1_yaw / 100.0, input->rot1_pitch / 100.0,
                                 input->rot1_roll / 100.0);
    face.rot1_yaw = input->rot2_yaw;
    face.rot1_pitch = input->rot2_pitch;
    face.rot1_roll = input->rot2_roll;
    // Both bounds matter: the rotation table ends with the sixth block, and the caller's array may
    // be shorter.
    for (unsigned k = 1; k < AVSP_CFG_BLOCK_NUM && k < block_num; ++k) {
        face.rot2_yaw = kCubeFaceRotation[k - 1][0];
        face.rot2_pitch = kCubeFaceRotation[k - 1][1];
        face.rot2_roll = kCubeFaceRotation[k - 1][2];
        avsp_cfg_mainfunction(base, &face, &out[k]);
    }
    return 0;
}

int32_t avs_firmware_process(const ot_avs_grp_attr* record, uint32_t chn_width, uint32_t chn_height,
                             avsp_cfg_block config[AVSP_CFG_BLOCK_NUM])
{
    avsp_cfg_input input{};
    input.width = static_cast<int32_t>(chn_width);
    input.height = static_cast<int32_t>(chn_height);
    input.rot2_roll = record->rot2_roll;
    input.rot2_pitch = record->rot2_pitch;
    input.rot2_yaw = record->rot2_yaw;
    input.rot1_yaw = record->rot1_yaw;
    input.rot1_pitch = record->rot1_pitch;
    input.rot1_roll = record->rot1_roll;
    input.fov_x = record->fov_x;
    input.fov_y = record->fov_y;
    input.center_x = record->center_x;
    input.center_y = record->center_y;
    input.proj_mode = record->proj_mode;
    // The channel size and the record's view and centre give way to a square face of 90 degrees. A
    // cube_size of 1024 yields a span of 2 x tan(45) = 2 and so a scale of 512.
    if (record->proj_mode == 3) {
        input.width = static_cast<int32_t>(record->cube_size);
        input.height = static_cast<int32_t>(record->cube_size);
        input.fov_x = 9000;
        input.fov_y = 9000;
        input.center_x = static_cast<int32_t>(record->cube_size / 2);
        input.center_y = static_cast<int32_t>(record->cube_size / 2);
    }
    avsp_cfg_configure(&input, config, AVSP_CFG_BLOCK_NUM);

    // Runs after the configuration because the second part is copied from block 0. For 3840
    // columns, 1920 + 255 = 2175 is cut to 2048, leaving 1792 for the right part.
    if (record->pipe_num > 4) {
        // Two engines share the output: the left part is half the width rounded up to 256 columns.
        // A channel narrower than that part leaves the right part empty rather than negative.
        uint32_t left = ((chn_width / 2) + 255) & ~255u;
        if (left > chn_width) {
            left = chn_width;
        }
        avsp_cfg_block& first = config[0];
        avsp_cfg_block& second = config[1];
        first.part_width = left;
        first.part_height = chn_height;
        first.part_start = 0;
        std::memcpy(second.matrix, first.matrix, sizeof first.matrix);
        second.center_x = kCentreMin;
        second.center_y = first.center_y;
        second.scale_x = first.scale_x;
        second.scale_y = first.scale_y;
        second.part_width = chn_width - left;
        second.part_height = chn_height;
        second.part_start = left;
    }
    return 0;
}

// The offsets are the device's layout: matrix at 0 to 35, centres at 36, scales at 44, parts at
// 52. avsp_cfg_block_decode must use the same ones. The casts to unsigned keep the bits of
// negative values.
void avsp_cfg_block_encode(const avsp_cfg_block& block, uint8_t out[AVSP_CFG_BLOCK_SIZE])
{
    for (int i = 0; i < 9; ++i) {
        avs_platform::put_le32(out + 4 * i, static_cast<uint32_t>(block.matrix[i]));
    }
    avs_platform::put_le32(out + 36, static_cast<uint32_t>(block.center_x));
    avs_platform::put_le32(out + 40, static_cast<uint32_t>(block.center_y));
    avs_platform::put_le32(out + 44, block.scale_x);
    avs_platform::put_le32(out + 48, block.scale_y);
    avs_platform::put_le32(out + 52, block.part_width);
    avs_platform::put_le32(out + 56, block.part_height);
    avs_platform::put_le32(out + 60, block.part_start);
}

avsp_cfg_block avsp_cfg_block_decode(const uint8_t in[AVSP_CFG_BLOCK_SIZE])
{
    avsp_cfg_block block{};
    for (int i = 0; i < 9; ++i) {
        block.matrix[i] = static_cast<int32_t>(avs_platform::get_le32(in + 4 * i));
    }
    block.center_x = static_cast<int32_t>(avs_platform::get_le32(in + 36));
    block.center_y = static_cast<int32_t>(avs_platform::get_le32(in + 40));
    block.scale_x = avs_platform::get_le32(in + 44);
    block.scale_y = avs_platform::get_le32(in + 48);
    block.part_width = avs_platform::get_le32(in + 52);
    block.part_height = avs_platform::get_le32(in + 56);
    block.part_start = avs_platform::get_le32(in + 60);
    return block;
}
