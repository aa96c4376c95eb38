// LUT words and files: the fixed-point fields at their edges, the block
// layout, and files that are not LUTs.
#include "input_error/input_error.h"
#include "lut_file/lut_file.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace avs;

namespace {

// A word as the generator forms it: X and Y fixed point with 13 fraction bits.
std::uint64_t make_word(std::int64_t x_fixed, std::int64_t y_fixed, int weight)
{
    // X takes the top 27 bits, Y the next 27 and the weight the low 10. Y needs its mask because a
    // negative value is sign-extended to 64 bits and would overwrite X; the shift alone drops X's
    // surplus bits. The weight is not masked, so it must lie in 0 to 1023.
    return (static_cast<std::uint64_t>(x_fixed) << 37) | ((static_cast<std::uint64_t>(y_fixed) & 0x7ffffffu) << 10) |
           static_cast<std::uint64_t>(weight);
}

void write_bytes(const std::string& path, std::size_t size, char fill = 0)
{
    std::ofstream file(path, std::ios::binary);
    const std::string bytes(size, fill);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

// Packs known fields and decodes them again, pairing extreme values of X and Y with opposite signs
// so that bits leaking from one field into the other show up.
TEST(LutWord, DecodesTheFieldsAtTheirEdges)
{
    struct field_case {
        std::int64_t x_fixed;
        std::int64_t y_fixed;
        int weight;
        double x;
        double y;
    };
    // 821248 / 8192 = 100.25; -4095 is x = -0.5 rounded as the generator does;
    // the clamps give 67100672 (8191) and -67108863 (about -8192).
    const field_case cases[] = {
        {821248, 413696, 1023, 100.25, 50.5},
        {-4095, 81920, 0, -4095 / 8192.0, 10.0},
        {67100672, -67108863, 0, 8191.0, -67108863 / 8192.0},
        {-67108863, 67100672, 512, -67108863 / 8192.0, 8191.0},
        {0, -1, 1, 0.0, -1 / 8192.0},
    };
    for (const field_case& c : cases) {
        const lut_word word = decode_lut_word(make_word(c.x_fixed, c.y_fixed, c.weight));
        // Exact comparison is sound here: dividing by 8192, a power of two, loses nothing in a
        // double.
        EXPECT_EQ(word.x, c.x) << c.x_fixed;
        EXPECT_EQ(word.y, c.y) << c.y_fixed;
        EXPECT_EQ(word.weight, c.weight) << c.x_fixed;
    }
}

TEST(LutWord, IndexFollowsTheBlockLayout)
{
    struct index_case {
        int face, t, m;
        std::size_t byte;
    };
    // The cases fit 262144 * (face / 3) + 4096 * (t / 4) + 1024 * (face % 3) + 32 * (m / 8) + 8 *
    // (t % 4) + m % 8, in words. For face 0, t = 5, m = 9 that is 4096 + 32 + 8 + 1 = 4137.
    const index_case cases[] = {
        {0, 0, 0, 0},
        {1, 0, 0, 8192},
        {2, 0, 0, 16384},
        {3, 0, 0, 2097152},
        {0, 5, 9, 8 * (4096 + 32 + 8 + 1)},
        {5, 255, 255, 8 * (262144 + 63 * 4096 + 2 * 1024 + 31 * 32 + 3 * 8 + 7)},
    };
    for (const index_case& c : cases) {
        EXPECT_EQ(lut_word_index(c.face, c.t, c.m) * 8, c.byte) << c.face << " " << c.t << " " << c.m;
    }
}

TEST(CameraLut, BytesAreLittleEndianWords)
{
    std::vector<std::uint64_t> words(lut_word_count, 0);
    // One non-zero word among zeros, at a place where face, t and m all matter, so a wrong index
    // reads zeros instead of these values.
    words[lut_word_index(4, 17, 200)] = make_word(821248, -4095, 700);
    std::vector<std::uint8_t> bytes(lut_byte_count, 0);
    for (std::size_t i = 0; i < words.size(); ++i) {
        for (int b = 0; b < 8; ++b) {
            // Shifting puts the lowest byte first whatever the byte order of the machine running
            // the test.
            bytes[i * 8 + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
        }
    }
    const camera_lut from_bytes = camera_lut::from_bytes(bytes);
    const camera_lut from_words = camera_lut::from_words(words);
    // Words are placed by lut_word_index but decoded samples are read by lut_sample_index, so the
    // test also covers the reordering between the two.
    const std::size_t sample = lut_sample_index(4, 17, 200);
    EXPECT_FLOAT_EQ(from_bytes.x(sample), 100.25f);
    EXPECT_FLOAT_EQ(from_bytes.y(sample), static_cast<float>(-4095 / 8192.0));
    EXPECT_EQ(from_bytes.weight(sample), 700);
    EXPECT_EQ(from_words.x(sample), from_bytes.x(sample));
    EXPECT_EQ(from_words.weight(sample), 700);
    EXPECT_THROW(camera_lut::from_words(std::span(words).first(100)), input_error);
}

TEST(LutFiles, RefuseFilesThatAreNotOneLut)
{
    const avs_test::temporary_directory dir;
    // One LUT is 524288 words of 8 bytes, 4194304 in all; an empty file and one byte either side
    // of the right size must be refused.
    const std::pair<std::size_t, const char*> cases[] = {
        {0, "holds 0 bytes"},
        {lut_byte_count - 1, "holds 4194303 bytes"},
        {lut_byte_count + 1, "holds 4194305 bytes"},
    };
    for (const auto& [size, complaint] : cases) {
        const std::string path = dir.path().string() + "/lut.bin";
        // Opening for output truncates, so each case replaces the file of the case before it.
        write_bytes(path, size);
        try {
            read_lut_file(path);
            ADD_FAILURE() << size << " bytes read as a LUT";
        } catch (const input_error& error) {
            EXPECT_NE(std::string(error.what()).find(complaint), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(read_lut_file(dir.path().string() + "/absent.bin"), input_error);
}

TEST(LutFiles, SetRunsFromCameraZeroWithoutGaps)
{
    const avs_test::temporary_directory dir;
    const std::string prefix = dir.path().string() + "/rig_";
    // With no file for camera 0 there is no set at all, which is an error and not an empty result.
    EXPECT_THROW(read_lut_set(prefix), input_error);
    write_bytes(lut_file_name(prefix, 0), lut_byte_count);
    write_bytes(lut_file_name(prefix, 1), lut_byte_count);
    EXPECT_EQ(read_lut_set(prefix).size(), 2u);
    // Camera 3 without camera 2 leaves a gap. Stopping at the first absent file would quietly
    // return two cameras, so the reader has to notice the later file and name the missing one.
    write_bytes(lut_file_name(prefix, 3), lut_byte_count);
    try {
        read_lut_set(prefix);
        ADD_FAILURE() << "a set with camera 2 missing was read";
    } catch (const input_error& error) {
        EXPECT_NE(std::string(error.what()).find("rig_avsp_mesh_out_2.bin is missing"), std::string::npos)
            << error.what();
    }
}
