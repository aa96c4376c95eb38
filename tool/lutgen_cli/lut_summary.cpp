#include "lut_summary.h"

#include <algorithm>

namespace lutgen_cli {
namespace {

constexpr int faces = 6;
constexpr int face_side = 256;
constexpr int64_t fraction_unit = 8192;  // 13 fraction bits

uint64_t word_at(const unsigned char* lut, std::size_t word)
{
    uint64_t value = 0;
    for (int byte = 7; byte >= 0; --byte) {
        value = value << 8 | lut[word * 8 + static_cast<std::size_t>(byte)];
    }
    return value;
}

// Index of the word of face f, row t, column m in the tiled layout.
std::size_t word_index(int f, int t, int m)
{
    return static_cast<std::size_t>((f / 3) * 262144 + (t / 4) * 4096 + (f % 3) * 1024 + (m / 8) * 32 +
                                    (t % 4) * 8 + (m % 8));
}

int64_t signed_27(uint64_t bits)
{
    const int64_t value = static_cast<int64_t>(bits & 0x7FFFFFF);
    return value >= (int64_t{1} << 26) ? value - (int64_t{1} << 27) : value;
}

// trunc(value / 8192) in 0..limit-1.
bool within(int64_t fixed, int32_t limit)
{
    return fixed > -fraction_unit && fixed < static_cast<int64_t>(limit) * fraction_unit;
}

}  // namespace

lut_summary summarise_lut(const unsigned char* lut, int32_t width, int32_t height)
{
    std::size_t inside = 0;
    uint32_t lowest = 1023;
    uint32_t highest = 0;
    for (int f = 0; f < faces; ++f) {
        for (int t = 0; t < face_side; ++t) {
            for (int m = 0; m < face_side; ++m) {
                const uint64_t word = word_at(lut, word_index(f, t, m));
                if (!within(signed_27(word >> 37), width) || !within(signed_27(word >> 10), height)) {
                    continue;
                }
                const auto weight = static_cast<uint32_t>(word & 0x3FF);
                ++inside;
                lowest = std::min(lowest, weight);
                highest = std::max(highest, weight);
            }
        }
    }
    lut_summary summary{static_cast<double>(inside) / (faces * face_side * face_side), std::nullopt, std::nullopt};
    if (inside > 0) {
        summary.weight_min = lowest;
        summary.weight_max = highest;
    }
    return summary;
}

}  // namespace lutgen_cli
