// Whole requests per calibration model and the drawn masks against values
// pinned before any reworking of the generator for speed: a change that
// alters one LUT word or one mask value fails here.
#include "avs_lut_sampler.h"
#include "avs_mask.h"
#include "golden_requests.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <memory>
#include <sstream>
#include <string>

namespace golden {

// Test names carry the case; the parameter itself is shown by name only.
void PrintTo(const request_case& request, std::ostream* out) { *out << request.name; }
void PrintTo(const mask_case& shape, std::ostream* out) { *out << shape.name; }

}  // namespace golden

namespace {

const golden::pinned_camera pinned_cameras[] = {
#include "pinned_avsp.inc"
#include "pinned_ptgui.inc"
};

const golden::pinned_mask pinned_masks[] = {
#include "pinned_masks.inc"
};

std::string hex(uint64_t word)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::setw(16) << std::setfill('0') << word;
    return text.str();
}

class GoldenRequest : public testing::TestWithParam<golden::request_case> {};

TEST_P(GoldenRequest, KeepsItsPinnedWords)
{
    const golden::request_case& request = GetParam();
    testing::internal::CaptureStdout();
    const golden::generation g = golden::generate(request, AVS_EXAMPLES_DIR);
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_EQ(g.result, 0) << output;
    int pinned = 0;
    for (const golden::pinned_camera& camera : pinned_cameras) {
        if (std::string(camera.request) != request.name) {
            continue;
        }
        ++pinned;
        const std::vector<unsigned char>& lut = g.luts.at(camera.camera);
        const std::vector<golden::sample> positions = golden::sample_positions(camera.camera);
        for (std::size_t i = 0; i < positions.size(); ++i) {
            const golden::sample& s = positions[i];
            EXPECT_EQ(hex(golden::word_at(lut, s)), hex(camera.words[i]))
                << "camera " << camera.camera << ", face " << s.face << ", row " << s.t << ", column " << s.m;
        }
        EXPECT_EQ(hex(golden::digest(lut.data(), lut.size())), hex(camera.lut_digest))
            << "camera " << camera.camera << ": some word of the LUT changed";
    }
    EXPECT_EQ(pinned, golden::CAMERAS) << "no pinned values for " << request.name;
}

INSTANTIATE_TEST_SUITE_P(Models, GoldenRequest, testing::ValuesIn(golden::request_cases()),
                         [](const testing::TestParamInfo<golden::request_case>& info) {
                             return std::string(info.param.name);
                         });

// A caller that reads only some words of a LUT gets them word for word: an
// eighth of the positions, spread over the whole LUT and asked for in a
// scrambled order so that the batches hold other directions than the whole
// LUT's passes, of the tuned camera and an untuned one. Requests with a mask
// drawn per camera are refused (the generator draws those one after the
// other into one buffer).
TEST_P(GoldenRequest, SampledWordsAreTheWholeLutsWords)
{
    const golden::request_case& request = GetParam();
    golden::prepared_request prepared(request, AVS_EXAMPLES_DIR);
    std::unique_ptr<avs_lut_sampler> sampler;
    testing::internal::CaptureStdout();
    const int32_t created = avs_lut_sampler::create(&prepared.input, sampler);
    const std::string output = testing::internal::GetCapturedStdout();
    if (request.same_mask == 0) {
        EXPECT_EQ(created, 5);
        EXPECT_NE(output.find("one shared mask or a supplied mask per camera"), std::string::npos) << output;
        return;
    }
    ASSERT_EQ(created, 0) << output;
    testing::internal::CaptureStdout();
    const golden::generation g = golden::generate(request, AVS_EXAMPLES_DIR);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g.result, 0);
    constexpr uint32_t words = OT_AVS_LUT_SIZE / 8;
    std::vector<uint32_t> positions(words / 8);
    for (uint32_t i = 0; i < positions.size(); ++i) {
        positions[i] = (i * 319993u + 17u) % words; // odd factor: every position at most once
    }
    std::vector<uint64_t> sampled(positions.size());
    for (const int camera : {1, 2}) {
        ASSERT_EQ(sampler->words(static_cast<unsigned long>(camera), request.tuning.adjust[camera], positions.data(),
                                 positions.size(), sampled.data()),
                  0);
        const unsigned char* lut = g.luts.at(static_cast<std::size_t>(camera)).data();
        for (std::size_t i = 0; i < positions.size(); ++i) {
            uint64_t word = 0;
            for (int b = 7; b >= 0; --b) {
                word = (word << 8) | lut[std::size_t{positions[i]} * 8 + static_cast<std::size_t>(b)];
            }
            ASSERT_EQ(hex(sampled[i]), hex(word)) << "camera " << camera << ", word " << positions[i];
        }
    }
}

class GoldenMask : public testing::TestWithParam<golden::mask_case> {};

TEST_P(GoldenMask, KeepsItsPinnedValues)
{
    const golden::mask_case& shape = GetParam();
    std::vector<uint16_t> buffer(std::size_t{golden::WIDTH} * golden::HEIGHT, 0xFFFF);
    ot_avs_lut_mask mask{};
    mask.mask_cfg[0] = shape.shape;
    mask.mask_vir_addr[0] = golden::address_of(buffer.data());
    double maximum = -1.0;
    ASSERT_EQ(avs_mask_build(mask, golden::WIDTH, golden::HEIGHT, 0, maximum), 0);
    const golden::pinned_mask* pinned = nullptr;
    for (const golden::pinned_mask& each : pinned_masks) {
        if (std::string(each.name) == shape.name) {
            pinned = &each;
        }
    }
    ASSERT_NE(pinned, nullptr) << "no pinned values for " << shape.name;
    EXPECT_EQ(maximum, pinned->maximum);
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    EXPECT_EQ(hex(golden::digest(bytes, buffer.size() * sizeof(uint16_t))), hex(pinned->digest));
}

INSTANTIATE_TEST_SUITE_P(Shapes, GoldenMask, testing::ValuesIn(golden::mask_cases()),
                         [](const testing::TestParamInfo<golden::mask_case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
