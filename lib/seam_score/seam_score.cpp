/*
 * Compares plain colours between the cameras of a rig wherever their LUTs cover the same
 * direction. The constructor fixes one list of grid samples for all cameras, set_lut stores a
 * camera's coverage and colours along that list, and score compares the stored entries pair by
 * pair. score needs a LUT for every camera first; after that, replacing one camera's LUT means
 * resampling that camera alone. score_seams runs the whole sequence once for a complete rig.
 */
#include "seam_score/seam_score.h"

#include "image/parallel_for.h"
#include "input_error/input_error.h"

#include <cmath>
#include <string>

namespace avs {
namespace {

constexpr int max_cameras = 8;
// Blocks have a fixed size whatever the number of threads, so the floating-point sums are formed
// in the same order and the result does not depend on threads.
constexpr std::size_t block_size = 4096;

// Indexed [a][b] with a below b; the other half stays zero.
struct pair_sums {
    double difference[max_cameras][max_cameras] = {};
    std::int64_t samples[max_cameras][max_cameras] = {};
};

} // namespace

seam_scorer::seam_scorer(std::vector<float_image> pictures, ot_avs_lut_accuracy accuracy, pixel_centres centres,
                         unsigned threads)
    : seam_scorer(with_own_size(std::move(pictures)), accuracy, centres, threads)
{
}

seam_scorer::seam_scorer(sized_pictures pictures, ot_avs_lut_accuracy accuracy, pixel_centres centres,
                         unsigned threads)
    : seam_scorer(std::move(pictures.pictures), pictures.width, pictures.height, accuracy, centres, threads)
{
}

// Reads the size before the vector is moved. Passing both the moved vector and its first picture's
// size in one constructor call would leave their order open, and the size might be read from an
// emptied vector. No pictures give 0 x 0, which the main constructor rejects.
seam_scorer::sized_pictures seam_scorer::with_own_size(std::vector<float_image> pictures)
{
    const int width = pictures.empty() ? 0 : pictures[0].width;
    const int height = pictures.empty() ? 0 : pictures[0].height;
    return {std::move(pictures), width, height};
}

// Pictures may be smaller or larger than the camera images the LUT positions refer to;
// camera_width and camera_height give the size those positions are measured in.
seam_scorer::seam_scorer(std::vector<float_image> pictures, int camera_width, int camera_height,
                         ot_avs_lut_accuracy accuracy, pixel_centres centres, unsigned threads)
    : images_(std::move(pictures)), camera_width_(camera_width), camera_height_(camera_height), centres_(centres),
      threads_(threads), samples_(images_.size()), has_lut_(images_.size(), false)
{
    // Must come before the loop below, which reads picture 0, and keeps camera indices within the
    // fixed tables of pair_sums.
    if (images_.empty() || images_.size() > max_cameras) {
        throw input_error("a rig has 1 to 8 cameras, got " + std::to_string(images_.size()) + " images");
    }
    if (camera_width < 1 || camera_height < 1) {
        throw input_error("camera images of " + std::to_string(camera_width) + "x" + std::to_string(camera_height) +
                            " pixels");
    }
    for (std::size_t camera = 0; camera < images_.size(); ++camera) {
        const float_image& image = images_[camera];
        if (image.width != images_[0].width || image.height != images_[0].height || image.width < 1 ||
            image.height < 1) {
            throw input_error("camera image " + std::to_string(camera) + " is " + std::to_string(image.width) +
                                "x" + std::to_string(image.height) + ", camera 0's is " +
                                std::to_string(images_[0].width) + "x" + std::to_string(images_[0].height));
        }
    }
    const lut_face_span span = lut_face_span_of(accuracy);
    for (int face = 0; face < lut_face_count; ++face) {
        for (int t = span.first; t <= span.last; ++t) {
            for (int m = span.first; m <= span.last; ++m) {
                if (lut_face_owns_sample(accuracy, face, t, m)) {
                    // A position i in this list means the same direction for every camera, which
                    // is what lets score compare entry i of two cameras directly.
                    sample_index_.push_back(static_cast<std::int32_t>(lut_sample_index(face, t, m)));
                }
            }
        }
    }
}

void seam_scorer::set_lut(int camera, const camera_lut& lut)
{
    if (camera < 0 || camera >= cameras()) {
        throw input_error("camera " + std::to_string(camera) + " is not in the rig (" +
                            std::to_string(cameras()) + " cameras)");
    }
    const float_image& image = images_[static_cast<std::size_t>(camera)];
    // Factors from camera pixels to picture pixels: a 1344-pixel-wide picture of a 2688-pixel-wide
    // camera gives 0.5.
    const double scale_x = static_cast<double>(image.width) / camera_width_;
    const double scale_y = static_cast<double>(image.height) / camera_height_;
    camera_samples& taken = samples_[static_cast<std::size_t>(camera)];
    const std::size_t count = sample_index_.size();
    // Clears what an earlier LUT of this camera left; samples the new one does not cover are
    // skipped below and would otherwise keep their old coverage.
    taken.covered.assign(count, 0);
    taken.colour.assign(count * 3, 0.0f);
    parallel_for(count, threads_, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            // Neighbouring samples rarely share picture rows: ask for the rows
            // of a sample a little ahead while this one is taken.
            constexpr std::size_t lookahead = 16;
            // Looks ahead only within this thread's own range.
            if (i + lookahead < last) {
                const auto ahead = static_cast<std::size_t>(sample_index_[i + lookahead]);
                const auto ahead_x = static_cast<int>(lut.x(ahead) * scale_x);
                const auto ahead_y = static_cast<int>(lut.y(ahead) * scale_y);
                // The position has not been checked for coverage yet, so it may lie outside the
                // picture; the row below is requested too, hence the + 1.
                if (ahead_x >= 0 && ahead_y >= 0 && ahead_x < image.width && ahead_y + 1 < image.height) {
                    __builtin_prefetch(image.pixel(ahead_x, ahead_y));
                    __builtin_prefetch(image.pixel(ahead_x, ahead_y + 1));
                }
            }
            const auto sample = static_cast<std::size_t>(sample_index_[i]);
            const double x = lut.x(sample);
            const double y = lut.y(sample);
            // Coverage is decided in camera pixels, before scaling, so it does not change with the
            // size of the pictures.
            if (lut.weight(sample) <= 0 || !inside_image(x, y, camera_width_, camera_height_)) {
                continue;
            }
            taken.covered[i] = 1;
            // Positions are converted with the pixel-centre convention in mind, as a plain
            // multiplication does not suit every convention.
            const colour value = sample_bilinear(image, scaled_position(x, scale_x, centres_),
                                                 scaled_position(y, scale_y, centres_), centres_);
            for (int c = 0; c < 3; ++c) {
                taken.colour[i * 3 + c] = value[c];
            }
        }
    });
    has_lut_[static_cast<std::size_t>(camera)] = true;
}

