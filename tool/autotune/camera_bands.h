// The rig's captured images as the seam score reads them: each camera image
// turned into luminance, then into the band-pass images of the search bands,
// each scaled to unit contrast (see band_pass.h).
#pragma once

#include "band_pass.h"
#include "image.h"

#include <string>
#include <vector>

namespace autotune {

// Rec. 601 luminance of an 8-bit RGB picture.
plane luminance(const avs_preview::rgb_image& image);

// Reads camera 0 .. cameras-1 from the pattern (PNG or JPEG). Throws
// autotune_error naming the file when one cannot be read or is not
// width x height pixels.
std::vector<avs_preview::rgb_image> read_camera_images(const std::string& pattern, unsigned cameras, int width,
                                                       int height);

// band_images[c][b] of camera c in band b, the cameras on several threads.
std::vector<std::vector<plane>> camera_band_images(const std::vector<avs_preview::rgb_image>& images,
                                                   const std::vector<band>& bands, int margin, unsigned threads);

} // namespace autotune
