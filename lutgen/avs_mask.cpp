#include "avs_mask.h"

#include "avs_vector_clones.h"
#include "compat/avs_securec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iostream>
#include <limits>

namespace {

constexpr int MASK_OK = 0;
constexpr int MASK_FAILED = 5;
constexpr int32_t SHAPE_RECTANGLE = 0;
constexpr int32_t SHAPE_ELLIPSE = 1;

// The ellipse boundary: 400 points from the top, clockwise on screen, 100 per
// quadrant (upper right, lower right, lower left, upper left).
constexpr int ELLIPSE_POINTS = 400;
constexpr int QUADRANT_POINTS = 100;
constexpr double ELLIPSE_FIRST_ANGLE = -1.5707963267948966;
constexpr double ELLIPSE_ANGLE_STEP = 0.015707963267948967;

// Rows of one distance pass handled at a time: the nearest squared distances
// of a span stay on the stack, and spans short enough that most boundary
// points are seen to be too far for any of its rows.
constexpr int ELLIPSE_ROW_CHUNK = 128;

uint16_t* mask_pixels(unsigned long long address)
{
    return reinterpret_cast<uint16_t*>(static_cast<uintptr_t>(address));
}

struct shape_centre {
    int64_t x;
    int64_t y;
};

// Geometry is widened to 64 bits: offsets and half axes may reach 2^30.
shape_centre centre_of(const ot_avs_mask_cfg& cfg, int width, int height)
{
    return {int64_t{cfg.offset_h} + width / 2, int64_t{cfg.offset_v} + height / 2};
}

int64_t clip(int64_t value, int64_t limit) { return std::clamp<int64_t>(value, 0, limit); }

// A shape's bounding box clipped to the image; x1 and y1 are exclusive.
struct pixel_box {
    int x0;
    int x1;
    int y0;
    int y1;
};

pixel_box clipped_box(shape_centre centre, int64_t half_width, int64_t half_height, int width, int height)
{
    return {static_cast<int>(clip(centre.x - half_width, width)),
            static_cast<int>(clip(centre.x + half_width, width)),
            static_cast<int>(clip(centre.y - half_height, height)),
            static_cast<int>(clip(centre.y + half_height, height))};
}

// One row of the rectangle: 1 + the distance to the nearest box edge, that
// is a ramp up from the left edge, a plateau at 1 + edge_y and a ramp down to
// the right edge (when the box is narrower than the plateau would need, the
// ramps meet). Returns the row's largest value.
int rect_row(uint16_t* row, const pixel_box& box, int edge_y)
{
    const int plateau_first = box.x0 + edge_y;
    const int plateau_last = box.x1 - 1 - edge_y;
    if (plateau_first > plateau_last) {
        int peak = 0;
        for (int x = box.x0; x < box.x1; ++x) {
            const int value = 1 + std::min(x - box.x0, box.x1 - 1 - x);
            row[x] = static_cast<uint16_t>(value);
            peak = std::max(peak, value);
        }
        return peak;
    }
    for (int x = box.x0; x < plateau_first; ++x) {
        row[x] = static_cast<uint16_t>(1 + (x - box.x0));
    }
    std::fill(row + plateau_first, row + plateau_last + 1, static_cast<uint16_t>(1 + edge_y));
    for (int x = plateau_last + 1; x < box.x1; ++x) {
        row[x] = static_cast<uint16_t>(1 + (box.x1 - 1 - x));
    }
    return 1 + edge_y;
}

int circle_row(uint16_t* row, const pixel_box& box, int edge_y, int64_t dy, shape_centre centre, float radius)
{
    int peak = 0;
    for (int x = box.x0; x < box.x1; ++x) {
        const int64_t dx = x - centre.x;
        const float distance = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
        if (!(distance < radius)) {
            continue;
        }
        const int edge = std::min(std::min(x - box.x0, box.x1 - 1 - x), edge_y);
        const float inside = radius - distance;
        const int value = inside <= static_cast<float>(edge) ? static_cast<int>(inside) + 1 : edge + 1;
        row[x] = static_cast<uint16_t>(value);
        peak = std::max(peak, value);
    }
    return peak;
}

struct ellipse_boundary {
    float x[ELLIPSE_POINTS];
    float y[ELLIPSE_POINTS];
};

void boundary_points(ellipse_boundary& points, shape_centre centre, double a, double b)
{
    for (int k = 0; k < ELLIPSE_POINTS; ++k) {
        const double theta = std::fma(static_cast<double>(k), ELLIPSE_ANGLE_STEP, ELLIPSE_FIRST_ANGLE);
        points.x[k] = static_cast<float>(static_cast<double>(centre.x) + a * std::cos(theta));
        points.y[k] = static_cast<float>(static_cast<double>(centre.y) + b * std::sin(theta));
    }
}

// Rows of a column inside the ellipse: [top, middle) above the centre row,
// [middle, bottom) from it downwards, all clipped to the image.
struct column_rows {
    int32_t top;
    int32_t middle;
    int32_t bottom;
};

column_rows ellipse_column(int64_t x, shape_centre centre, int64_t a, double b, int height)
{
    const int64_t dx = x - centre.x;
    const double ratio = static_cast<double>(dx * dx) / static_cast<double>(a * a);
    const float half = static_cast<float>(b * std::sqrt(1.0 - ratio));
    const float cy = static_cast<float>(centre.y);
    const float limit = static_cast<float>(height);
    const float top = std::clamp(std::ceil(cy - half), 0.0f, limit);
    const float bottom = std::clamp(std::floor(cy + half), 0.0f, limit);
    return {static_cast<int32_t>(top), static_cast<int32_t>(clip(centre.y, height)), static_cast<int32_t>(bottom)};
}

void ellipse_pass(int64_t x, int32_t first_row, int32_t end_row, int first_point, const ellipse_boundary& points,
                  uint16_t* pixels, int width, int height, double& maximum)
{
    const avs_ellipse_loop_in loop_in{static_cast<int32_t>(x), first_row,  end_row, width,
                                      height,                  first_point, first_point + QUADRANT_POINTS};
    avs_calc_dist_for_ellipse(loop_in, points.x, points.y, reinterpret_cast<uintptr_t>(pixels), maximum);
}

// Lower bound of the squared float distance from any row of [top, bottom] of
// column x to each of count boundary points: dx^2 plus the smallest dy^2 of
// the span (0 when the point's row lies within it). Float rounding keeps the
// bound: (a + b) and b^2 round monotonically.
inline void distance_bounds(float x, float top, float bottom, const float* point_x, const float* point_y,
                                       int count, float* bound)
{
    for (int k = 0; k < count; ++k) {
        const float dx = x - point_x[k];
        const float above = top - point_y[k];
        const float below = bottom - point_y[k];
        const float dy2 = ((above <= 0.0f) & (below >= 0.0f)) ? 0.0f : std::min(above * above, below * below);
        bound[k] = dx * dx + dy2;
    }
}

// nearest[r] = min(nearest[r], squared float distance from row r to the point);
// returns the largest nearest value of the span afterwards.
inline float nearer_rows(float* nearest, int rows, float x, int32_t first_row, float point_x,
                                    float point_y)
{
    const float dx = x - point_x;
    const float dx2 = dx * dx;
    for (int r = 0; r < rows; ++r) {
        const float dy = static_cast<float>(first_row + r) - point_y;
        const float squared = dx2 + dy * dy;
        nearest[r] = squared < nearest[r] ? squared : nearest[r];
    }
    // The values are not negative: their bit patterns order as they do.
    int32_t farthest = 0;
    for (int r = 0; r < rows; ++r) {
        farthest = std::max(farthest, std::bit_cast<int32_t>(nearest[r]));
    }
    return std::bit_cast<float>(farthest);
}

// Index of the smallest of count values, none negative (their bit patterns
// order as they do).
inline int smallest(const float* values, int count)
{
    int32_t least = std::numeric_limits<int32_t>::max();
    for (int k = 0; k < count; ++k) {
        least = std::min(least, std::bit_cast<int32_t>(values[k]));
    }
    int k = 0;
    while (k + 1 < count && std::bit_cast<int32_t>(values[k]) != least) {
        ++k;
    }
    return k;
}

// Smallest squared float distance from each row of the span to the given
// boundary points. Taking the root of the smallest square gives the same
// value as the smallest root, with one root per pixel instead of per point.
// A point whose bound is no less than every row's nearest so far cannot
// lower any of them and is passed over; the point with the smallest bound
// goes first, so that most are.
AVS_VECTOR_CLONES void nearest_squared_distances(float* nearest, int rows, float x, int32_t first_row, const float* point_x,
                               const float* point_y, int first_point, int end_point)
{
    std::fill_n(nearest, rows, std::numeric_limits<float>::infinity());
    float bound[ELLIPSE_POINTS];
    const float top = static_cast<float>(first_row);
    const float bottom = static_cast<float>(first_row + rows - 1);
    for (int first = first_point; first < end_point; first += ELLIPSE_POINTS) {
        const int count = std::min(ELLIPSE_POINTS, end_point - first);
        distance_bounds(x, top, bottom, point_x + first, point_y + first, count, bound);
        const int best = smallest(bound, count);
        float farthest = nearer_rows(nearest, rows, x, first_row, point_x[first + best], point_y[first + best]);
        for (int k = 0; k < count; ++k) {
            if (k != best && bound[k] < farthest) {
                farthest = nearer_rows(nearest, rows, x, first_row, point_x[first + k], point_y[first + k]);
            }
        }
    }
}

// The pixel of row r starts at its border distance and drops to trunc(d + 1)
// for every point with d + 1 below it: the smaller of the border distance and
// trunc(d + 1) for the nearest point.
AVS_VECTOR_CLONES void pixel_values(const float* nearest, int rows, int32_t first_row, int edge_x, int height,
                                    int32_t* values)
{
    for (int r = 0; r < rows; ++r) {
        const int y = first_row + r;
        const int border = std::min(edge_x, std::min(y, height - 1 - y));
        const float reach = std::sqrt(nearest[r]) + 1.0f;
        values[r] = static_cast<float>(border) > reach ? static_cast<int>(reach) : border;
    }
}

} // namespace

