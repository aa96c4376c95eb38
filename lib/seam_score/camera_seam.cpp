#include "seam_score/camera_seam.h"

#include "input_error/input_error.h"

#include <limits>

namespace avs {

bool covers(const lut_word& sample, int width, int height, double margin)
{
    return sample.weight > 0 && sample.x >= margin && sample.x <= width - margin && sample.y >= margin &&
           sample.y <= height - margin;
}

camera_seam::camera_seam(unsigned camera, const std::vector<lut_words>& rig_luts,
                         const std::vector<std::vector<plane>>& band_images, const seam_geometry& geometry)
    : camera_(camera), bands_(band_images.empty() ? 0 : band_images.front().size()),
      own_bands_(band_images.at(camera)), margin_(geometry.margin), centres_(geometry.centres)
{
    if (rig_luts.size() != band_images.size() || bands_ == 0 || geometry.stride < 1) {
        throw input_error("seam score: one LUT and at least one band image per camera are needed");
    }
    const int width = own_bands_.front().width;
    const int height = own_bands_.front().height;
    const lut_face_span span = lut_face_span_of(geometry.accuracy);
    for (int face = 0; face < lut_face_count; ++face) {
        for (int t = span.first; t < span.last; t += geometry.stride) {
            for (int m = span.first; m < span.last; m += geometry.stride) {
                const std::size_t word = lut_word_index(face, t, m);
                const auto first_pair = static_cast<uint32_t>(pair_values_.size() / bands_);
                for (std::size_t other = 0; other < rig_luts.size(); ++other) {
                    if (other == camera) {
                        continue;
                    }
                    const lut_word sample = decode_lut_word(rig_luts[other][word]);
                    if (!covers(sample, width, height, margin_)) {
                        continue;
                    }
                    for (const plane& image : band_images[other]) {
                        pair_values_.push_back(sample_bilinear(image, sample.x, sample.y, centres_));
                    }
                }
                if (pair_values_.size() / bands_ > first_pair) {
                    samples_.push_back({static_cast<uint32_t>(word), first_pair});
                }
            }
        }
    }
    samples_.push_back({0, static_cast<uint32_t>(pair_values_.size() / bands_)});
}

seam_scores camera_seam::score(const lut_words& lut) const
{
    const int width = own_bands_.front().width;
    const int height = own_bands_.front().height;
    std::vector<double> sums(bands_, 0.0);
    std::vector<float> own(bands_);
    std::int64_t pairs = 0;
    for (std::size_t s = 0; s + 1 < samples_.size(); ++s) {
        const lut_word sample = decode_lut_word(lut[samples_[s].word]);
        if (!covers(sample, width, height, margin_)) {
            continue;
        }
        for (std::size_t b = 0; b < bands_; ++b) {
            own[b] = sample_bilinear(own_bands_[b], sample.x, sample.y, centres_);
        }
        for (uint32_t pair = samples_[s].first_pair; pair < samples_[s + 1].first_pair; ++pair) {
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
        result.per_band.push_back(pairs > 0 ? sum / static_cast<double>(pairs)
                                            : std::numeric_limits<double>::infinity());
    }
    return result;
}

} // namespace avs
