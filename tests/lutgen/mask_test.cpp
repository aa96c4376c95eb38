// Blend masks: drawn shapes, supplied masks and the mask maximum.
#include "avs_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Runs avs_mask_build on small and full-size images and compares pixels and the reported maximum
// with values worked out by hand or by literal_ellipse, a slow reference drawing. image owns the
// pixel buffer and a mask record pointing at it, and its build draws camera 0. Buffers start out
// filled with this value rather than zero, so a pixel that the drawing fails to clear is noticed.
constexpr uint16_t GARBAGE = 0xBEEF;

// One drawable image: mask buffer 0 with the settings of camera 0.
struct image {
    int width;
    int height;
    std::vector<uint16_t> pixels;
    ot_avs_lut_mask mask{};

    // The mask record stores the address of the pixel storage, so a copied image would still draw
    // into the buffer of the original.
    image(int w, int h, ot_avs_mask_cfg cfg) : width(w), height(h), pixels(size_t(w) * h, GARBAGE)
    {
        mask.mask_cfg[0] = cfg;
        mask.mask_vir_addr[0] = reinterpret_cast<uintptr_t>(pixels.data());
    }

    uint16_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }

    double build()
    {
        // Starts at 1 so that an empty shape, whose maximum must be 0, shows whether the value was
        // really written.
        double maximum = 1.0;
        EXPECT_EQ(avs_mask_build(mask, width, height, 0, maximum), 0);
        return maximum;
    }
};

// Offsets move the centre away from the image centre (width / 2, height / 2); a and b are half the
// extent in x and y.
ot_avs_mask_cfg rectangle(int32_t offset_h, int32_t offset_v, uint32_t a, uint32_t b) { return {0, offset_h, offset_v, a, b}; }
ot_avs_mask_cfg ellipse(int32_t offset_h, int32_t offset_v, uint32_t a, uint32_t b) { return {1, offset_h, offset_v, a, b}; }

TEST(Mask, RectangleCoveringTheWholeImage)
{
    image picture(2688, 1520, rectangle(0, 0, 1344, 760));
    EXPECT_EQ(picture.build(), 760.0);
    for (int y = 0; y < 1520; ++y) {
        for (int x = 0; x < 2688; ++x) {
            // The value is one more than the distance to the nearest edge. In the middle rows 759
            // and 760 that is 1 + 759 = 760, the maximum expected above.
            ASSERT_EQ(picture.at(x, y), 1 + std::min({x, 2687 - x, y, 1519 - y})) << x << "," << y;
        }
    }
}

TEST(Mask, SmallRectangle)
{
    image picture(10, 8, rectangle(0, 0, 5, 4));
    EXPECT_EQ(picture.build(), 4.0);
    const std::vector<uint16_t> expected = {
        1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //
        1, 2, 2, 2, 2, 2, 2, 2, 2, 1,  //
        1, 2, 3, 3, 3, 3, 3, 3, 2, 1,  //
        1, 2, 3, 4, 4, 4, 4, 3, 2, 1,  //
        1, 2, 3, 4, 4, 4, 4, 3, 2, 1,  //
        1, 2, 3, 3, 3, 3, 3, 3, 2, 1,  //
        1, 2, 2, 2, 2, 2, 2, 2, 2, 1,  //
        1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    };
    EXPECT_EQ(picture.pixels, expected);
}

TEST(Mask, RectangleIsClippedToTheImageAndTheRestCleared)
{
    image picture(10, 8, rectangle(3, -2, 4, 3));  // x from 4 to 12, y from -1 to 5
    EXPECT_EQ(picture.build(), 3.0);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            // The ramp is measured from the edges after clipping, columns 4 to 9 and rows 0 to 4.
            // At (6, 2) this gives 1 + min(2, 3, 2, 2) = 3.
            const int expected = x >= 4 && y < 5 ? 1 + std::min({x - 4, 9 - x, y, 4 - y}) : 0;
            EXPECT_EQ(picture.at(x, y), expected) << x << "," << y;
        }
    }
}

TEST(Mask, Circle)
{
    image picture(64, 48, ellipse(0, 0, 10, 10));
    EXPECT_EQ(picture.build(), 10.0);
    EXPECT_EQ(picture.at(32, 24), 10);
    EXPECT_EQ(picture.at(22, 24), 0);
    EXPECT_EQ(picture.at(32, 14), 0);
    // Columns 23 and 41 are both 9 from the centre at 32, but the box spans columns 22 to 41.
    // Column 23 is one step from its edge and gets 2, while column 41 is the edge itself and gets
    // 1.
    EXPECT_EQ(picture.at(23, 24), 2);
    EXPECT_EQ(picture.at(41, 24), 1);
    EXPECT_EQ(picture.at(31, 15), 1);  // distance 9.06, one pixel from the box: trunc(0.94) + 1
    EXPECT_EQ(picture.at(29, 22), 7);  // distance 3.6: trunc(6.39) + 1
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            if (x < 22 || x > 41 || y < 14 || y > 33) {
                ASSERT_EQ(picture.at(x, y), 0) << x << "," << y;
            }
        }
    }
}

