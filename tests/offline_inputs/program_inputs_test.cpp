// Every file a user names to the programs, replaced by what is not a regular
// file, by a device that never ends, by a sparse giant or by a picture bomb:
// each program refuses it by name, at once, without blocking (a test that
// would hang fails at its deadline instead) and without the memory it would
// take to read it.
#include "special_files.h"

#include "image/image_io.h"
#include "program_launch.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <functional>

namespace offline_inputs {
namespace {

constexpr double deadline_seconds = 60;
// Far below what reading the giants would take (gigabytes), far above what a
// program needs for a small rig, sanitizers included.
constexpr long memory_bound_kb = 384 * 1024;

void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_text(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A working directory with everything the programs need for the four-camera
// 720 x 540 test rig: its calibration, LUT files, camera images, a mask, a
// record, a platform directory with stitching group 0.
class program_inputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::copy_file(AVS_TEST_RIG, d("rig.cal"));
        fs::create_directories(d("luts"));
        fs::create_directories(d("lut"));
        fs::create_directories(d("out"));
        for (int camera = 0; camera < 4; ++camera) {
            const std::string name = "avsp_mesh_out_" + std::to_string(camera) + ".bin";
            write_bytes(d("luts/" + name), std::string(4194304, '\0'));
            write_bytes(d("lut/" + name), std::string(4194304, '\0'));
            avs::write_image(d("cam_" + std::to_string(camera) + ".png"), avs::rgb_image(720, 540));
        }
        write_bytes(d("mask.raw"), std::string(720 * 540 * 2, '\1'));
        fs::copy_file(AVS_EXAMPLE_RECORD, d("fineTuningRecord.json"));
    }

    std::string d(const std::string& name) const { return (dir_.path() / name).string(); }

    avs_test::bounded_run run(const std::string& program, const std::vector<std::string>& args) const
    {
        return avs_test::run_bounded(program, args, dir_.path().string(), deadline_seconds,
                                     {dir_.path().string(), {"AVS_PLATFORM_DIR=" + d("platform")}});
    }

