// Camera N's seam score: how well its image agrees with the cameras it
// overlaps, for any LUT of it, in several bands at once.
//
// Samples are the LUT grid samples of the cube faces, each direction counted
// once (on the face that owns it, lut_face_owns_sample), every stride-th
// along both grid axes. A camera covers a sample where its LUT weight there is above 0 and its LUT position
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
#include "seam_score/band_stack.h"

#include <cstdint>
#include <vector>

namespace avs {

struct seam_geometry {
    ot_avs_lut_accuracy accuracy = AVS_LUT_ACCURACY_HIGH;
    int stride = 1;
    double margin = 0.0;
    pixel_centres centres; // the rig's model's, named from the rig type
    // The bands scored, by index into each camera's band images (all when
    // empty); band b of the scores is band bands[b].
    std::vector<std::size_t> bands;
};

struct seam_scores {
    std::vector<double> per_band; // infinite when nothing is shared
    std::int64_t pairs = 0;
};

class camera_seam {
public:
    // band_images[c][b]: camera c's image in band b, all of one size; every
    // camera has the same number of bands. rig_luts[c] is camera c's LUT.
    // Camera N's band images of the bands scored are copied into a
    // band_stack.
    camera_seam(unsigned camera, const std::vector<lut_words>& rig_luts,
                const std::vector<std::vector<plane>>& band_images, const seam_geometry& geometry);

    unsigned camera() const { return camera_; }
    std::size_t bands() const { return bands_; }

    // Positions among camera N's LUT words of the samples it may share: the
    // only words a score reads, in the order score_words takes them.
    const std::vector<uint32_t>& word_positions() const { return positions_; }

    // Scores of camera N with this LUT.
    seam_scores score(const lut_words& lut) const;

    // Scores of camera N with a LUT of which only the words at
    // word_positions() are given, in that order.
    seam_scores score_words(const uint64_t* words) const;

    // How many other cameras cover sample i (of word_positions()), each a
    // pair of the score.
    uint32_t pairs_at(std::size_t i) const { return first_pair_[i + 1] - first_pair_[i]; }

    // The score of one band near a LUT, to first order in camera N's sample
    // positions: per sample the LUT covers, its pairs, the sum of its pairs'
    // differences (camera N's value less the other camera's) and the gradient
    // of camera N's band there (central differences half a pixel either way),
    // so that moving the sample by d changes each difference by gradient . d.
    struct linear_sample {
        uint32_t sample; // index into word_positions()
        uint32_t pairs;
        double difference_sum;
        double gradient_x;
        double gradient_y;
    };
    std::vector<linear_sample> linearise(const uint64_t* words, std::size_t band) const;

    // Whether camera N covers sample i with this word, as the score reads it.
    bool covers_sample(uint64_t word) const;

    // One band's score of camera N with this LUT split by the other camera:
    // entry k holds the pairs with camera k and the mean of their squared
    // differences (infinite without pairs; camera N's own entry has none).
    std::vector<seam_scores> scores_by_camera(const lut_words& lut, std::size_t band) const;

private:
    unsigned camera_;
    band_stack own_bands_;
    std::size_t bands_ = 0;
    double margin_;
    std::vector<uint32_t> positions_;   // camera N's word of each shared sample
    std::vector<uint32_t> first_pair_;  // sample i's pairs: [first_pair_[i], first_pair_[i + 1])
    std::vector<float> pair_values_;    // bands_ values per pair: the other camera's
    std::vector<uint8_t> pair_camera_;  // the other camera of each pair
    std::size_t cameras_;
};

// True when a LUT sample reads as covered by a camera of a width x height
// image with the margin.
bool covers(const lut_word& sample, int width, int height, double margin);

} // namespace avs
