// The seam score's bands per camera, for rigs whose lenses differ.
//
// The search bands are blur scales in pixels, in proportion to the image
// width (search_bands): right for cameras of one kind of lens, which show a
// seam's structure at the same pixel scale. A rig that mixes lenses (a
// pinhole among fisheyes) resolves its seams at other pixels per degree in
// each camera, and one band then holds one camera's structure at another
// scale than its neighbour's: the cameras' band-pass images no longer agree
// at the right values. So each camera's pixels per degree at its seams are
// measured from its LUT (the model's own places of the shared samples and of
// their grid neighbours), and when they differ by more than the factor
// between two neighbouring blur scales (within that, every camera's bands
// still match their neighbours' nearest band) each camera's bands are scaled
// by its pixels per degree over the rig's median.
#pragma once

#include "autotune_search/search_types.h"

#include <vector>

namespace autotune {

// Camera c's median pixels per degree over the samples it shares with
// another camera (every fourth grid sample along both axes), from the rig's
// LUTs of width x height cameras; 0 for a camera that shares none.
std::vector<double> seam_pixels_per_degree(const std::vector<lut_words>& luts, int width, int height,
                                           ot_avs_lut_accuracy accuracy);

// The factor each camera's bands are scaled by: 1 for every camera when the
// pixels per degree differ by at most sqrt(2) (or a camera shares nothing),
// else each camera's over the rig's median.
std::vector<double> lens_band_scales(const std::vector<double>& pixels_per_degree);

} // namespace autotune
