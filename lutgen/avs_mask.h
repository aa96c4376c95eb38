// Blend masks: W x H unsigned 16-bit weights in row order, supplied by the
// caller or drawn from a shape setting into mask buffer 0. Every build also
// finds the mask maximum, the divisor that scales weights to 0..1023.
#pragma once

#include "ot_avs_lut_generate.h"

#include <cstdint>

// Reads the camera's supplied mask or clears buffer 0 and draws the shape of
// the camera's settings entry into it. 5 for a null buffer (with a message)
// or an impossible shape, else 0.
int avs_mask_build(const ot_avs_lut_mask& mask, int width, int height, int camera, double& maximum);

// Finds the maximum of the camera's supplied mask; 5 with a message when its
// buffer address is null. The buffer is only read.
int avs_mask_read(const ot_avs_lut_mask& mask, int width, int height, int camera, double& maximum);

// The shapes draw into a cleared buffer 0 and leave pixels outside them 0.
// Rectangle: 1 on the border of the clipped rectangle, +1 per pixel inwards.
int avs_generate_rect_mask(const ot_avs_lut_mask& mask, int width, int height, int camera, double& maximum);
// Circle of radius half_major_axis: the distance to the circle or to the
// clipped box around it, whichever is smaller, plus one.
int avs_generate_circle_mask(const ot_avs_lut_mask& mask, int width, int height, int camera, double& maximum);
// Ellipse: the smaller of the distance to the image border and one plus the
// distance to the nearest of the 100 boundary points of the pixel's quadrant.
int avs_generate_ellipse_mask(const ot_avs_lut_mask& mask, int width, int height, int camera, double& maximum);

// One distance pass of the ellipse: column x, rows [first_row, end_row),
// boundary points [first_point, end_point).
struct avs_ellipse_loop_in {
    int32_t x;
    int32_t first_row;
    int32_t end_row;
    int32_t width;
    int32_t height;
    int32_t first_point;
    int32_t end_point;
};

// Stores the pass's values into the mask at buffer_address and raises the
// maximum to each of them.
void avs_calc_dist_for_ellipse(const avs_ellipse_loop_in& loop_in, const float* point_x, const float* point_y,
                               unsigned long long buffer_address, double& maximum);
