// A whole-image AVSP generation request around a calibration text, and the
// LUT words read back from its buffers.
#pragma once

#include "avsp_text.h"
#include "ot_avs_lut_generate.h"

#include <cstdint>
#include <string>
#include <vector>

struct generation_request {
    static constexpr int width = 2688;
    static constexpr int height = 1520;

    std::vector<char> calibration;
    std::vector<uint16_t> mask_buffer = std::vector<uint16_t>(std::size_t{width} * height, 0);
    std::vector<std::vector<unsigned char>> luts;
    ot_avs_lut_mask mask{};
    ot_avs_lut_generate_input input{};
    uint64_t out[OT_AVS_MAX_CAMERA_NUM]{};

    generation_request(const std::string& text, int cameras, float distance)
        : calibration(calibration_block(text)), luts(cameras, std::vector<unsigned char>(OT_AVS_LUT_SIZE, 0))
    {
        mask.same_mask = 1;
        mask.mask_cfg[0] = {0, 0, 0, width / 2, height / 2};
        mask.mask_vir_addr[0] = reinterpret_cast<uintptr_t>(mask_buffer.data());
        input.type = AVS_TYPE_AVSP;
        input.file_input_vir_addr = address_of(calibration);
        input.mask = &mask;
        input.stitch_distance = distance;
        input.lut_accuracy = AVS_LUT_ACCURACY_HIGH;
        for (int i = 0; i < cameras; ++i) {
            out[i] = reinterpret_cast<uintptr_t>(luts[i].data());
        }
    }

    int32_t generate() { return hi_mpi_avs_lut_generate(&input, out); }
};

// One LUT word taken apart: pixel position and blend weight.
struct lut_sample {
    double x;
    double y;
    unsigned weight;

    bool inside() const { return x >= 0 && x < generation_request::width && y >= 0 && y < generation_request::height; }
};

// The word of sample (t, m) of face f: little-endian, faces 0-2 in the first
// half, rows in groups of four, columns in tiles of eight; X in bits 63..37
// and Y in bits 36..10 as signed 27-bit numbers with 13 fraction bits.
inline lut_sample lut_sample_at(const std::vector<unsigned char>& lut, int f, int t, int m)
{
    const std::size_t word_index = std::size_t(f / 3) * 262144 + std::size_t(t / 4) * 4096 + std::size_t(f % 3) * 1024 +
                                   std::size_t(m / 8) * 32 + std::size_t(t % 4) * 8 + std::size_t(m % 8);
    uint64_t word = 0;
    for (int byte = 7; byte >= 0; --byte) {
        word = (word << 8) | lut[word_index * 8 + byte];
    }
    const auto signed_27 = [](uint64_t bits) {
        return static_cast<int64_t>(bits & 0x4000000 ? bits | ~uint64_t{0x7FFFFFF} : bits);
    };
    return {signed_27(word >> 37) / 8192.0, signed_27((word >> 10) & 0x7FFFFFF) / 8192.0,
            static_cast<unsigned>(word & 0x3FF)};
}
