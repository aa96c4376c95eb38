/*
 * Measures how well one camera's band values agree with those of its neighbours under changing
 * LUTs of that camera. The constructor does the costly work once: it lists the grid samples that
 * other cameras cover, sorts them for memory order and stores the neighbours' values. The scoring
 * methods then walk that list, decode the trial's word for each sample, read the camera's own
 * bands there and compare them with the stored pairs. positions_, first_pair_, pair_values_ and
 * pair_camera_ are parallel tables that must stay in step, and none of the scoring methods changes
 * them.
 */
#include "seam_score/camera_seam.h"

#include "input_error/input_error.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace avs {

namespace {

// Runs inside the member initialiser, so the checks come before band_stack reads the first
// picture. A stride below 1 is refused because the grid loops would not advance.
const std::vector<plane>& own_band_images(unsigned camera, const std::vector<lut_words>& rig_luts,
                                          const std::vector<std::vector<plane>>& band_images,
                                          const seam_geometry& geometry)
{
    if (rig_luts.size() != band_images.size() || camera >= band_images.size() || band_images[camera].empty() ||
        geometry.stride < 1) {
        throw input_error("seam score: one LUT and at least one band image per camera are needed");
    }
    return band_images[camera];
}

} // namespace

// Both limits are inclusive: with width 100 and margin 2, x may run from 2 to 98.
bool covers(const lut_word& sample, int width, int height, double margin)
{
    return sample.weight > 0 && sample.x >= margin && sample.x <= width - margin && sample.y >= margin &&
           sample.y <= height - margin;
}

camera_seam::camera_seam(unsigned camera, const std::vector<lut_words>& rig_luts,
                         const std::vector<std::vector<plane>>& band_images, const seam_geometry& geometry)
    : camera_(camera),
      own_bands_(own_band_images(camera, rig_luts, band_images, geometry), geometry.bands, geometry.centres),
      margin_(geometry.margin), cameras_(rig_luts.size())
{
    bands_ = own_bands_.bands();
    const int width = own_bands_.width();
    const int height = own_bands_.height();
    const lut_face_span span = lut_face_span_of(geometry.accuracy);
    for (int face = 0; face < lut_face_count; ++face) {
        for (int t = span.first; t <= span.last; t += geometry.stride) {
            for (int m = span.first; m <= span.last; m += geometry.stride) {
                // Samples on shared face edges appear on several faces; keeping the owner's alone
                // stops them from counting twice.
                if (lut_face_owns_sample(geometry.accuracy, face, t, m)) {
                    positions_.push_back(static_cast<uint32_t>(lut_word_index(face, t, m)));
                }
            }
        }
    }
    // In the order of camera N's own image rows, as its LUT in the rig places
    // them: trials move the positions a little, and the reads of its bands
    // then run through memory nearly in order instead of jumping about.
    const lut_words& own = rig_luts[camera];
    const auto row_order = [&own](uint32_t a, uint32_t b) {
        const lut_word first_sample = decode_lut_word(own[a]);
        const lut_word second_sample = decode_lut_word(own[b]);
        // Whole rows first, then x: positions (10, 5.9) and (200, 5.1) both belong to row 5 and
        // are ordered by x.
        const auto key = [](const lut_word& s) { return std::pair{std::floor(s.y), s.x}; };
        return key(first_sample) < key(second_sample);
    };
    std::stable_sort(positions_.begin(), positions_.end(), row_order);
    std::vector<uint32_t> shared;
    for (const uint32_t word : positions_) {
        const auto first_pair = static_cast<uint32_t>(pair_values_.size() / bands_);
        // Only the other cameras are tested here. Whether camera N covers the sample depends on
        // the trial's LUT, so each scoring call decides that anew.
        for (std::size_t other = 0; other < rig_luts.size(); ++other) {
            if (other == camera) {
                continue;
            }
            const lut_word sample = decode_lut_word(rig_luts[other][word]);
            if (!covers(sample, width, height, margin_)) {
                continue;
            }
            for (std::size_t b = 0; b < bands_; ++b) {
                // Picks bands by the same rule as band_stack, so that index b means the same band
                // on both sides of a difference.
                const plane& image = band_images[other].at(geometry.bands.empty() ? b : geometry.bands[b]);
                pair_values_.push_back(sample_bilinear(image, sample.x, sample.y, geometry.centres));
            }
            // The camera index is kept in one byte, which limits a rig to 256 cameras.
            pair_camera_.push_back(static_cast<uint8_t>(other));
        }
        // Samples no other camera covers can never form a pair and are dropped, so trials do not
        // need to supply their words.
        if (pair_values_.size() / bands_ > first_pair) {
            shared.push_back(word);
            first_pair_.push_back(first_pair);
        }
    }
    positions_ = std::move(shared);
    // A closing entry gives the last sample an end as well: samples with 2 and 1 pairs yield 0, 2,
    // 3.
    first_pair_.push_back(static_cast<uint32_t>(pair_values_.size() / bands_));
}

// lut is a full LUT indexed by word position; the words are gathered in list order and handed to
// score_words.
seam_scores camera_seam::score(const lut_words& lut) const
{
    std::vector<uint64_t> words;
    words.reserve(positions_.size());
    for (const uint32_t position : positions_) {
        words.push_back(lut[position]);
    }
    return score_words(words.data());
}