TEST(Mask, Ellipse)
{
    image picture(64, 48, ellipse(0, 0, 20, 10));
    EXPECT_EQ(picture.build(), 11.0);
    // A pixel gets its distance to the nearest boundary point plus one: 0 + 1 on the rim here, and
    // 10 + 1 at the centre.
    EXPECT_EQ(picture.at(32, 14), 1);
    EXPECT_EQ(picture.at(32, 24), 11);
    for (int y = 0; y < 48; ++y) {
        EXPECT_EQ(picture.at(12, y), 0) << "row " << y;
        // In column 13 the half height is 10 * sqrt(1 - 361/400) = 3.12. Rows run from ceil(20.88)
        // = 21 up to but excluding floor(27.12) = 27. Column 12 has half height 0 and so no rows.
        EXPECT_EQ(picture.at(13, y) != 0, y >= 21 && y <= 26) << "row " << y;
    }
}

// The ellipse drawn exactly as described, one float root per boundary point,
// to hold the drawing to the same values.
std::vector<uint16_t> literal_ellipse(int width, int height, ot_avs_mask_cfg cfg, double& maximum)
{
    std::vector<uint16_t> pixels(size_t(width) * height, 0);
    const long cx = cfg.offset_h + width / 2, cy = cfg.offset_v + height / 2;
    const long a = cfg.half_major_axis;
    const double b = cfg.half_minor_axis;
    float px[400], py[400];
    for (int k = 0; k < 400; ++k) {
        // 400 points, starting at the top. Point 100 is rightmost, 200 lowest and 300 leftmost, so
        // each run of 100 covers one quarter.
        const double theta = std::fma(double(k), 0.015707963267948967, -1.5707963267948966);
        px[k] = float(double(cx) + double(a) * std::cos(theta));
        py[k] = float(double(cy) + b * std::sin(theta));
    }
    maximum = 0;
    // Fills one column between two rows, comparing each pixel with just the 100 boundary points of
    // its own quarter.
    auto pass = [&](long x, int first, int end, int k0) {
        for (int y = first; y < end; ++y) {
            // Starts from the distance to the image border, which caps the result; pixels on the
            // border itself become 0.
            int value = std::min({int(x), width - 1 - int(x), y, height - 1 - y});
            for (int k = k0; k < k0 + 100; ++k) {
                const float dx = float(x) - px[k], dy = float(y) - py[k];
                const float d = std::sqrt(dx * dx + dy * dy);
                if (float(value) > d + 1.0f) {
                    // A nearest point 9.4 away gives trunc(10.4) = 10.
                    value = int(std::trunc(d + 1.0f));
                }
            }
            pixels[size_t(y) * width + x] = uint16_t(value);
            maximum = std::max(maximum, double(value));
        }
    };
    // Works out the rows of a column, clamped to the image, with bottom excluded. If the centre
    // lies above the image, top and middle are both 0 and the upper pass is empty.
    auto rows = [&](long x, int& top, int& middle, int& bottom) {
        const long dx = x - cx;
        const float h = float(b * std::sqrt(1.0 - double(dx * dx) / double(a * a)));
        top = int(std::clamp(std::ceil(float(cy) - h), 0.0f, float(height)));
        bottom = int(std::clamp(std::floor(float(cy) + h), 0.0f, float(height)));
        middle = int(std::clamp(cy, 0L, long(height)));
    };
    // Left half, using the quarters from point 300 for the upper rows and 200 for the lower. The
    // loop bounds keep dx within a, so the root stays real, and a zero axis gives no columns.
    for (long x = std::max(cx - a, 0L); x < std::min(cx, long(width)); ++x) {
        int top, middle, bottom;
        rows(x, top, middle, bottom);
        pass(x, top, middle, 300);
        pass(x, middle, bottom, 200);
    }
    for (long x = std::max(cx, 0L); x < std::min(cx + a, long(width)); ++x) {
        int top, middle, bottom;
        rows(x, top, middle, bottom);
        pass(x, top, middle, 0);
        pass(x, middle, bottom, 100);
    }
    return pixels;
}

TEST(Mask, EllipseMatchesThePointByPointDrawing)
{
    // Half axes differ in each shape because equal ones follow another rule: the Circle test
    // expects 10 at the centre of radius 10, where this drawing would give 11.
    const ot_avs_mask_cfg shapes[] = {
        ellipse(0, 0, 90, 60),     ellipse(0, 0, 40, 70),     ellipse(-37, 11, 120, 33), ellipse(80, -50, 75, 90),
        ellipse(0, -80, 60, 30),   ellipse(-150, 0, 30, 200), ellipse(3, 2, 1, 2),       ellipse(0, 0, 101, 100),
    };
    for (const ot_avs_mask_cfg& shape : shapes) {
        const std::string name = std::to_string(shape.offset_h) + "," + std::to_string(shape.offset_v) + " " +
                                 std::to_string(shape.half_major_axis) + "x" + std::to_string(shape.half_minor_axis);
        double expected_maximum = 0;
        const std::vector<uint16_t> expected = literal_ellipse(201, 150, shape, expected_maximum);
        image picture(201, 150, shape);
        EXPECT_EQ(picture.build(), expected_maximum) << name;
        EXPECT_EQ(picture.pixels, expected) << name;
    }
}

