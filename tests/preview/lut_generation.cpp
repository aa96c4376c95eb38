#include "lut_generation.h"

#include "cal.h"
#include "rig/calibration_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace preview_test {
namespace {

int32_t hundredths(double value) { return static_cast<int32_t>(std::lround(value * 100.0)); }

// One request with a whole-image rectangle mask shared by all cameras.
class request {
public:
    request(ot_avs_type type, const std::string& calibration, float distance, ot_avs_lut_accuracy accuracy)
    {
        std::ifstream file(calibration, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        const std::string content = text.str();
        if (!file || content.size() > CALIBRATION_BLOCK_SIZE) {
            throw std::runtime_error("unusable test calibration " + calibration);
        }
        block_.assign(CALIBRATION_BLOCK_SIZE, '\0');
        std::memcpy(block_.data(), content.data(), content.size());
        testing::internal::CaptureStdout();
        const avs::calibration_rig rig(type, calibration, distance);
        testing::internal::GetCapturedStdout();
        cameras_ = rig.cameras();
        mask_.assign(static_cast<std::size_t>(rig.width()) * rig.height(), 0);
        mask_record_.same_mask = 1;
        mask_record_.mask_cfg[0] = {0, 0, 0, static_cast<uint32_t>(rig.width() / 2),
                                    static_cast<uint32_t>(rig.height() / 2)};
        mask_record_.mask_vir_addr[0] = reinterpret_cast<std::uint64_t>(mask_.data());
        input_.type = type;
        input_.file_input_vir_addr = reinterpret_cast<std::uint64_t>(block_.data());
        input_.mask = &mask_record_;
        input_.stitch_distance = distance;
        input_.lut_accuracy = accuracy;
    }

    unsigned cameras() const { return cameras_; }
    ot_avs_lut_generate_input& input() { return input_; }

    std::vector<lut_buffer> run()
    {
        std::vector<lut_buffer> buffers(OT_AVS_MAX_CAMERA_NUM, lut_buffer(avs::lut_word_count, 0));
        uint64_t addresses[OT_AVS_MAX_CAMERA_NUM];
        for (int i = 0; i < OT_AVS_MAX_CAMERA_NUM; ++i) {
            addresses[i] = reinterpret_cast<std::uint64_t>(buffers[static_cast<std::size_t>(i)].data());
        }
        testing::internal::CaptureStdout();
        const int32_t result = hi_mpi_avs_lut_generate(&input_, addresses);
        const std::string messages = testing::internal::GetCapturedStdout();
        if (result != 0) {
            throw std::runtime_error("generator result " + std::to_string(result) + ": " + messages);
        }
        buffers.resize(cameras_);
        return buffers;
    }

private:
    std::vector<char> block_;
    std::vector<std::uint16_t> mask_;
    ot_avs_lut_mask mask_record_{};
    ot_avs_lut_generate_input input_{};
    unsigned cameras_ = 0;
};

} // namespace

std::vector<lut_buffer> generate_lut_words(ot_avs_type type, const std::string& calibration, float distance,
                                           ot_avs_lut_accuracy accuracy)
{
    return request(type, calibration, distance, accuracy).run();
}

lut_buffer generate_tuned_lut_words(ot_avs_type type, const std::string& calibration, float distance,
                                    ot_avs_lut_accuracy accuracy, int camera, const tuning& tune)
{
    request tuned(type, calibration, distance, accuracy);
    ot_avs_fine_tuning& fine = tuned.input().fine_tuning;
    fine.fine_tuning_en = 1;
    fine.adjust[camera] = {1,
                           hundredths(tune.yaw),
                           hundredths(tune.pitch),
                           hundredths(tune.roll),
                           hundredths(tune.offset_x),
                           hundredths(tune.offset_y)};
    return tuned.run()[static_cast<std::size_t>(camera)];
}

std::vector<avs::camera_lut> decode_luts(const std::vector<lut_buffer>& buffers)
{
    std::vector<avs::camera_lut> luts;
    for (const lut_buffer& words : buffers) {
        luts.push_back(avs::camera_lut::from_words(words));
    }
    return luts;
}

void write_lut_files(const std::string& prefix, const std::vector<lut_buffer>& buffers)
{
    for (std::size_t camera = 0; camera < buffers.size(); ++camera) {
        std::ofstream file(avs::lut_file_name(prefix, static_cast<int>(camera)), std::ios::binary);
        for (std::uint64_t word : buffers[camera]) {
            for (int b = 0; b < 8; ++b) {
                file.put(static_cast<char>((word >> (8 * b)) & 0xff));
            }
        }
        if (!file) {
            throw std::runtime_error("cannot write test LUT files under " + prefix);
        }
    }
}

} // namespace preview_test
