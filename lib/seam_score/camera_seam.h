// Camera N's seam score: how well its image agrees with the cameras it
// overlaps, for any LUT of it, in several bands at once.
//
// Samples are the LUT grid samples inside their own cube face (each
// direction counted once), every stride-th along both grid axes. A camera
// covers a sample where its LUT weight there is above 0 and its LUT position
// lies at least margin pixels inside its image (band-pass values near the
// border are made of repeated edge pixels). For every sample covered by
// camera N and by another camera k, the pair contributes, per band, the
// squared difference between camera N's and camera k's band-pass values at
// their LUT positions (bilinear, in the pixel-centre convention of the rig's
// model). The score of a band is the sum over all pairs divided by their
// number: the mean squared difference, so overlaps of different size compare
// alike.
//
// The other cameras' LUTs never change during a search: their values are
// taken once, and a trial only reads camera N's LUT words at the samples
// some other camera covers.
#pragma once

#include "lut_file/lut_words.h"
#include "seam_score/band_pass.h"

#include <cstdint>
#include <vector>

namespace avs {

struct seam_geometry {
    ot_avs_lut_accuracy accuracy = AVS_LUT_ACCURACY_HIGH;
    int stride = 1;
    double margin = 0.0;
    pixel_centres centres; // the rig's model's, named from the rig type
};

struct seam_scores {
    std::vector<double> per_band; // infinite when nothing is shared
    std::int64_t pairs = 0;
};

class camera_seam {
public:
    // band_images[c][b]: camera c's image in band b, all of one size; every
    // camera has the same number of bands. rig_luts[c] is camera c's LUT.
    // Camera N's band images are read by every score and must outlive it.
    camera_seam(unsigned camera, const std::vector<lut_words>& rig_luts,
                const std::vector<std::vector<plane>>& band_images, const seam_geometry& geometry);

    unsigned camera() const { return camera_; }
    std::size_t bands() const { return bands_; }

    // Scores of camera N with this LUT.
    seam_scores score(const lut_words& lut) const;

private:
    struct shared_sample {
        uint32_t word;       // index of camera N's word
        uint32_t first_pair; // its pairs: [first_pair, next sample's first_pair)
    };

    unsigned camera_;
    std::size_t bands_;
    const std::vector<plane>& own_bands_;
    double margin_;
    pixel_centres centres_;
    std::vector<shared_sample> samples_; // with one final entry closing the last range
    std::vector<float> pair_values_;     // bands_ values per pair: the other camera's
};

// True when a LUT sample reads as covered by a camera of a width x height
// image with the margin.
bool covers(const lut_word& sample, int width, int height, double margin);

} // namespace avs