seam_report seam_scorer::score() const
{
    const int count = cameras();
    // A camera without a LUT has no stored samples, and reading its coverage below would run past
    // the end.
    for (int camera = 0; camera < count; ++camera) {
        if (!has_lut_[static_cast<std::size_t>(camera)]) {
            throw input_error("no LUT given for camera " + std::to_string(camera));
        }
    }
    const std::size_t samples = sample_index_.size();
    // Rounds up: 10000 samples make 3 blocks, the last with 1808 samples.
    const std::size_t blocks = (samples + block_size - 1) / block_size;
    std::vector<pair_sums> block_sums(blocks);
    parallel_for(blocks, threads_, [&](std::size_t first_block, std::size_t last_block) {
        for (std::size_t block = first_block; block < last_block; ++block) {
            pair_sums& sums = block_sums[block];
            const std::size_t end = std::min(samples, (block + 1) * block_size);
            for (std::size_t i = block * block_size; i < end; ++i) {
                for (int a = 0; a < count; ++a) {
                    const camera_samples& first = samples_[static_cast<std::size_t>(a)];
                    if (!first.covered[i]) {
                        continue;
                    }
                    // Starting at a + 1 takes each pair once and leaves out a camera paired with
                    // itself. A sample seen by three cameras counts for three pairs.
                    for (int b = a + 1; b < count; ++b) {
                        const camera_samples& second = samples_[static_cast<std::size_t>(b)];
                        if (!second.covered[i]) {
                            continue;
                        }
                        double difference = 0.0;
                        for (int c = 0; c < 3; ++c) {
                            difference += std::abs(first.colour[i * 3 + c] - second.colour[i * 3 + c]);
                        }
                        // The mean over the channels: differences of 0.1, 0.2 and 0.3 count as
                        // 0.2.
                        sums.difference[a][b] += difference / 3.0;
                        ++sums.samples[a][b];
                    }
                }
            }
        }
    });
    pair_sums total;
    // Runs on one thread and in block order, after all blocks are complete.
    for (const pair_sums& sums : block_sums) {
        for (int a = 0; a < count; ++a) {
            for (int b = a + 1; b < count; ++b) {
                total.difference[a][b] += sums.difference[a][b];
                total.samples[a][b] += sums.samples[a][b];
            }
        }
    }
    seam_report report;
    std::vector<double> camera_difference(static_cast<std::size_t>(count), 0.0);
    std::vector<std::int64_t> camera_samples_count(static_cast<std::size_t>(count), 0);
    for (int a = 0; a < count; ++a) {
        for (int b = a + 1; b < count; ++b) {
            const std::int64_t shared = total.samples[a][b];
            // Pairs without a shared sample are left out of the report, which also avoids a
            // division by zero.
            if (shared == 0) {
                continue;
            }
            report.pairs.push_back({a, b, shared, total.difference[a][b] / static_cast<double>(shared)});
            for (int camera : {a, b}) {
                // Adds the sums rather than the pair means, so larger overlaps weigh more: 100
                // samples at 0.1 and 300 at 0.3 give a camera 100 / 400 = 0.25.
                camera_difference[static_cast<std::size_t>(camera)] += total.difference[a][b];
                camera_samples_count[static_cast<std::size_t>(camera)] += shared;
            }
        }
    }
    for (int camera = 0; camera < count; ++camera) {
        const std::int64_t shared = camera_samples_count[static_cast<std::size_t>(camera)];
        // Every camera gets an entry, even one that overlaps nothing; its 0.0 then means no data,
        // as its sample count of 0 shows.
        report.cameras.push_back(
            {camera, shared,
             shared > 0 ? camera_difference[static_cast<std::size_t>(camera)] / static_cast<double>(shared) : 0.0});
    }
    return report;
}

seam_report score_seams(const std::vector<camera_lut>& luts, const std::vector<rgb_image>& images,
                        ot_avs_lut_accuracy accuracy, pixel_centres centres, unsigned threads)
{
    if (luts.size() != images.size()) {
        throw input_error("the rig has " + std::to_string(luts.size()) + " LUTs but " +
                            std::to_string(images.size()) + " camera images");
    }
    std::vector<float_image> planes;
    planes.reserve(images.size());
    for (const rgb_image& image : images) {
        planes.emplace_back(image);
    }
    // This constructor takes the camera size from the pictures themselves, so LUT positions are
    // used at a scale of 1.
    seam_scorer scorer(std::move(planes), accuracy, centres, threads);
    for (std::size_t camera = 0; camera < luts.size(); ++camera) {
        scorer.set_lut(static_cast<int>(camera), luts[camera]);
    }
    return scorer.score();
}

} // namespace avs
