// LUT words at the quantisation edges, and where each word lands in the
// 4 MiB buffer.
#include "avs_face_build.h"
#include "avs_mesh_layout.h"
#include "lut_words.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Encodes a single sample through the batch encoder, so a table row can be checked as one word.
// The mask must hold width * height values.
uint64_t avs_lut_word(double x, double y, int32_t width, int32_t height, const uint16_t* mask, double maximum)
{
    uint64_t word = 0;
    avs_lut_encode_samples(&x, &y, 1, {width, height, mask, maximum}, &word);
    return word;
}

TEST(LutWord, FieldsAtTheirEdges)
{
    // A 4 x 3 mask, largest value 2046 at (1, 2).
    const std::vector<uint16_t> mask = {0, 1, 2, 3, 4, 5, 6, 7, 1000, 2046, 10, 11};
    struct word_case {
        const char* name;
        double x;
        double y;
        double maximum;
        int64_t fixed_x;
        int64_t fixed_y;
        uint64_t weight;
    };
    // Coordinates become value * 8192 + 0.5 cut towards zero: 1.5 gives 12288, while -1.0 gives
    // -8191.5 and so -8191. The weight comes from the pixel the position truncates to: (3.999,
    // -0.999) reads pixel (3, 0), value 3, and 3 * 1023 / 2046 + 0.5 is 2. Clamping to -8192 and
    // 8191 comes before scaling, which gives -67108863 and 67100672 as the extremes.
    const word_case cases[] = {
        {"largest value", 1.5, 2.25, 2046, 12288, 18432, 1023},
        {"half-way weight rounds up", 1.0, 0.0, 2046, 8192, 0, 1},  // 1023 / 2046 + 0.5
        {"weight of value 1000", 0.0, 2.0, 2046, 0, 16384, 500},  // 500.0 + 0.5
        {"maximum 0", 1.5, 2.25, 0, 12288, 18432, 0},
        {"just inside", 3.999, -0.999, 2046, 32760, -8183, 2},
        {"left of the image", -1.0, 1.0, 2046, -8191, 8192, 0},
        {"right of the image", 4.0, 1.0, 2046, 32768, 8192, 0},
        {"below the image", 1.0, 3.0, 2046, 8192, 24576, 0},
        {"half unit rounds up", 1.0 / 16384, 0.0, 2046, 1, 0, 0},
        {"negative half unit rounds to zero", -1.0 / 16384, 0.0, 2046, 0, 0, 0},
        {"one and a half negative units", -3.0 / 16384, 0.0, 2046, -1, 0, 0},
        {"not a number counts as 0", NaN, NaN, 2046, 0, 0, 0},
        {"not a number with y inside", NaN, 2.0, 2046, 0, 16384, 500},
        {"clamped", 9000.0, -9000.0, 2046, 67100672, -67108863, 0},
        {"infinite", std::numeric_limits<double>::infinity(), -1e300, 2046, 67100672, -67108863, 0},
        {"beyond 32 bits", 1e12, 1.0, 2046, 67100672, 8192, 0},
    };
    for (const word_case& each : cases) {
        EXPECT_EQ(avs_lut_word(each.x, each.y, 4, 3, mask.data(), each.maximum),
                  make_word(each.fixed_x, each.fixed_y, each.weight))
            << each.name;
    }
}

TEST(LutWord, DocumentedExamples)
{
    const std::vector<uint16_t> mask(size_t(2688) * 1520, 760);
    // 100.25 * 8192 is 821248 and 50.5 * 8192 is 413696. Every mask value equals the maximum, so
    // the weight is full.
    EXPECT_EQ(avs_lut_word(100.25, 50.5, 2688, 1520, mask.data(), 760), make_word(821248, 413696, 1023));
    const std::vector<uint16_t> empty(size_t(2688) * 1520, 0);
    const uint64_t left = avs_lut_word(-0.5, 10.0, 2688, 1520, empty.data(), 760);
    // x sits in the top 27 bits as two's complement: -0.5 becomes -4095, and 2^27 - 4095 is
    // 134213633.
    EXPECT_EQ(left >> 37, 134213633u);
    EXPECT_EQ((left >> 10) & 0x7FFFFFF, 81920u);
    const uint64_t clamped = avs_lut_word(9000, -9000, 2688, 1520, mask.data(), 760);
    EXPECT_EQ(clamped >> 37, 67100672u);
    // y takes the 27 bits above the 10-bit weight. The clamped -67108863 reads back as 2^27 -
    // 67108863.
    EXPECT_EQ((clamped >> 10) & 0x7FFFFFF, 67108865u);
    EXPECT_EQ(clamped & 0x3FF, 0u);
}

