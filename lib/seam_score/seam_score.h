// Seam score: how well the cameras of a rig agree where their LUTs overlap.
//
// Samples are the LUT grid samples of the faces' spans (lut_face_span_of's
// first to last on both axes), a face's border samples counted on the one
// face that owns them (lut_face_owns_sample), so each direction of the cube
// counts once. A camera covers a sample where its weight there is
// above 0; its colour there is its image sampled bilinearly at the sample's
// LUT position. For every pair of cameras that both cover some samples the
// score holds the number of such samples and the mean, over them, of the
// absolute colour difference averaged over the three channels (0..255 for
// 8-bit pictures). Per camera, the same mean over all samples it shares with
// any other camera (a sample shared with two others counts twice).
//
// Deterministic whatever the number of threads: partial sums are kept per
// fixed block of samples and added in block order.
#pragma once

#include "image/image.h"
#include "lut_file/camera_lut.h"
#include "ot_avs_lut_generate.h"

#include <cstdint>
#include <vector>

namespace avs {

struct pair_score {
    int camera_a;
    int camera_b;
    std::int64_t samples;
    double mean_difference;
};

struct camera_score {
    int camera;
    std::int64_t samples;   // 0: the camera overlaps no other
    double mean_difference; // 0 when samples is 0
};

struct seam_report {
    std::vector<pair_score> pairs;     // pairs with samples > 0, in order (a, b), a < b
    std::vector<camera_score> cameras; // every camera
};

// For repeated scoring while one camera's LUT changes: the images are kept,
// and each camera's samples are taken once per LUT it is given.
//
// The pictures compared may be the camera images themselves or any pictures
// derived from them (filtered, or reduced in size: taking the samples from
// pictures a quarter of the size is several times faster). LUT positions,
// in camera pixels, are scaled to each picture's size; which samples lie in
// the image is decided in camera pixels. Pictures are read in the
// pixel-centre convention of the rig's model (image.h), named by the caller.
class seam_scorer {
public:
    // Pictures of the camera images' own size.
    seam_scorer(std::vector<float_image> pictures, ot_avs_lut_accuracy accuracy, pixel_centres centres,
                unsigned threads = 0);
    // Pictures of any size, standing for camera images of camera_width x
    // camera_height pixels.
    seam_scorer(std::vector<float_image> pictures, int camera_width, int camera_height, ot_avs_lut_accuracy accuracy,
                pixel_centres centres, unsigned threads = 0);

    int cameras() const { return static_cast<int>(images_.size()); }

    // Takes camera's colours at the LUT's samples; every camera needs one
    // before score(). Throws input_error for a camera outside the rig.
    void set_lut(int camera, const camera_lut& lut);

    seam_report score() const;

private:
    struct sized_pictures {
        std::vector<float_image> pictures;
        int width;
        int height;
    };
    static sized_pictures with_own_size(std::vector<float_image> pictures);
    seam_scorer(sized_pictures pictures, ot_avs_lut_accuracy accuracy, pixel_centres centres, unsigned threads);

    struct camera_samples {
        std::vector<std::uint8_t> covered;
        std::vector<float> colour; // 3 per sample
    };

    std::vector<float_image> images_;
    int camera_width_;
    int camera_height_;
    pixel_centres centres_;
    unsigned threads_;
    std::vector<std::int32_t> sample_index_; // LUT sample of each scored sample
    std::vector<camera_samples> samples_;
    std::vector<bool> has_lut_;
};

// One-off score of a rig (LUT i belongs to image i).
seam_report score_seams(const std::vector<camera_lut>& luts, const std::vector<rgb_image>& images,
                        ot_avs_lut_accuracy accuracy, pixel_centres centres, unsigned threads = 0);

} // namespace avs
