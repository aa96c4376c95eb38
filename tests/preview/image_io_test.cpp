// Pictures on disk: what goes in comes out, damaged or foreign files are
// refused by name, and a failed write leaves what was stored.
#include "image/image_io.h"
#include "image/output_files.h"
#include "input_error/input_error.h"
#include "stitch_view/lut_picture.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace avs;

namespace {

rgb_image gradient(int width, int height)
{
    rgb_image image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Seven and eleven steps per pixel give each column and row its own colour. At 37 by
            // 21 the largest values are 252 and 220, so nothing wraps and JPEG gets a smooth
            // picture; at 64 wide, red wraps from 252 to 3 at x = 37.
            image.set(x, y, {static_cast<float>(x * 7 % 256), static_cast<float>(y * 11 % 256), 128});
        }
    }
    return image;
}

std::string contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(ImageFiles, PngKeepsEveryPixelAndJpegComesClose)
{
    const avs_test::temporary_directory dir;
    const rgb_image image = gradient(37, 21);
    write_image(dir.path().string() + "/a.png", image);
    EXPECT_EQ(read_image(dir.path().string() + "/a.png").pixels, image.pixels);
    // The upper-case extension also checks that the format is chosen without regard to case.
    write_image(dir.path().string() + "/a.JPG", image);
    const rgb_image back = read_image(dir.path().string() + "/a.JPG");
    // These two stop the test on a wrong size, because the loop below indexes back.pixels with the
    // length of the original.
    ASSERT_EQ(back.width, 37);
    ASSERT_EQ(back.height, 21);
    double error = 0.0;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        error += std::abs(back.pixels[i] - image.pixels[i]);
    }
    // JPEG is lossy, so the bound is on the mean difference per colour byte, not on any single
    // one.
    EXPECT_LT(error / static_cast<double>(image.pixels.size()), 6.0);
}

TEST(ImageFiles, RefuseWhatIsNotAPicture)
{
    const avs_test::temporary_directory dir;
    const std::string text = dir.path().string() + "/text.png";
    std::ofstream(text) << "not a picture";
    const std::string cut = dir.path().string() + "/cut.png";
    write_image(cut, gradient(64, 64));
    // The PNG signature (8 bytes) and header chunk (25 bytes) survive the cut, so unlike text.png
    // this file still begins as a PNG does. Its case asks only that the message names the file.
    std::filesystem::resize_file(cut, 100);
    const std::pair<std::string, const char*> cases[] = {
        {dir.path().string() + "/absent.png", "cannot read"},
        {text, "not a PNG or JPEG"},
        {cut, "cut.png"},
    };
    for (const auto& [path, complaint] : cases) {
        try {
            read_image(path);
            ADD_FAILURE() << path << " was read";
        } catch (const input_error& error) {
            EXPECT_NE(std::string(error.what()).find(complaint), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(write_image(dir.path().string() + "/picture.bmp", gradient(4, 4)), input_error);
}

// Runs one set that fails halfway and is never committed, then one that is. The inner scope makes
// the first set's destructor run before the checks, so they see the directory after its clean-up.
TEST(OutputFiles, FailedSetLeavesStoredFilesAsTheyWere)
{
    const avs_test::temporary_directory dir;
    const std::string first = dir.path().string() + "/first.png";
    std::ofstream(first) << "old";
    {
        staged_output_files files;
        files.stage(first, {'n', 'e', 'w'});
        // The parent directory does not exist, so staging itself must fail, after first.png has
        // already been staged.
        EXPECT_THROW(files.stage(dir.path().string() + "/no/such/dir/second.png", {'x'}), input_error);
    }
    EXPECT_EQ(contents(first), "old");
    // A single entry means that the abandoned set left no temporary file beside first.png.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
              1);
    staged_output_files files;
    files.stage(first, {'n', 'e', 'w'});
    files.commit();
    EXPECT_EQ(contents(first), "new");
}

// A camera that sees only face 0 (+x, forward in the AVSP frame) lights only
// the forward square of its cross, at the brightness of its weight.
TEST(LutPicture, ShowsCoverageAndWeightPerFace)
{
    std::vector<camera_lut> luts(2);
    for (std::size_t sample = 0; sample < lut_sample_count; ++sample) {
        // Camera 1 gets weight 0 everywhere; only the position separates its samples, with x =
        // -5000 outside any image here and (10, 10) on face 0 inside it.
        luts[1].set(sample, {-5000, 10, 0});
    }
    for (int t = 0; t < 256; ++t) {
        for (int m = 0; m < 256; ++m) {
            luts[0].set(lut_sample_index(0, t, m), {10, 10, 1023});
            luts[1].set(lut_sample_index(0, t, m), {10, 10, 0});
        }
    }
    lut_picture_layout layout;
    layout.face_size = 32;
    const rgb_image plain = draw_lut_picture(luts, layout);
    // Each camera's cross is 4 squares wide and 3 high, and the crosses stand side by side: 256 by
    // 96 pixels for two cameras.
    ASSERT_EQ(plain.width, 2 * 4 * 32);
    ASSERT_EQ(plain.height, 3 * 32);
    // The forward square is column 1, row 1 of the cross, so its middle is (48, 48). Adding 32 to
    // x gives the square to its right, and adding 128 the same place in camera 1's cross.
    const std::uint8_t* forward = plain.pixel(32 + 16, 32 + 16);
    EXPECT_EQ(forward[0], 255); // camera 0's red at full weight
    const std::uint8_t* right = plain.pixel(64 + 16, 32 + 16);
    EXPECT_EQ(right[0] + right[1] + right[2], 0);
    const std::uint8_t* masked = plain.pixel(128 + 32 + 16, 32 + 16);
    EXPECT_EQ(masked[0] + masked[1] + masked[2], 0); // weight 0: dark without the image size
    // With the image size known, a sample of weight 0 can be told apart by position: inside 720 by
    // 540 is masked, outside is unseen.
    layout.image_size = std::make_pair(720, 540);
    const rgb_image sized = draw_lut_picture(luts, layout);
    EXPECT_GT(sized.pixel(128 + 32 + 16, 32 + 16)[0], 0); // inside the image, masked: grey
    EXPECT_EQ(sized.pixel(128 + 64 + 16, 32 + 16)[0], 0);  // outside: black
}
