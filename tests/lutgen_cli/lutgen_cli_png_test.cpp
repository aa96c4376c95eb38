// Greyscale PNG masks: their pixels must reach the generator as the values
// of a raw mask would, and any other PNG is refused by name.
#include "lutgen_run.h"

#include <png.h>

#include <cstdio>

namespace lutgen_test {
namespace {

// The colour type and interlace fields hold libpng constants, which go into the header unchanged.
struct png_layout {
    int bit_depth;
    int colour_type;
    int interlace;
    int32_t width;
    int32_t height;
};

// Writes values as a PNG of the given kind; 8-bit files keep the low byte.
void write_png(const fs::path& path, const png_layout& layout, const std::vector<uint16_t>& values)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // A fatal assertion returns from this function only; the calling test carries on.
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, layout.width, layout.height, layout.bit_depth, layout.colour_type, layout.interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Only RGB gets three channels; every other colour type is written as one channel.
    const int channels = layout.colour_type == PNG_COLOR_TYPE_RGB ? 3 : 1;
    // Depths below 8 bits also get a full byte per sample, which is more than their packed rows
    // need.
    const std::size_t sample_bytes = layout.bit_depth == 16 ? 2 : 1;
    std::vector<std::vector<unsigned char>> rows(layout.height,
                                                 std::vector<unsigned char>(layout.width * channels * sample_bytes + 1));
    std::vector<png_bytep> row_pointers;
    for (int32_t y = 0; y < layout.height; ++y) {
        for (int32_t x = 0; x < layout.width * channels; ++x) {
            // Dividing by the channel count repeats one mask value across a pixel: RGB samples 3,
            // 4 and 5 all take value 1 of the row.
            const uint16_t value = values[static_cast<std::size_t>(y) * layout.width + x / channels];
            if (sample_bytes == 2) {
                // PNG stores 16-bit samples with the high byte first.
                rows[y][2 * x] = static_cast<unsigned char>(value >> 8);
                rows[y][2 * x + 1] = static_cast<unsigned char>(value & 0xFF);
            } else if (layout.bit_depth == 8) {
                // At lower depths the row stays zero, which is enough for a file that is only
                // meant to be refused.
                rows[y][x] = static_cast<unsigned char>(value & 0xFF);
            }
        }
        // The pointers stay valid because rows is already at its full size and is not resized
        // again.
        row_pointers.push_back(rows[y].data());
    }
    // png_write_image makes the Adam7 passes itself, so interlaced and plain files share this
    // call.
    png_write_image(png, row_pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

class LutgenPngMask : public lutgen_test {};

struct accepted_case {
    const char* name;
    png_layout layout;
};

TEST_F(LutgenPngMask, GreyscalePixelsAreTheMaskValues)
{
    const auto cal = fixture("small.cal", small_avsp_rig);
    const accepted_case cases[] = {
        {"16-bit", {16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, 720, 540}},
        {"16-bit interlaced", {16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7, 720, 540}},
        {"8-bit", {8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, 720, 540}},
    };
    for (const auto& accepted : cases) {
        SCOPED_TRACE(accepted.name);
        auto values = patterned_mask(720, 540, 11);
        // The 8-bit file keeps only the low byte, so the expected values are cut the same way: 300
        // becomes 44.
        if (accepted.layout.bit_depth == 8) {
            for (auto& value : values) {
                value &= 0xFF;
            }
        }
        const auto path = dir() / "mask.png";
        write_png(path, accepted.layout, values);
        const auto result = run({"--type", "avsp", "--cal", cal, "--out", out_prefix(), "--mask-file", path.string()});
        // A failed run is recorded and skipped, so its LUT files are not compared and the
        // remaining layouts still run.
        if (result.status != 0) {
            ADD_FAILURE() << "status " << result.status << ": " << result.out << result.err;
            continue;
        }

        expected_request expected(AVS_TYPE_AVSP, 2, 720, 540);
        expected.supply(0, values);
        // The command line names a single mask file, so both cameras are expected to read the same
        // mask.
        expected.mask.mask_vir_addr[1] = expected.mask.mask_vir_addr[0];
        const auto luts = expected.luts(small_avsp_rig, 2);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole LUTs.
        EXPECT_TRUE(lut_file(0) == luts[0]);
        EXPECT_TRUE(lut_file(1) == luts[1]);
    }
}

struct refused_case {
    const char* name;
    png_layout layout;
    const char* message;
};

TEST_F(LutgenPngMask, OtherPngsAreRefusedByName)
{
    const auto cal = fixture("small.cal", small_avsp_rig);
    const auto values = patterned_mask(720, 540, 0);
    // The wrong-size file swaps width and height, so it has the same number of pixels and only its
    // dimensions can give it away. The message must follow the file name directly, as the search
    // below joins the two.
    const refused_case cases[] = {
        {"wrong size", {16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, 540, 720},
         "is a 540 x 720 PNG: expected 720 x 540 pixels"},
        {"colour", {8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, 720, 540}, "is a colour or alpha PNG"},
        {"4-bit", {4, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, 720, 540}, "is a 4-bit greyscale PNG"},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.name);
        const auto path = dir() / "mask.png";
        write_png(path, refused.layout, values);
        const auto result = run({"--type", "avsp", "--cal", cal, "--out", out_prefix(), "--mask-file", path.string()});
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find("mask file '" + path.string() + "' " + refused.message), std::string::npos)
            << result.err;
        // A refused mask must stop the run before any output file appears.
        EXPECT_TRUE(out_files().empty());
    }

    SCOPED_TRACE("cut short");
    const auto path = dir() / "mask.png";
    write_png(path, {16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, 720, 540}, values);
    const std::string whole = read_text(path);
    // The first half still contains the signature and header, so the file looks like a valid 720 x
    // 540 greyscale PNG until its image data runs out.
    write_text(path, whole.substr(0, whole.size() / 2));
    const auto result = run({"--type", "avsp", "--cal", cal, "--out", out_prefix(), "--mask-file", path.string()});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("is not a readable PNG"), std::string::npos) << result.err;
    EXPECT_TRUE(out_files().empty());
}

}  // namespace
}  // namespace lutgen_test
