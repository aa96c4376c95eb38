// The generator request exactly as the fine-tuning tool makes it for one tuned
// camera of the four-camera rig, with LUT buffers that show what was written.
#pragma once

#include "cal.h"
#include "ot_avs_lut_generate.h"
#include "rig.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace robustness {

constexpr uint32_t kImageWidth = 2688;
constexpr uint32_t kImageHeight = 1520;
constexpr uint8_t kUntouched = 0xA5;

// LUT words hold coordinates clamped to [-8192, 8191] pixels, 13 fraction bits.
constexpr int64_t kLowestCoordinate = -67108863;
constexpr int64_t kHighestCoordinate = 67100672;

class tool_request {
public:
    // text: the calibration file; it goes to the start of a zero-filled block and is
    // cut at the block's end.
    tool_request(ot_avs_type type, const std::string& text, int tuned_camera)
        : block_(CALIBRATION_BLOCK_SIZE, '\0'),
          mask_buffer_(std::size_t{kImageWidth} * kImageHeight),
          luts_(std::size_t{kRigCameras} * OT_AVS_LUT_SIZE, kUntouched)
    {
        std::copy_n(text.begin(), std::min(text.size(), block_.size()), block_.begin());
        mask_.same_mask = 1;
        for (int i = 0; i < kRigCameras; ++i) {
            mask_.mask_cfg[i] = {0, 0, 0, kImageWidth / 2, kImageHeight / 2};
            mask_.mask_vir_addr[i] = reinterpret_cast<uintptr_t>(mask_buffer_.data());
            out_[i] = reinterpret_cast<uintptr_t>(lut(i));
        }
        request_.type = type;
        request_.file_input_vir_addr = reinterpret_cast<uintptr_t>(block_.data());
        request_.mask = &mask_;
        request_.stitch_distance = 3.0f;
        request_.lut_accuracy = AVS_LUT_ACCURACY_HIGH;
        request_.fine_tuning.fine_tuning_en = 1;
        request_.fine_tuning.adjust[tuned_camera] = {1, 200, -100, 0, -300, 0};
    }

    int32_t generate() { return hi_mpi_avs_lut_generate(&request_, out_); }

    const uint8_t* lut(int camera) const { return luts_.data() + std::size_t(camera) * OT_AVS_LUT_SIZE; }
    uint8_t* lut(int camera) { return luts_.data() + std::size_t(camera) * OT_AVS_LUT_SIZE; }

    bool untouched(int camera) const
    {
        return std::all_of(lut(camera), lut(camera) + OT_AVS_LUT_SIZE, [](uint8_t b) { return b == kUntouched; });
    }

    // Every word of the camera's LUT decodes to clamped coordinates, and the zero
    // block of every row group is zero: the LUT was written whole.
    bool complete_and_clamped(int camera) const
    {
        for (std::size_t at = 0; at < OT_AVS_LUT_SIZE; at += sizeof(uint64_t)) {
            uint64_t word;
            std::memcpy(&word, lut(camera) + at, sizeof word);
            if (at % 32768 >= 24576) {
                if (word != 0)
                    return false;
                continue;
            }
            const int64_t x = static_cast<int64_t>(word) >> 37;
            const int64_t y = static_cast<int64_t>(word << 27) >> 37;
            if (x < kLowestCoordinate || x > kHighestCoordinate || y < kLowestCoordinate || y > kHighestCoordinate)
                return false;
        }
        return true;
    }

private:
    std::vector<char> block_;
    std::vector<uint16_t> mask_buffer_;
    std::vector<uint8_t> luts_;
    ot_avs_lut_mask mask_{};
    ot_avs_lut_generate_input request_{};
    uint64_t out_[OT_AVS_MAX_CAMERA_NUM] = {};
};

} // namespace robustness
