#include "avs_mesh_layout.h"

#include "avs_face_build.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr double COORDINATE_MIN = -8192.0;
constexpr double COORDINATE_MAX = 8191.0;
constexpr double FIXED_POINT_ONE = 8192.0;
constexpr int X_SHIFT = 37;
constexpr int Y_SHIFT = 10;
constexpr uint64_t Y_MASK = (uint64_t{1} << 27) - 1;
constexpr uint64_t WEIGHT_MASK = (uint64_t{1} << 10) - 1;
constexpr double WEIGHT_MAX = 1023.0;
constexpr int ROW_GROUPS = AVS_FACE_GRID / AVS_BLOCK_ROWS;
constexpr int TILES = AVS_FACE_GRID / AVS_TILE_COLUMNS;

double number_or_zero(double value) { return std::isnan(value) ? 0.0 : value; }

int64_t fixed_point(double coordinate)
{
    return static_cast<int64_t>(std::clamp(coordinate, COORDINATE_MIN, COORDINATE_MAX) * FIXED_POINT_ONE + 0.5);
}

void store_le64(unsigned char* address, uint64_t word)
{
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    std::memcpy(address, &word, sizeof word);
}

const uint16_t* weights_of(const ot_avs_lut_mask& mask, int32_t camera)
{
    const bool own = mask.input_yuv_mask_flag == 1 && mask.same_mask == 0;
    return reinterpret_cast<const uint16_t*>(static_cast<uintptr_t>(mask.mask_vir_addr[own ? camera : 0]));
}

} // namespace

uint64_t avs_lut_word(double x, double y, int32_t width, int32_t height, const uint16_t* mask, double mask_maximum)
{
    x = number_or_zero(x);
    y = number_or_zero(y);
    // 0 <= trunc(x) < width exactly when -1 < x < width.
    const bool inside = x > -1.0 && x < width && y > -1.0 && y < height;
    uint64_t weight = 0;
    if (inside && mask_maximum > 0.0) {
        const size_t index = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
        const double scaled = mask[index] * WEIGHT_MAX / mask_maximum + 0.5;
        weight = static_cast<uint64_t>(scaled) & WEIGHT_MASK;
    }
    const uint64_t fixed_x = static_cast<uint64_t>(fixed_point(x));
    const uint64_t fixed_y = static_cast<uint64_t>(fixed_point(y));
    return (fixed_x << X_SHIFT) | ((fixed_y & Y_MASK) << Y_SHIFT) | weight;
}

void mesh_cal_for_face(const mesh_face_in& in, face_lut& lut, const face& projected)
{
    lut.resize(AVS_FACE_GRID, AVS_FACE_GRID);
    const uint16_t* mask = weights_of(in.mask, in.camera);
    for (int t = 0; t < AVS_FACE_GRID; ++t) {
        const Eigen::MatrixXd& coordinates = projected[t];
        const int rows = static_cast<int>(std::min<Eigen::Index>(coordinates.rows(), AVS_FACE_GRID));
        uint64_t* words = lut.row(t).data();
        if (rows > 0) {
            const double* xs = coordinates.col(0).data();
            const double* ys = coordinates.col(1).data();
            for (int m = 0; m < rows; ++m) {
                words[m] = avs_lut_word(xs[m], ys[m], in.width, in.height, mask, in.mask_maximum);
            }
        }
        std::fill(words + rows, words + AVS_FACE_GRID, uint64_t{0});
    }
}

void block_mesh(int first_row, const face_lut& lut, unsigned char* address, uint32_t& count)
{
    unsigned char* out = address;
    for (int tile = 0; tile < TILES; ++tile) {
        for (int r = 0; r < AVS_BLOCK_ROWS; ++r) {
            const uint64_t* words = lut.row(first_row + r).data() + tile * AVS_TILE_COLUMNS;
            for (int column = 0; column < AVS_TILE_COLUMNS; ++column) {
                store_le64(out, words[column]);
                out += sizeof(uint64_t);
            }
        }
    }
    count = AVS_BLOCK_WORDS;
}

void block_mesh_set_zero(unsigned char* address, uint32_t& count)
{
    std::memset(address, 0, AVS_BLOCK_WORDS * sizeof(uint64_t));
    count = AVS_BLOCK_WORDS;
}

void avs_lut_layout(const camera_luts& luts, unsigned char* address)
{
    constexpr int faces_per_half = 3;
    uint32_t count = 0;
    for (int half = 0; half < 2; ++half) {
        for (int group = 0; group < ROW_GROUPS; ++group) {
            for (int f = 0; f < faces_per_half; ++f) {
                block_mesh(group * AVS_BLOCK_ROWS, luts[half * faces_per_half + f], address, count);
                address += count * sizeof(uint64_t);
            }
            block_mesh_set_zero(address, count);
            address += count * sizeof(uint64_t);
        }
    }
}
