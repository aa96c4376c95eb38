// The LUT, image and seam-score types the searches work with, named in the
// search's own namespace.
#pragma once

#include "image/image.h"
#include "lut_file/lut_words.h"
#include "seam_score/band_pass.h"
#include "seam_score/camera_seam.h"

namespace autotune {

using avs::band;
using avs::camera_seam;
using avs::decode_lut_word;
using avs::lut_word;
using avs::lut_words;
using avs::plane;
using avs::seam_geometry;
using avs::seam_scores;

} // namespace autotune
