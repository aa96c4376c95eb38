// A picture bomb, a PNG of a megabyte that decodes to 402 MB: every program
// that reads camera images refuses it from its header, before decoding, and
// it costs them no more memory than its file.
#include "program_fixture.h"

#include <zlib.h>

namespace offline_inputs {
namespace {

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
