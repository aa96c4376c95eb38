// What the benchmarks share: example calibrations in their calibration
// block, the fine-tuning tool's generation request, a silenced console.
#pragma once

#include "cal.h"
#include "ot_avs_lut_generate.h"

#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace bench {

constexpr int WIDTH = 2688;
constexpr int HEIGHT = 1520;
constexpr int CAMERAS = 4;

// An example calibration under examples/ at the start of a zero-filled block;
// empty when the file cannot be read.
inline std::vector<char> example_block(const std::string& name)
{
    std::ifstream file(std::string(AVS_EXAMPLES_DIR) + "/" + name, std::ios::binary);
    if (!file) {
        return {};
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::vector<char> block(CALIBRATION_BLOCK_SIZE, '\0');
    text.str().copy(block.data(), std::min(text.str().size(), block.size()));
    return block;
}

inline uint64_t address_of(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

// Swallows the generator's console lines (bypass messages) while it lives.
class quiet_console {
public:
    quiet_console() : saved_(std::cout.rdbuf(&sink_)) {}
    ~quiet_console() { std::cout.rdbuf(saved_); }
    quiet_console(const quiet_console&) = delete;
    quiet_console& operator=(const quiet_console&) = delete;

private:
    struct null_buffer : std::streambuf {
        int overflow(int c) override { return c; }
    };
    null_buffer sink_;
    std::streambuf* saved_;
};

// The request the fine-tuning tool makes: high accuracy, one whole-image
// rectangle mask shared by all cameras, LUT and mask buffers allocated once.
struct tool_request {
    std::vector<char> calibration;
    std::vector<uint16_t> mask_buffer = std::vector<uint16_t>(std::size_t{WIDTH} * HEIGHT);
    std::vector<std::vector<unsigned char>> luts =
        std::vector<std::vector<unsigned char>>(CAMERAS, std::vector<unsigned char>(OT_AVS_LUT_SIZE));
    ot_avs_lut_mask mask{};
    ot_avs_lut_generate_input input{};
    uint64_t out[OT_AVS_MAX_CAMERA_NUM]{};

    // tuned_camera < 0: fine tuning off, every camera generated; otherwise
    // fine tuning on with only that camera enabled, as after "-INDEX".
    tool_request(ot_avs_type type, std::vector<char> block, int tuned_camera) : calibration(std::move(block))
    {
        mask.same_mask = 1;
        mask.mask_cfg[0] = {0, 0, 0, WIDTH / 2, HEIGHT / 2};
        mask.mask_vir_addr[0] = address_of(mask_buffer.data());
        input.type = type;
        input.file_input_vir_addr = address_of(calibration.data());
        input.mask = &mask;
        input.stitch_distance = 2.0f;
        input.lut_accuracy = AVS_LUT_ACCURACY_HIGH;
        if (tuned_camera >= 0) {
            input.fine_tuning.fine_tuning_en = 1;
            input.fine_tuning.adjust[tuned_camera] = {1, 200, -100, 50, 300, -200};
        }
        for (int i = 0; i < CAMERAS; ++i) {
            out[i] = address_of(luts[i].data());
        }
    }
    tool_request(const tool_request&) = delete;
    tool_request& operator=(const tool_request&) = delete;

    int32_t generate() const { return hi_mpi_avs_lut_generate(&input, out); }
};

}  // namespace bench
