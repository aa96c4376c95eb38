// An AVSP calibration file as the fine-tuning tool hands it to the generator: the
// file in the zero-filled block, and the tool's request for one tuned camera of the
// four-camera rig (whole-image rectangle mask shared by all cameras, fine tuning on,
// high accuracy). The generator must come back with one of its results, write only
// the tuned camera's LUT and put only clamped coordinates into it.
#include "calibration_block.h"
#include "fuzz_support.h"
#include "ot_avs_lut_generate.h"
#include "velorum_cal_mesh.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kRigCameras = 4;
constexpr uint32_t kToolWidth = 2688;
constexpr uint32_t kToolHeight = 1520;
constexpr float kStitchDistance = 3.0f;
constexpr uint8_t kUntouched = 0xA5;
// LUT coordinates are clamped to [-8192, 8191] pixels with 13 fraction bits.
constexpr int64_t kLowestCoordinate = -67108863;
constexpr int64_t kHighestCoordinate = 67100672;
// In every 32768-byte row group of a LUT the last 8192 bytes are a zero block.
constexpr std::size_t kRowGroupBytes = 32768;
constexpr std::size_t kZeroBlockStart = 24576;

// What the calibration declares, read by the model on its own.
struct rig_facts {
    unsigned long cameras = 0;
    std::size_t mask_values = std::size_t{kToolWidth} * kToolHeight;
};

// The generator draws the mask at the image size of camera 0 into buffer 0, so the
// buffer is made that large whenever the generator would accept the size; the tool
// itself refuses images larger than its own buffer before it calls the generator.
rig_facts read_rig(const char* block)
{
    rig_facts facts;
    velorum_cal_file_for_mesh rig(kStitchDistance);
    if (rig.load_cal(avs_fuzz::block_address(block)) != 0 || rig.num_cams() == 0)
        return facts;
    facts.cameras = rig.num_cams();
    const int32_t width = rig.cam_width(0);
    const int32_t height = rig.cam_height(0);
    if (width >= 720 && width <= 8192 && height >= 540 && height <= 8192)
        facts.mask_values = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    return facts;
}

ot_avs_lut_generate_input tool_request(const char* block, ot_avs_lut_mask& mask, int tuned_camera)
{
    ot_avs_lut_generate_input request{};
    request.type = AVS_TYPE_AVSP;
    request.file_input_vir_addr = avs_fuzz::block_address(block);
    request.mask = &mask;
    request.stitch_distance = kStitchDistance;
    request.lut_accuracy = AVS_LUT_ACCURACY_HIGH;
    request.fine_tuning.fine_tuning_en = 1;
    ot_avs_adjust& adjust = request.fine_tuning.adjust[tuned_camera];
    adjust = {1, 200, -100, 100, -300, 200};
    return request;
}

bool untouched(const uint8_t* lut)
{
    static const std::vector<uint8_t> pattern(OT_AVS_LUT_SIZE, kUntouched);
    return std::memcmp(lut, pattern.data(), OT_AVS_LUT_SIZE) == 0;
}

void require_complete_lut(const uint8_t* lut)
{
    for (std::size_t at = 0; at < OT_AVS_LUT_SIZE; at += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, lut + at, sizeof word);
        if (at % kRowGroupBytes >= kZeroBlockStart) {
            AVS_FUZZ_REQUIRE(word == 0);
            continue;
        }
        const int64_t x = static_cast<int64_t>(word) >> 37;
        const int64_t y = static_cast<int64_t>(word << 27) >> 37;
        AVS_FUZZ_REQUIRE(x >= kLowestCoordinate && x <= kHighestCoordinate);
        AVS_FUZZ_REQUIRE(y >= kLowestCoordinate && y <= kHighestCoordinate);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    avs_fuzz::silence_standard_output();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const char* block = avs_fuzz::calibration_block(data, size);
    const int tuned_camera = static_cast<int>(size % kRigCameras);

    static std::vector<uint8_t> luts(std::size_t{kRigCameras} * OT_AVS_LUT_SIZE);
    std::memset(luts.data(), kUntouched, luts.size());
    const rig_facts rig = read_rig(block);
    std::vector<uint16_t> mask_buffer(rig.mask_values);

    ot_avs_lut_mask mask{};
    mask.same_mask = 1;
    uint64_t lut_out[OT_AVS_MAX_CAMERA_NUM] = {};
    for (int i = 0; i < kRigCameras; ++i) {
        mask.mask_cfg[i] = {0, 0, 0, kToolWidth / 2, kToolHeight / 2};
        mask.mask_vir_addr[i] = reinterpret_cast<uintptr_t>(mask_buffer.data());
        lut_out[i] = reinterpret_cast<uintptr_t>(luts.data() + std::size_t(i) * OT_AVS_LUT_SIZE);
    }
    const ot_avs_lut_generate_input request = tool_request(block, mask, tuned_camera);

    const int32_t result = hi_mpi_avs_lut_generate(&request, lut_out);
    AVS_FUZZ_REQUIRE(result == 0 || result == 3 || result == 5);

    for (int i = 0; i < kRigCameras; ++i) {
        const uint8_t* lut = luts.data() + std::size_t(i) * OT_AVS_LUT_SIZE;
        // A camera the calibration lacks is never generated: its LUT stays as it was.
        if (result == 0 && i == tuned_camera && static_cast<unsigned long>(i) < rig.cameras)
            require_complete_lut(lut);
        else
            AVS_FUZZ_REQUIRE(untouched(lut));
    }
    return 0;
}