    avs_test::temporary_directory dir_;
};

struct input_case {
    const char* name;
    const char* program;
    const char* input;              // the file made special, in the working directory
    std::vector<std::string> args;  // run in the working directory
    int status;
    const char* message;            // followed by the kind of file
};

const input_case input_cases[] = {
    {"avs_lutgen calibration", AVS_LUTGEN_PROGRAM, "special.cal",
     {"--type", "avsp", "--cal", "special.cal", "--out", "out/"}, 2, "avs_lutgen: calibration file 'special.cal' is "},
    {"avs_lutgen mask file", AVS_LUTGEN_PROGRAM, "special.raw",
     {"--cal", "rig.cal", "--type", "avsp", "--out", "out/", "--mask-file", "special.raw"}, 2,
     "avs_lutgen: mask file 'special.raw' is "},
    {"avs_lutgen camera's mask file", AVS_LUTGEN_PROGRAM, "special.raw",
     {"--cal", "rig.cal", "--type", "avsp", "--out", "out/", "--tune", "1:0,0,0,0,0", "--mask-file",
      "1:special.raw"},
     2, "avs_lutgen: mask file 'special.raw' is "},
    {"avs_preview synth calibration", AVS_PREVIEW_PROGRAM, "special.cal",
     {"synth", "--type", "avsp", "--cal", "special.cal", "--out", "s_%d.png"}, 1,
     "avs_preview: calibration file 'special.cal' is "},
    {"avs_preview synth scene", AVS_PREVIEW_PROGRAM, "scene.png",
     {"synth", "--type", "avsp", "--cal", "rig.cal", "--scene", "scene.png", "--out", "s_%d.png"}, 1,
     "avs_preview: cannot read scene.png: it is "},
    {"avs_preview render LUT file", AVS_PREVIEW_PROGRAM, "luts/avsp_mesh_out_1.bin",
     {"render", "--luts", "luts/", "--images", "cam_%d.png", "--out", "pano.png", "--size", "64x32"}, 1,
     "avs_preview: LUT file luts/avsp_mesh_out_1.bin is "},
    {"avs_preview render LUT set manifest", AVS_PREVIEW_PROGRAM, "luts/avs_lut_set.json",
     {"render", "--luts", "luts/", "--images", "cam_%d.png", "--out", "pano.png", "--size", "64x32"}, 1,
     "avs_preview: LUT set manifest luts/avs_lut_set.json is "},
    {"avs_preview render camera image", AVS_PREVIEW_PROGRAM, "cam_2.png",
     {"render", "--luts", "luts/", "--images", "cam_%d.png", "--out", "pano.png", "--size", "64x32"}, 1,
     "avs_preview: cannot read cam_2.png: it is "},
    {"avs_preview score camera image", AVS_PREVIEW_PROGRAM, "cam_0.png",
     {"score", "--luts", "luts/", "--images", "cam_%d.png"}, 1, "avs_preview: cannot read cam_0.png: it is "},
    {"avs_preview lut LUT file", AVS_PREVIEW_PROGRAM, "luts/avsp_mesh_out_3.bin",
     {"lut", "--luts", "luts/", "--out", "lut.png"}, 1, "avs_preview: LUT file luts/avsp_mesh_out_3.bin is "},
    {"avs_autotune calibration", AVS_AUTOTUNE_PROGRAM, "special.cal",
     {"--type", "avsp", "--cal", "special.cal", "--images", "cam_%d.png", "--camera", "1"}, 2,
     "avs_autotune: calibration file 'special.cal' is "},
    {"avs_autotune camera image", AVS_AUTOTUNE_PROGRAM, "cam_3.png",
     {"--type", "avsp", "--cal", "rig.cal", "--images", "cam_%d.png", "--camera", "1"}, 2,
     "avs_autotune: cannot read cam_3.png: it is "},
    {"avs_fine_tuning record", AVS_FINE_TUNING_PROGRAM, "fineTuningRecord.json",
     {"-INDEX", "1", "-DISTANCE", "2", "-PATH", "./lut/"}, 2,
     "Unusable fine-tuning record ./fineTuningRecord.json: ./fineTuningRecord.json is "},
};

TEST_F(program_inputs, EveryInputThatIsNotARegularFileIsRefusedByNameAtOnce)
{
    for (const input_case& c : input_cases) {
        for (const special kind : every_special) {
            SCOPED_TRACE(std::string(c.name) + " as " + special_name(kind));
            const fs::path input = dir_.path() / c.input;
            const std::string kept = fs::is_regular_file(input) ? read_text(input) : "";
            const int held = make_special(input, kind);
            const avs_test::bounded_run result = run(c.program, c.args);
            EXPECT_FALSE(result.timed_out) << "blocked on " << c.input;
            EXPECT_EQ(result.status, c.status) << result.out << result.err;
            EXPECT_NE(result.err.find(c.message + std::string(special_name(kind))), std::string::npos) << result.err;
            if (held >= 0) {
                ::close(held);
            }
            fs::remove_all(input);
            if (!kept.empty()) {
                write_bytes(input, kept);
            }
        }
    }
}

// The LUT files that a group update loads are read by the same reader: one that
// is not a regular file is passed over like a missing one, and the run ends.
TEST_F(program_inputs, AGroupUpdateDoesNotBlockOnALutFileThatIsAFifo)
{
    ASSERT_EQ(run(AVS_PLATFORMCTL_PROGRAM, {"group", "create", "0", "--pipes", "4", "--width", "3840", "--height",
                                            "1920"})
                  .status,
              0);
    make_special(dir_.path() / "lut/avsp_mesh_out_2.bin", special::fifo);
    const avs_test::bounded_run result = run(AVS_FINE_TUNING_PROGRAM, {"-INDEX", "1", "-DISTANCE", "2", "-PATH", "./lut/"});
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("./lut/avsp_mesh_out_2.bin"), std::string::npos) << result.out;
}