// Each camera reads its own supplied mask; drawn and shared masks live in buffer 0.
TEST(SampleFrame, WeightsComeFromTheCamerasMaskBuffer)
{
    std::vector<uint16_t> first(4, 100), second(4, 50);
    struct source_case {
        uint32_t same_mask;
        uint32_t supplied;
        uint64_t weight;
    };
    // Only a supplied mask that is not shared reads buffer 1, where 50 * 1023 / 100 + 0.5 is 512.
    // The other three combinations read 100 from buffer 0 and reach 1023.
    for (const source_case each : {source_case{0, 1, 512}, source_case{1, 1, 1023}, source_case{0, 0, 1023},
                                   source_case{1, 0, 1023}}) {
        ot_avs_lut_mask mask{};
        mask.same_mask = each.same_mask;
        mask.input_yuv_mask_flag = each.supplied;
        mask.mask_vir_addr[0] = reinterpret_cast<uintptr_t>(first.data());
        mask.mask_vir_addr[1] = reinterpret_cast<uintptr_t>(second.data());
        const avs_sample_frame frame = avs_sample_frame_of(mask, 2, 2, 1, 100.0);
        EXPECT_EQ(frame.width, 2);
        EXPECT_EQ(frame.height, 2);
        const double x = 0.5, y = 0.5;
        uint64_t word = 0;
        avs_lut_encode_samples(&x, &y, 1, frame, &word);
        EXPECT_EQ(word, make_word(4096, 4096, each.weight)) << each.same_mask << each.supplied;
    }
}

// Image positions that tell every direction of the grid apart, all of them
// inside a 2688 x 1520 image.
class spread_projection : public cal_projection {
public:
    // With direction components from -1 to 1, u stays within 44 to 2644 and v within 60 to 1460,
    // so no sample loses its weight by leaving the image.
    void project_directions(const double* x, const double* y, const double* z, int64_t count, double* u,
                            double* v) const override
    {
        for (int64_t i = 0; i < count; ++i) {
            u[i] = 1344 + 1000 * x[i] + 300 * z[i];
            v[i] = 760 + 500 * y[i] - 200 * z[i];
        }
    }
};

TEST(Layout, EveryWordAtItsDocumentedOffset)
{
    std::vector<uint16_t> mask(size_t(2688) * 1520);
    // The pattern shifts by 688 from one image row to the next, so a word that read the wrong row
    // or column would carry another weight in most places.
    for (size_t i = 0; i < mask.size(); ++i) {
        mask[i] = static_cast<uint16_t>(i % 1000);
    }
    const avs_sample_frame frame{2688, 1520, mask.data(), 999.0};
    const spread_projection projection;
    // The 0xA5 fill makes a word that was never written visible, in the zero blocks as well.
    std::vector<unsigned char> lut(AVS_LUT_BYTES, 0xA5);
    avs_lut_write_projected(projection, avs_face_grid(AVS_LUT_ACCURACY_HIGH), frame, lut.data());

    face_set faces;
    ASSERT_EQ(avs_face_build(faces, AVS_LUT_ACCURACY_HIGH), 0);
    for (int f = 0; f < 6; ++f) {
        for (int t = 0; t < 256; ++t) {
            const Eigen::MatrixXd& directions = faces[f][t];
            double u[256];
            double v[256];
            uint64_t words[256];
            // Eigen stores matrices by column, so each column is a contiguous array of 256 values
            // that can be passed as a plain pointer.
            projection.project_directions(directions.col(0).data(), directions.col(1).data(),
                                          directions.col(2).data(), 256, u, v);
            avs_lut_encode_samples(u, v, 256, frame, words);
            for (int m = 0; m < 256; ++m) {
                ASSERT_EQ(lut_word_at(lut, f, t, m), words[m]) << f << " " << t << " " << m;
            }
        }
    }
    // The 4 MiB are 128 groups of 32768 bytes: three blocks of 8192 bytes with samples, then one
    // block of zeros.
    for (size_t group = 0; group < 128; ++group) {
        for (size_t byte = 24576; byte < 32768; ++byte) {
            ASSERT_EQ(lut[group * 32768 + byte], 0) << "row group " << group;
        }
    }
    // The sample of every word position, zero blocks holding none.
    size_t samples = 0;
    // Runs the mapping backwards, from word position to sample. Each sample must lead back to the
    // same word, so no two words can share one, and the total of 393216 then shows that none is
    // missing.
    for (size_t word = 0; word < AVS_LUT_BYTES / 8; ++word) {
        int f = -1;
        int t = -1;
        int m = -1;
        if (avs_lut_word_sample(word, f, t, m)) {
            ASSERT_EQ(lut_offset(f, t, m), word * 8) << word;
            ++samples;
        } else {
            ASSERT_EQ(word * 8 % 32768 / 8192, 3u) << word;
        }
    }
    EXPECT_EQ(samples, 6u * 256 * 256);
    // Face 1 starts one block after face 0 in the same group, and face 3 starts at group 64,
    // half-way through the buffer. Offset 33096 is word 41 of group 1: 32768 + 41 * 8.
    EXPECT_EQ(lut_offset(1, 0, 0), 8192u);
    EXPECT_EQ(lut_offset(3, 0, 0), 2097152u);
    EXPECT_EQ(lut_offset(0, 5, 9), 33096u);
}

TEST(Layout, ZeroBlockWriterReportsItsWordCount)
{
    // The block starts non-zero, so the final comparison proves that all 8192 bytes, or 1024 words
    // of 8 bytes, were written.
    std::vector<unsigned char> block(8192, 0xA5);
    uint32_t count = 0;
    block_mesh_set_zero(block.data(), count);
    EXPECT_EQ(count, 1024u);
    EXPECT_EQ(block, std::vector<unsigned char>(8192, 0));
}

} // namespace
