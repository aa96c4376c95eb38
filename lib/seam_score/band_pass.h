// Band-pass images: what the seam score compares instead of plain colours.
//
// Cameras differ in gain, white balance and vignetting, so plain colour
// differences in an overlap are dominated by photometry and hardly move
// when a camera turns a little. A band-pass image keeps the structure of one
// band of scales only: the image blurred at a fine scale minus the image
// blurred at a coarse scale. That removes the mean level and every slow
// change across the image (vignetting, a colour cast), and the fine blur
// suppresses pixel noise. A wide band (coarse scales) still matches after a
// turn of a degree or two; narrow bands pin the alignment down.
//
// The blurs approximate Gaussians by three box filters per direction; near
// the border each box averages the pixels of its window that lie inside the
// image, so the border adds no structure of its own. Computation is sequential per
// image, so the values do not depend on threads.
#pragma once

#include "image/image.h"

#include <vector>

namespace avs {

// Blur scales in pixels (standard deviations), fine below coarse.
struct band {
    double fine;
    double coarse;
};

// Three-box approximation of a Gaussian blur of standard deviation sigma;
// sigma below about 0.6 pixels leaves the image as it is.
plane gaussian_blur(const plane& image, double sigma);

// fine blur minus coarse blur.
plane band_pass(const plane& image, const band& scales);

// The band-pass images of several bands; a blur scale that two bands share
// is computed once.
std::vector<plane> band_pass_set(const plane& image, const std::vector<band>& scales);

// Scales the image to a root mean square of 1 over the pixels at least
// margin pixels from its border, so that cameras of different gain compare
// alike; an image without structure there stays as it is.
void normalise_contrast(plane& image, int margin);

} // namespace avs