seam_scores camera_seam::score_words(const uint64_t* words) const
{
    const int width = own_bands_.width();
    const int height = own_bands_.height();
    std::vector<double> sums(bands_, 0.0);
    std::vector<float> own(bands_);
    std::int64_t pairs = 0;
    constexpr std::size_t lookahead = 12;
    for (std::size_t s = 0; s < positions_.size(); ++s) {
        // The memory for a later sample is requested while this one is worked on; the check keeps
        // the read within words, which holds one entry per position.
        if (s + lookahead < positions_.size()) {
            const lut_word ahead = decode_lut_word(words[s + lookahead]);
            own_bands_.prefetch(ahead.x, ahead.y);
        }
        const lut_word sample = decode_lut_word(words[s]);
        // A trial can move samples out of the image, so the number of pairs differs between trials
        // and the sums are divided by the pairs actually met.
        if (!covers(sample, width, height, margin_)) {
            continue;
        }
        own_bands_.sample(sample.x, sample.y, own.data());
        for (uint32_t pair = first_pair_[s]; pair < first_pair_[s + 1]; ++pair) {
            const float* values = &pair_values_[static_cast<std::size_t>(pair) * bands_];
            for (std::size_t b = 0; b < bands_; ++b) {
                const double difference = static_cast<double>(own[b]) - values[b];
                sums[b] += difference * difference;
            }
            ++pairs;
        }
    }
    seam_scores result;
    result.pairs = pairs;
    for (const double sum : sums) {
        // Infinity keeps a LUT that shares nothing from looking like a perfect match to a search
        // for the lowest score.
        result.per_band.push_back(pairs > 0 ? sum / static_cast<double>(pairs)
                                            : std::numeric_limits<double>::infinity());
    }
    return result;
}

bool camera_seam::covers_sample(uint64_t word) const
{
    return covers(decode_lut_word(word), own_bands_.width(), own_bands_.height(), margin_);
}

// Moving a sample by d changes its sum of squares by 2 * (gradient . d) * difference_sum + pairs *
// (gradient . d)^2 to this order, so these few numbers stand in for all its pairs.
std::vector<camera_seam::linear_sample> camera_seam::linearise(const uint64_t* words, std::size_t band) const
{
    std::vector<linear_sample> linear;
    std::vector<float> own(bands_);
    std::vector<float> before(bands_);
    std::vector<float> after(bands_);
    for (std::size_t s = 0; s < positions_.size(); ++s) {
        const lut_word sample = decode_lut_word(words[s]);
        if (!covers(sample, own_bands_.width(), own_bands_.height(), margin_)) {
            continue;
        }
        // The index s is stored because uncovered samples are skipped, so an entry's place in the
        // result does not identify its sample.
        linear_sample entry{static_cast<uint32_t>(s), pairs_at(s), 0.0, 0.0, 0.0};
        own_bands_.sample(sample.x, sample.y, own.data());
        for (uint32_t pair = first_pair_[s]; pair < first_pair_[s + 1]; ++pair) {
            // Signed differences may cancel: 0.3 and -0.1 add up to 0.2.
            entry.difference_sum += static_cast<double>(own[band]) - pair_values_[pair * bands_ + band];
        }
        own_bands_.sample(sample.x - 0.5, sample.y, before.data());
        own_bands_.sample(sample.x + 0.5, sample.y, after.data());
        // The two reads are exactly one pixel apart, so their difference is already the slope per
        // pixel and needs no division.
        entry.gradient_x = static_cast<double>(after[band]) - before[band];
        own_bands_.sample(sample.x, sample.y - 0.5, before.data());
        own_bands_.sample(sample.x, sample.y + 0.5, after.data());
        entry.gradient_y = static_cast<double>(after[band]) - before[band];
        linear.push_back(entry);
    }
    return linear;
}

std::vector<seam_scores> camera_seam::scores_by_camera(const lut_words& lut, std::size_t band) const
{
    std::vector<double> sums(cameras_, 0.0);
    std::vector<std::int64_t> pairs(cameras_, 0);
    std::vector<float> own(bands_);
    for (std::size_t s = 0; s < positions_.size(); ++s) {
        const lut_word sample = decode_lut_word(lut[positions_[s]]);
        if (!covers(sample, own_bands_.width(), own_bands_.height(), margin_)) {
            continue;
        }
        own_bands_.sample(sample.x, sample.y, own.data());
        for (uint32_t pair = first_pair_[s]; pair < first_pair_[s + 1]; ++pair) {
            const double difference = static_cast<double>(own[band]) - pair_values_[pair * bands_ + band];
            // pair_camera_ says which neighbour the pair came from. Camera N never occurs in it,
            // so its own entry ends with no pairs and an infinite score.
            sums[pair_camera_[pair]] += difference * difference;
            ++pairs[pair_camera_[pair]];
        }
    }
    std::vector<seam_scores> result(cameras_);
    for (std::size_t k = 0; k < cameras_; ++k) {
        result[k].pairs = pairs[k];
        result[k].per_band = {pairs[k] > 0 ? sums[k] / static_cast<double>(pairs[k])
                                           : std::numeric_limits<double>::infinity()};
    }
    return result;
}

} // namespace avs
