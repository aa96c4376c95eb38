// What real cameras add to a synthetic image: their own gain per colour
// channel, vignetting and sensor noise. A tuner must find a camera's
// correction despite them, so its tests make rigs with them.
//
//   gain        each channel multiplied by its factor
//   vignetting  brightness times 1 - k r^2, r the distance from the image
//               centre over half the image diagonal (k = 0.3 darkens the
//               corners by 30 %)
//   noise       Gaussian, standard deviation in 8-bit levels, from a seeded
//               generator: the same seed and camera give the same noise on
//               every machine and any number of threads
#pragma once

#include "image/image.h"

#include <cstdint>

namespace avs {

struct camera_nuisance {
    colour gain{1.0f, 1.0f, 1.0f};
    double vignetting = 0.0;
    double noise = 0.0;
    std::uint32_t seed = 1;

    bool is_none() const { return gain == colour{1.0f, 1.0f, 1.0f} && vignetting == 0.0 && noise == 0.0; }
};

// Applies the nuisance to camera's image in place; black pixels (seeing
// nothing) stay black.
void apply_nuisance(rgb_image& image, const camera_nuisance& nuisance, unsigned camera);

} // namespace avs