void avs_calc_dist_for_ellipse(const avs_ellipse_loop_in& loop_in, const float* point_x, const float* point_y,
                               unsigned long long buffer_address, double& maximum)
{
    uint16_t* pixels = mask_pixels(buffer_address);
    const int x = loop_in.x;
    const int edge_x = std::min(x, loop_in.width - 1 - x);
    float nearest[ELLIPSE_ROW_CHUNK];
    int32_t values[ELLIPSE_ROW_CHUNK];
    int peak = 0;
    for (int32_t first = loop_in.first_row; first < loop_in.end_row; first += ELLIPSE_ROW_CHUNK) {
        const int rows = std::min(ELLIPSE_ROW_CHUNK, loop_in.end_row - first);
        nearest_squared_distances(nearest, rows, static_cast<float>(x), first, point_x, point_y,
                                  loop_in.first_point, loop_in.end_point);
        pixel_values(nearest, rows, first, edge_x, loop_in.height, values);
        for (int r = 0; r < rows; ++r) {
            pixels[static_cast<size_t>(first + r) * loop_in.width + x] = static_cast<uint16_t>(values[r]);
            peak = std::max(peak, values[r]);
        }
    }
    maximum = std::max(maximum, static_cast<double>(peak));
}

int avs_generate_rect_mask(const ot_avs_lut_mask& mask, int width, int height, int camera, double& maximum)
{
    maximum = 0.0;
    const ot_avs_mask_cfg& cfg = mask.mask_cfg[camera];
    const pixel_box box =
        clipped_box(centre_of(cfg, width, height), cfg.half_major_axis, cfg.half_minor_axis, width, height);
    if (box.x0 >= box.x1) {
        return MASK_OK;
    }
    uint16_t* pixels = mask_pixels(mask.mask_vir_addr[0]);
    int peak = 0;
    for (int y = box.y0; y < box.y1; ++y) {
        const int edge_y = std::min(y - box.y0, box.y1 - 1 - y);
        peak = std::max(peak, rect_row(pixels + static_cast<size_t>(y) * width, box, edge_y));
    }
    maximum = peak;
    return MASK_OK;
}

