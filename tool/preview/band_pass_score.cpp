/*
 * Computes one seam score per camera from band-pass-filtered luminance and the raw LUT words, and
 * prints the scores as a table or as JSON. band_pass_scores reads each camera's LUT file as
 * undecoded words, reduces each image to one filtered, contrast-normalised plane in parallel, then
 * scores the cameras one after another against the complete set of LUTs and planes. A camera whose
 * seam yields no pairs gets score 0, which printing turns into null or a dash, so pairs must be
 * looked at before the score is used.
 */
#include "band_pass_score.h"

#include "band_pass.h"
#include "camera_seam.h"
#include "lut_file.h"
#include "parallel_for.h"
#include "preview_error.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iomanip>

namespace avs_preview {
namespace {

constexpr std::size_t narrowest_band = 0;
// Image width at which the filter and margin sizes in band_pass_scores apply unscaled; other
// widths scale them in proportion, down to fixed minimums.
constexpr int reference_width = 2688;

autotune::lut_words read_words(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // The extra byte makes a file of exactly the right size run into end of file, so eof and the
    // byte count together reject shorter and longer files alike. A file that could not be opened
    // never sets eof and ends in the same error.
    std::vector<std::uint8_t> bytes(lut_byte_count + 1);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file.eof() || static_cast<std::size_t>(file.gcount()) != lut_byte_count) {
        throw preview_error("LUT file " + path + " must hold exactly " + std::to_string(lut_byte_count) + " bytes");
    }
    autotune::lut_words words(autotune::lut_word_count);
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::uint64_t word = 0;
        // The file stores the lowest byte first, so the word is built from byte 7 down to byte 0,
        // whatever the host's byte order.
        for (int b = 7; b >= 0; --b) {
            word = (word << 8) | bytes[i * 8 + static_cast<std::size_t>(b)];
        }
        words[i] = word;
    }
    return words;
}

autotune::plane luminance(const rgb_image& image)
{
    autotune::plane result(image.width, image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.pixel(x, y);
            // Rec. 601 luma weights; they sum to 1, so the plane keeps the 0..255 range of the
            // bytes.
            result.at(x, y) = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
        }
    }
    return result;
}

} // namespace

std::vector<band_pass_camera_score> band_pass_scores(const std::string& lut_prefix,
                                                     const std::vector<rgb_image>& images, lut_accuracy accuracy,
                                                     unsigned threads)
{
    if (images.empty() || images.size() > 8) {
        throw preview_error("a rig has 1 to 8 cameras, got " + std::to_string(images.size()) + " images");
    }
    std::vector<autotune::lut_words> luts;
    for (std::size_t camera = 0; camera < images.size(); ++camera) {
        luts.push_back(read_words(lut_file_name(lut_prefix, static_cast<int>(camera))));
        if (images[camera].width != images[0].width || images[camera].height != images[0].height) {
            throw preview_error("camera image " + std::to_string(camera) + " differs in size from camera 0's");
        }
    }
    const int width = images[0].width;
    const double scale = static_cast<double>(width) / reference_width;
    // At width 2688 this gives a band of {1, 4} and a margin of 16. At 1344 the scale is 0.5: both
    // band values stop at their minimums, {0.75, 3}, while the margin is 8.
    const autotune::band narrow{std::max(0.75, scale), std::max(3.0, 4.0 * scale)};
    const double margin = std::max(2.0, 16.0 * scale);
    std::vector<std::vector<autotune::plane>> bands(images.size());
    // bands has its full size before the threads start and each camera's task assigns only its own
    // element, so no lock is needed.
    parallel_for(images.size(), threads, [&](std::size_t first, std::size_t last) {
        for (std::size_t camera = first; camera < last; ++camera) {
            bands[camera] = {autotune::band_pass(luminance(images[camera]), narrow)};
            // The cast drops the fraction: at width 1000 the margin is about 5.95 and 5 is passed
            // here, while the seam geometry below gets the unrounded value.
            autotune::normalise_contrast(bands[camera][narrowest_band], static_cast<int>(margin));
        }
    });
    const autotune::seam_geometry geometry{
        accuracy == lut_accuracy::low ? AVS_LUT_ACCURACY_LOW : AVS_LUT_ACCURACY_HIGH, 1, margin, {}};
    std::vector<band_pass_camera_score> scores;
    for (unsigned camera = 0; camera < images.size(); ++camera) {
        const autotune::camera_seam seam(camera, luts, bands, geometry);
        const autotune::seam_scores score = seam.score(luts[camera]);
        // per_band is read only when there are pairs; the 0.0 is a filler, not a perfect match.
        scores.push_back({static_cast<int>(camera), score.pairs, score.pairs > 0 ? score.per_band[narrowest_band] : 0.0});
    }
    return scores;
}

void print_band_pass_scores(const std::vector<band_pass_camera_score>& scores, bool json, std::ostream& out)
{
    if (json) {
        nlohmann::json cameras = nlohmann::json::array();
        for (const band_pass_camera_score& score : scores) {
            cameras.push_back({{"camera", score.camera},
                               {"pairs", score.pairs},
                               {"band_pass_score", score.pairs > 0 ? nlohmann::json(score.score) : nlohmann::json(nullptr)}});
        }
        out << nlohmann::json{{"cameras", cameras}}.dump() << std::endl;
        return;
    }
    out << "camera  pairs    band-pass score\n";
    for (const band_pass_camera_score& score : scores) {
        out << std::left << std::setw(8) << score.camera << std::setw(9) << score.pairs;
        if (score.pairs > 0) {
            out << score.score << "\n";
        } else {
            out << "-\n";
        }
    }
    out.flush();
}

} // namespace avs_preview
