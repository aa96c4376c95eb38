/*
 * Runs the LUT generator in memory for a test rig and turns its raw words into decoded LUTs or
 * files. A request owns the rig, the mask and the input record that refers to them, and its run()
 * makes the generator call; tuning has to be written into the input before that. Generator output
 * is caught with GoogleTest's stdout capture, which cannot be nested, so callers must not hold a
 * capture of their own.
 */
#include "lut_generation.h"

#include "rig/calibration_rig.h"
#include "rig/rig_request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <stdexcept>

namespace preview_test {
namespace {

// Rounds instead of truncating: 0.29 * 100 is 28.999999999999996 in a double and would otherwise
// become 28.
int32_t hundredths(double value) { return static_cast<int32_t>(std::lround(value * 100.0)); }

// One request with a whole-image rectangle mask shared by all cameras.
class request {
public:
    request(ot_avs_type type, const std::string& calibration, float distance, ot_avs_lut_accuracy accuracy)
        : rig_(loaded(type, calibration, distance)),
          mask_(static_cast<std::size_t>(rig_.width()) * rig_.height(), 0),
          mask_record_(avs::whole_image_mask(rig_.cameras(), rig_.width(), rig_.height(),
                                             reinterpret_cast<std::uintptr_t>(mask_.data()))),
          input_(avs::rig_request(type, rig_.block(), distance, accuracy))
    {
        // The input points at a member of this same object, so a copied or moved request would
        // still refer to the mask record of the original.
        input_.mask = &mask_record_;
    }

    ot_avs_lut_generate_input& input() { return input_; }

    std::vector<lut_buffer> run()
    {
        // Buffers are supplied for the maximum number of cameras, whatever the rig has; the
        // surplus is dropped after the call.
        std::vector<lut_buffer> buffers(OT_AVS_MAX_CAMERA_NUM, lut_buffer(avs::lut_word_count, 0));
        uint64_t addresses[OT_AVS_MAX_CAMERA_NUM];
        for (int i = 0; i < OT_AVS_MAX_CAMERA_NUM; ++i) {
            addresses[i] = reinterpret_cast<std::uint64_t>(buffers[static_cast<std::size_t>(i)].data());
        }
        testing::internal::CaptureStdout();
        const int32_t result = hi_mpi_avs_lut_generate(&input_, addresses);
        // Ends the capture before the throw below, which also carries the generator's messages to
        // the caller.
        const std::string messages = testing::internal::GetCapturedStdout();
        if (result != 0) {
            throw std::runtime_error("generator result " + std::to_string(result) + ": " + messages);
        }
        buffers.resize(rig_.cameras());
        return buffers;
    }

private:
    // Static because it runs in the initializer list, before any member exists.
    static avs::calibration_rig loaded(ot_avs_type type, const std::string& calibration, float distance)
    {
        testing::internal::CaptureStdout();
        avs::calibration_rig rig(type, calibration, distance);
        testing::internal::GetCapturedStdout();
        return rig;
    }

    // Declaration order is initialization order: the mask is sized from the rig, the mask record
    // takes the mask's address, and the input uses the rig's block.
    avs::calibration_rig rig_;
    std::vector<std::uint16_t> mask_;
    ot_avs_lut_mask mask_record_;
    ot_avs_lut_generate_input input_;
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
    avs::tune_camera(tuned.input(), static_cast<unsigned>(camera),
                     {1, hundredths(tune.yaw), hundredths(tune.pitch), hundredths(tune.roll), hundredths(tune.offset_x),
                      hundredths(tune.offset_y)});
    // All cameras are generated and one buffer is kept. The index must be below the rig's camera
    // count, since run() trims the rest.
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
                // Lowest byte first, the order camera_lut::from_bytes reads, independent of the
                // host.
                file.put(static_cast<char>((word >> (8 * b)) & 0xff));
            }
        }
        if (!file) {
            throw std::runtime_error("cannot write test LUT files under " + prefix);
        }
    }
}

} // namespace preview_test
