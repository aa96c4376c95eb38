// One rig being tuned: its calibration and camera images, the fine-tuning
// values on screen, the LUT each camera has with them (made by the
// generator), the seam scores, the panorama, and the history of values for
// undo and redo. Kept for the server's whole run, so the page finds it as it
// left it after a reload.
//
// Not safe for concurrent use: the server hands it one request at a time.
#pragma once

#include "autotune_search/lut_generation.h"
#include "autotune_search/tune_values.h"
#include "image/image.h"
#include "lut_file/camera_lut.h"
#include "rig/calibration_rig.h"
#include "seam_score/seam_score.h"
#include "stitch_view/panorama_layers.h"
#include "studio_options.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace studio {

using autotune::parameter;
using autotune::tune_hundredths;

// Everything a change on the page can set: the stitching distance of the
// rig and every camera's five values, in the generation request's units.
struct rig_values {
    float distance = 2.0f;
    std::vector<tune_hundredths> cameras;

    bool operator==(const rig_values&) const = default;
};

// Where a session starts: the values, the sampling grid, and what said so.
struct rig_start {
    ot_avs_lut_accuracy accuracy = AVS_LUT_ACCURACY_HIGH;
    rig_values values;
    std::string from; // "the calibration", or the manifest's file
};

// The start of a session on the rig: the options given, then the manifest of
// the LUT set under --luts when it describes this calibration (its SHA-256),
// its kind and camera count, then 2 and high. Throws input_error for an
// unusable manifest or an --accuracy the manifest contradicts.
rig_start starting_point(const studio_options& options, const avs::calibration_rig& rig);

// The picture the page asks for.
struct panorama_request {
    int width = 1536;
    int height = 768;
    avs::layer_overlays overlays;
};

class rig_session {
public:
    // Loads the calibration and the camera images, finds the starting point
    // and generates every camera's LUT. Throws input_error (or
    // autotune_error for a refused generation) naming what cannot be used.
    explicit rig_session(const studio_options& options);

    const studio_options& options() const { return options_; }
    const avs::calibration_rig& rig() const { return rig_; }
    ot_avs_lut_accuracy accuracy() const { return start_.accuracy; }
    // What the values started from.
    const std::string& started_from() const { return start_.from; }
    const std::vector<avs::rgb_image>& images() const { return images_; }
    const rig_values& values() const { return values_; }
    // Counts every change of the values, undo and redo included.
    unsigned long revision() const { return revision_; }
    const std::vector<avs::lut_words>& luts() const { return words_; }
    // Makes LUTs of the rig with other values, as the session's own are made.
    const autotune::lut_generator& generator() const { return generator_; }
    // The values the session started from (rig_start).
    const rig_values& start_values() const { return start_.values; }

    // The band-pass images of the cameras that the searches and the
    // whole-number advice score with, as avs_autotune makes them (each
    // camera's bands scaled to its lens, measured on luts): made by the
    // first call, from any thread, and kept.
    const std::vector<std::vector<avs::plane>>& band_images(const std::vector<avs::lut_words>& luts) const;
    bool band_images_made() const { return band_images_made_.load(); }

    // The generator's range of a value, in hundredths: -limit to limit.
    int32_t limit(parameter p) const;

    // Puts the values into force, regenerating the LUT of every camera whose
    // values changed (every camera when the distance did). The change is a
    // step of its own for undo, unless it carries the gesture of the step
    // before (one slider drag is one step). Values must be within range.
    void set_values(const rig_values& next, const std::optional<std::string>& gesture = std::nullopt);
    // False when there is nothing to undo or redo.
    bool undo();
    bool redo();
    std::size_t undo_steps() const { return undo_.size(); }
    std::size_t redo_steps() const { return redo_.size(); }

    const avs::seam_report& scores() const { return scores_; }

    // The panorama as JPEG; the same request at the same revision is encoded once.
    const std::vector<std::uint8_t>& panorama_jpeg(const panorama_request& request);

private:
    void put_in_force(const rig_values& next);
    void generate(unsigned camera);

    studio_options options_;
    avs::calibration_rig rig_;
    rig_start start_;
    std::vector<avs::rgb_image> images_;
    autotune::lut_generator generator_;
    rig_values values_;
    std::vector<avs::lut_words> words_;
    std::vector<avs::camera_lut> luts_;
    avs::seam_scorer scorer_;
    avs::seam_report scores_;
    unsigned long revision_ = 0;

    struct history_step {
        rig_values values;
        std::optional<std::string> gesture;
    };
    std::vector<history_step> undo_;
    std::vector<rig_values> redo_;
    std::optional<std::string> last_gesture_;

    // The layers of the last size asked for, with the revision of each
    // camera's LUT they were drawn from.
    std::unique_ptr<avs::panorama_layers> layers_;
    std::vector<unsigned long> lut_revisions_;
    std::vector<unsigned long> layer_revisions_;
    struct encoded_picture {
        unsigned long revision;
        int width;
        int height;
        bool boundaries;
        bool difference;
        std::vector<std::uint8_t> jpeg;
    };
    std::optional<encoded_picture> encoded_;

    mutable std::once_flag band_images_once_;
    mutable std::atomic<bool> band_images_made_{false};
    mutable std::vector<std::vector<avs::plane>> band_images_;
};

} // namespace studio