// Calibrations and masks refused from what they are and from their size, the
// size being the file's own (a directory is no "4294967295 bytes").
TEST_F(program_inputs, LutgenJudgesItsInputsFromWhatTheyAreAndTheirSize)
{
    fs::create_directory(dir_.path() / "calibration.d");
    make_sparse(dir_.path() / "huge.cal", 5ull << 30);
    make_sparse(dir_.path() / "sparse.raw", 2ull << 30);
    struct size_case {
        std::vector<std::string> args;
        const char* message;
    };
    const size_case cases[] = {
        {{"--cal", "calibration.d"}, "calibration file 'calibration.d' is a directory, not a regular file"},
        {{"--cal", "huge.cal"}, "calibration file 'huge.cal' is 5368709120 bytes"},
        {{"--cal", "rig.cal", "--mask-file", "/dev/zero"},
         "mask file '/dev/zero' is a character device, not a regular file"},
        {{"--cal", "rig.cal", "--mask-file", "sparse.raw"},
         "mask file 'sparse.raw' is 2147483648 bytes: expected 720 x 540 16-bit values (777600 bytes)"},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"--type", "avsp", "--out", "out/"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = run(AVS_LUTGEN_PROGRAM, args);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("4294967295"), std::string::npos) << result.err;
        EXPECT_LT(result.max_rss_kb, memory_bound_kb);
    }
}

void put_chunk(std::string& png, const char* type, const std::string& data)
{
    const auto be32 = [&](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            png.push_back(static_cast<char>(value >> shift));
        }
    };
    be32(static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    png += body;
    be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A black RGB PNG of width x height pixels whose deflated rows make a small
// file: about a megabyte for 16384 x 8192, 402 MB once decoded.
std::string picture_bomb(uint32_t width, uint32_t height)
{
    std::string header(13, '\0');
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<char>(width >> (24 - 8 * i));
        header[4 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    const std::string row(1 + 3 * static_cast<std::size_t>(width), '\0');
    std::string deflated;
    std::string out(1 << 16, '\0');
    for (uint32_t y = 0; y <= height; ++y) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        stream.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
        const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            deflated.append(out.data(), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    std::string png = "\x89PNG\r\n\x1a\n";
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", deflated);
    put_chunk(png, "IEND", "");
    return png;
}

TEST_F(program_inputs, APictureBombIsRefusedFromItsHeader)
{
    const std::string bomb = picture_bomb(16384, 8192);
    ASSERT_LT(bomb.size(), 2u << 20);
    write_bytes(dir_.path() / "cam_1.png", bomb);
    struct bomb_case {
        const char* name;
        const char* program;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const bomb_case cases[] = {
        {"avs_preview score", AVS_PREVIEW_PROGRAM, {"score", "--luts", "luts/", "--images", "cam_%d.png"}, 1,
         "cam_1.png is 16384x8192 pixels, camera 0's is 720x540"},
        {"avs_preview render", AVS_PREVIEW_PROGRAM,
         {"render", "--luts", "luts/", "--images", "cam_%d.png", "--out", "pano.png", "--size", "64x32"}, 1,
         "cam_1.png is 16384x8192 pixels, camera 0's is 720x540"},
        {"avs_autotune", AVS_AUTOTUNE_PROGRAM,
         {"--type", "avsp", "--cal", "rig.cal", "--images", "cam_%d.png", "--camera", "1"}, 2,
         "cam_1.png is 16384x8192 pixels, the calibration's cameras are 720x540"},
    };
    for (const bomb_case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = run(c.program, c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_LT(result.max_rss_kb, memory_bound_kb);
    }
    // Alone, without a camera 0 to be measured against, it is larger than any camera image.
    fs::rename(dir_.path() / "cam_1.png", dir_.path() / "cam_0.png");
    const auto alone = run(AVS_PREVIEW_PROGRAM, {"score", "--luts", "luts/", "--images", "cam_%d.png"});
    EXPECT_EQ(alone.status, 1);
    EXPECT_NE(alone.err.find("cam_0.png is 16384x8192 pixels, larger than any camera image"), std::string::npos)
        << alone.err;
    EXPECT_LT(alone.max_rss_kb, memory_bound_kb);
}

} // namespace
} // namespace offline_inputs
