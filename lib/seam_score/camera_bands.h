// A rig's camera images as the band-pass seam score reads them: each camera
// image turned into luminance, then into the band-pass images of the search
// bands, each scaled to unit contrast (see band_pass.h).
#pragma once

#include "image/image.h"
#include "seam_score/band_pass.h"

#include <vector>

namespace avs {

// band_images[c][b] of camera c in band b, the cameras on several threads.
// camera_scales[c], when given, scales both blur scales of camera c's bands
// (a rig of mixed lenses, see the tuner's lens scales).
std::vector<std::vector<plane>> camera_band_images(const std::vector<rgb_image>& images,
                                                   const std::vector<band>& bands, int margin, unsigned threads,
                                                   const std::vector<double>& camera_scales = {});

} // namespace avs