TEST(Mask, EllipseAboveTheImageDrawsOnlyItsLowerHalfFromRowZero)
{
    image picture(64, 48, ellipse(0, -30, 20, 10));  // centre row -6
    picture.build();
    EXPECT_EQ(picture.at(32, 0), 0);  // on the image border
    EXPECT_EQ(picture.at(32, 1), 1);
    // The lower right quarter ends at point 199, near (32.31, 4), since the lowest point itself
    // belongs to the next quarter. That is the source of 1.05 rather than 1.
    EXPECT_EQ(picture.at(32, 3), 2);  // one pixel above the rim: trunc(1.05 + 1)
    EXPECT_EQ(picture.at(32, 4), 0);
}

TEST(Mask, EmptyShapesLeaveAZeroMaskAndMaximum)
{
    // Shapes wholly outside the image and shapes with a zero half axis. An offset of -2000 puts
    // the centre at column -656, so 100 to either side stays off the image.
    const ot_avs_mask_cfg shapes[] = {
        rectangle(-2000, 0, 100, 100), ellipse(-2000, 0, 100, 100), ellipse(-2000, 0, 100, 50),
        rectangle(0, 0, 0, 100),       ellipse(0, 0, 0, 0),         ellipse(0, 0, 0, 50),
        ellipse(0, 0, 50, 0),          rectangle(0, 5000, 10, 10),
    };
    for (const ot_avs_mask_cfg& shape : shapes) {
        image picture(2688, 1520, shape);
        EXPECT_EQ(picture.build(), 0.0) << shape.mask_shape << " " << shape.offset_h;
        EXPECT_TRUE(std::all_of(picture.pixels.begin(), picture.pixels.end(), [](uint16_t v) { return v == 0; }));
    }
}

// Offsets and half axes up to 2^30 reach past the range of 32-bit sums.
TEST(Mask, LargestGeometryIsClippedWithoutOverflow)
{
    // The left edge is 1344 + 2^30 - 2^30 = 1344, while the right edge at 1344 + 2^31 no longer
    // fits a signed 32-bit integer.
    image picture(2688, 1520, rectangle(1 << 30, 0, 1u << 30, 1u << 30));
    EXPECT_EQ(picture.build(), 672.0);  // columns 1344 to 2687, every row
    EXPECT_EQ(picture.at(1343, 760), 0);
    EXPECT_EQ(picture.at(1344, 760), 1);
    EXPECT_EQ(picture.at(2000, 760), 657);

    // The centre column is 360 - 2^30, which puts the rim at column 360. Column 0 is the edge of
    // the clipped box and gets 1.
    image circle(720, 540, ellipse(-(1 << 30), 0, 1u << 30, 1u << 30));
    circle.build();
    EXPECT_EQ(circle.at(0, 270), 1);
    EXPECT_EQ(circle.at(100, 270), 101);  // 256 inside the rim, 100 from the box edge
}

TEST(Mask, SuppliedMaskIsReadNotChanged)
{
    std::vector<uint16_t> supplied(size_t(64) * 48, 100);
    // A single peak in row 15, column 40, so the maximum is found just when the whole buffer is
    // searched.
    supplied[1000] = 5000;
    const std::vector<uint16_t> before = supplied;
    ot_avs_lut_mask mask{};
    mask.input_yuv_mask_flag = 1;
    // The buffer is entered for camera 2 alone, which shows that the camera index selects the
    // address.
    mask.mask_vir_addr[2] = reinterpret_cast<uintptr_t>(supplied.data());
    double maximum = 1.0;
    EXPECT_EQ(avs_mask_build(mask, 64, 48, 2, maximum), 0);
    EXPECT_EQ(maximum, 5000.0);
    EXPECT_EQ(supplied, before);
}

TEST(Mask, MissingBuffersAndImpossibleShapes)
{
    ot_avs_lut_mask supplied{};
    supplied.input_yuv_mask_flag = 1;
    double maximum = 1.0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(avs_mask_build(supplied, 64, 48, 2, maximum), 5);
    // The text for a supplied mask begins with "input.", unlike the one for a drawn mask below,
    // though both return 5.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "input.mask_vir_addr[2] should not be NULL, which got:0\n");

    ot_avs_lut_mask drawn{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(avs_mask_build(drawn, 64, 48, 0, maximum), 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "mask_vir_addr[0] should not be NULL, which got:0\n");

    // Shape 2 is refused here without a message; the text about MaskShape is expected from the
    // request checks.
    image picture(64, 48, {2, 0, 0, 10, 10});
    testing::internal::CaptureStdout();
    EXPECT_EQ(avs_mask_build(picture.mask, 64, 48, 0, maximum), 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