int avs_generate_circle_mask(const ot_avs_lut_mask& mask, int width, int height, int camera, double& maximum)
{
    maximum = 0.0;
    const ot_avs_mask_cfg& cfg = mask.mask_cfg[camera];
    const shape_centre centre = centre_of(cfg, width, height);
    const int64_t radius = cfg.half_major_axis;
    const pixel_box box = clipped_box(centre, radius, radius, width, height);
    if (box.x0 >= box.x1) {
        return MASK_OK;
    }
    uint16_t* pixels = mask_pixels(mask.mask_vir_addr[0]);
    int peak = 0;
    for (int y = box.y0; y < box.y1; ++y) {
        const int edge_y = std::min(y - box.y0, box.y1 - 1 - y);
        peak = std::max(peak, circle_row(pixels + static_cast<size_t>(y) * width, box, edge_y, y - centre.y,
                                         centre, static_cast<float>(radius)));
    }
    maximum = peak;
    return MASK_OK;
}

int avs_generate_ellipse_mask(const ot_avs_lut_mask& mask, int width, int height, int camera, double& maximum)
{
    maximum = 0.0;
    const ot_avs_mask_cfg& cfg = mask.mask_cfg[camera];
    const shape_centre centre = centre_of(cfg, width, height);
    const int64_t a = cfg.half_major_axis;
    const double b = cfg.half_minor_axis;
    ellipse_boundary points;
    boundary_points(points, centre, static_cast<double>(a), b);
    uint16_t* pixels = mask_pixels(mask.mask_vir_addr[0]);

    const int64_t left_end = std::min<int64_t>(centre.x, width);
    for (int64_t x = std::max<int64_t>(centre.x - a, 0); x < left_end; ++x) {
        const column_rows rows = ellipse_column(x, centre, a, b, height);
        ellipse_pass(x, rows.top, rows.middle, 3 * QUADRANT_POINTS, points, pixels, width, height, maximum);
        ellipse_pass(x, rows.middle, rows.bottom, 2 * QUADRANT_POINTS, points, pixels, width, height, maximum);
    }
    const int64_t right_end = std::min<int64_t>(centre.x + a, width);
    for (int64_t x = std::max<int64_t>(centre.x, 0); x < right_end; ++x) {
        const column_rows rows = ellipse_column(x, centre, a, b, height);
        ellipse_pass(x, rows.top, rows.middle, 0, points, pixels, width, height, maximum);
        ellipse_pass(x, rows.middle, rows.bottom, QUADRANT_POINTS, points, pixels, width, height, maximum);
    }
    return MASK_OK;
}

namespace {

// Fills count bytes from offset with zeros; the destination size given is
// what the buffer of size bytes holds from there.
errno_t clear_bytes(uint16_t* pixels, size_t bytes, size_t offset, size_t count)
{
    if (count == 0) {
        return EOK;
    }
    return memset_s(reinterpret_cast<unsigned char*>(pixels) + offset, bytes - offset, 0, count);
}

// Sets every value the shape will not draw to 0: the whole buffer, except
// for a rectangle, which draws every pixel of its box. The first fill is
// always given the whole buffer, so a size the fill refuses fails the build
// before anything is drawn.
errno_t clear_mask(const ot_avs_lut_mask& mask, int width, int height, int camera, size_t bytes)
{
    uint16_t* pixels = mask_pixels(mask.mask_vir_addr[0]);
    const ot_avs_mask_cfg& cfg = mask.mask_cfg[camera];
    const pixel_box box = cfg.mask_shape == SHAPE_RECTANGLE ? clipped_box(centre_of(cfg, width, height),
                                                                          cfg.half_major_axis, cfg.half_minor_axis,
                                                                          width, height)
                                                            : pixel_box{0, 0, 0, 0};
    if (box.x0 >= box.x1 || box.y0 >= box.y1) {
        return memset_s(pixels, bytes, 0, bytes);
    }
    const size_t row = size_t(width) * sizeof(uint16_t);
    errno_t result = memset_s(pixels, bytes, 0, size_t(box.y0) * row);
    for (int y = box.y0; y < box.y1 && result == EOK; ++y) {
        result = clear_bytes(pixels, bytes, size_t(y) * row, size_t(box.x0) * sizeof(uint16_t));
        if (result == EOK) {
            result = clear_bytes(pixels, bytes, size_t(y) * row + size_t(box.x1) * sizeof(uint16_t),
                                 size_t(width - box.x1) * sizeof(uint16_t));
        }
    }
    if (result == EOK) {
        result = clear_bytes(pixels, bytes, size_t(box.y1) * row, size_t(height - box.y1) * row);
    }
    return result;
}

} // namespace

int avs_mask_read(const ot_avs_lut_mask& mask, int width, int height, int camera, double& maximum)
{
    maximum = 0.0;
    const unsigned long long address = mask.mask_vir_addr[camera];
    if (address == 0) {
        std::cout << "input.mask_vir_addr[" << static_cast<unsigned>(camera)
                  << "] should not be NULL, which got:" << address << std::endl;
        return MASK_FAILED;
    }
    const uint16_t* pixels = mask_pixels(address);
    const size_t count = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
    uint16_t peak = 0;
    for (size_t i = 0; i < count; ++i) {
        peak = std::max(peak, pixels[i]);
    }
    maximum = peak;
    return MASK_OK;
}

int avs_mask_build(const ot_avs_lut_mask& mask, int width, int height, int camera, double& maximum)
{
    if (mask.input_yuv_mask_flag == 1) {
        return avs_mask_read(mask, width, height, camera, maximum);
    }
    const unsigned long long address = mask.mask_vir_addr[0];
    if (address == 0) {
        std::cout << "mask_vir_addr[0] should not be NULL, which got:" << address << std::endl;
        return MASK_FAILED;
    }
    // A size that is not positive reaches the fill as 0 and is refused there.
    const int64_t pixel_count = int64_t{width} * height;
    const size_t bytes = pixel_count > 0 ? static_cast<size_t>(pixel_count) * sizeof(uint16_t) : 0;
    if (clear_mask(mask, width, height, camera, bytes) != EOK) {
        return MASK_FAILED;
    }
    const ot_avs_mask_cfg& cfg = mask.mask_cfg[camera];
    switch (cfg.mask_shape) {
    case SHAPE_RECTANGLE:
        return avs_generate_rect_mask(mask, width, height, camera, maximum);
    case SHAPE_ELLIPSE:
        if (cfg.half_major_axis == cfg.half_minor_axis) {
            return avs_generate_circle_mask(mask, width, height, camera, maximum);
        }
        return avs_generate_ellipse_mask(mask, width, height, camera, maximum);
    default:
        return MASK_FAILED;
    }
}
