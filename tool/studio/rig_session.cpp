/*
 * Holds the values being tuned and keeps everything derived from them in step. set_values, undo
 * and redo all end in put_in_force, which raises the revision, regenerates the affected LUTs and
 * scores the seams again. The panorama is left until it is asked for; revision numbers then tell
 * which cameras to redraw. The band images are the exception: they are made once and do not follow
 * later changes.
 */
#include "rig_session.h"

#include "autotune_search/lens_scales.h"
#include "autotune_search/tune_search.h"
#include "cli/camera_pattern.h"
#include "cli/option_values.h"
#include "image/image_io.h"
#include "input_error/input_error.h"
#include "lut_set/lut_set_manifest.h"
#include "seam_score/camera_bands.h"

#include <algorithm>

namespace studio {

namespace {

constexpr int32_t angle_limit = 18000; // the generator's +-180 degrees
constexpr int jpeg_quality = 90;
// The seam score samples pictures of half the camera images' size: the
// score moves as with the whole images, in a fraction of the time.
constexpr int score_shrink = 2;

std::vector<avs::float_image> score_pictures(const std::vector<avs::rgb_image>& images)
{
    std::vector<avs::float_image> pictures;
    for (const avs::rgb_image& image : images) {
        pictures.push_back(avs::shrink_image(avs::float_image(image), score_shrink));
    }
    return pictures;
}

// The camera images under the pattern, each of the calibration's size.
std::vector<avs::rgb_image> rig_images(const std::string& pattern, const avs::calibration_rig& rig)
{
    std::vector<std::string> files;
    for (unsigned camera = 0; camera < rig.cameras(); ++camera) {
        files.push_back(avs::camera_file_name(pattern, static_cast<int>(camera)));
    }
    return avs::read_camera_images(files, avs::picture_size{rig.width(), rig.height()});
}

} // namespace

// The defaults are filled in first, so each early return leaves a complete start with every camera
// at zero.
rig_start starting_point(const studio_options& options, const avs::calibration_rig& rig)
{
    rig_start start;
    start.from = "the calibration";
    start.values.distance = options.stitch_distance.value_or(2.0f);
    start.values.cameras.assign(rig.cameras(), tune_hundredths{});
    start.accuracy = options.accuracy.value_or(AVS_LUT_ACCURACY_HIGH);
    if (!options.lut_prefix) {
        return start;
    }
    const auto manifest = avs::read_lut_set_manifest(*options.lut_prefix);
    // A manifest of another calibration, kind or camera count is passed over without an error. The
    // calibration is matched by its content hash, so a renamed file with the same bytes still
    // matches.
    if (!manifest || manifest->calibration_sha256 != rig.file().sha256 || manifest->kind != rig.type() ||
        manifest->cameras != rig.cameras()) {
        return start;
    }
    const std::string file = avs::lut_set_manifest_file(*options.lut_prefix);
    // Accuracy and distance are treated differently: an accuracy option that differs from the
    // manifest is refused, while a distance option simply overrides the manifest's.
    if (options.accuracy && *options.accuracy != manifest->accuracy) {
        throw avs::input_error(std::string("--accuracy ") + avs::accuracy_name(*options.accuracy) + " contradicts " +
                               file + ", whose LUTs are of accuracy " + avs::accuracy_name(manifest->accuracy));
    }
    start.from = file;
    start.accuracy = manifest->accuracy;
    start.values.distance = options.stitch_distance.value_or(manifest->stitch_distance);
    for (const avs::lut_set_tune& tune : manifest->tunes) {
        // The check keeps the index within the vector; cameras the manifest does not list keep
        // their zeros.
        if (tune.camera < rig.cameras()) {
            start.values.cameras[tune.camera] = tune.hundredths;
        }
    }
    return start;
}

// Members are initialised in the order the class declares them, and the list depends on it: start_
// reads rig_, generator_ takes the accuracy found in start_, and scorer_ needs images_. Moving a
// declaration can make one of them read a member not yet built.
rig_session::rig_session(const studio_options& options)
    : options_(options),
      rig_(options.type, options.calibration_path, options.stitch_distance.value_or(2.0f),
           avs::model_messages::silenced),
      start_(starting_point(options, rig_)), images_(rig_images(options.image_pattern, rig_)),
      generator_(rig_, start_.accuracy),
      scorer_(score_pictures(images_), rig_.width(), rig_.height(), start_.accuracy, avs::pixel_centres_of(rig_.type()),
              options.threads)
{
    if (rig_.cameras() < 2) {
        throw avs::input_error("calibration " + options.calibration_path + " holds one camera: no seams to tune");
    }
    // generate reads values_ and writes into the per-camera vectors by index, so all of them are
    // set and sized before the loop.
    values_ = start_.values;
    words_.resize(rig_.cameras());
    luts_.resize(rig_.cameras());
    lut_revisions_.assign(rig_.cameras(), 0);
    for (unsigned camera = 0; camera < rig_.cameras(); ++camera) {
        generate(camera);
    }
    scores_ = scorer_.score();
}

int32_t rig_session::limit(parameter p) const
{
    switch (p) {
    // The division is done in whole pixels before scaling to hundredths: a width of 3840 gives
    // 192000, and an odd width of 1921 gives 96000, not 96050.
    case parameter::offset_x: return rig_.width() / 2 * 100;
    case parameter::offset_y: return rig_.height() / 2 * 100;
    default: return angle_limit;
    }
}

// Brings one camera's words, LUT, scorer entry and revision stamp up to date together. It does not
// score, so callers do that once after their last camera.
void rig_session::generate(unsigned camera)
{
    generator_.generate_camera(camera, values_.cameras[camera], values_.distance, words_[camera]);
    luts_[camera] = avs::camera_lut::from_words(words_[camera]);
    scorer_.set_lut(static_cast<int>(camera), luts_[camera]);
    lut_revisions_[camera] = revision_;
}

void rig_session::put_in_force(const rig_values& next)
{
    const rig_values before = values_;
    values_ = next;
    // Raised before the loop because generate stamps LUTs with it; with the old number
    // panorama_jpeg would take a changed LUT for one already drawn.
    ++revision_;
    for (unsigned camera = 0; camera < rig_.cameras(); ++camera) {
        if (next.distance != before.distance || next.cameras[camera] != before.cameras[camera]) {
            generate(camera);
        }
    }
    // Scored after the loop, so the report does not mix old and new LUTs.
    scores_ = scorer_.score();
}

void rig_session::set_values(const rig_values& next, const std::optional<std::string>& gesture)
{
    // Setting equal values adds no undo step, keeps the redo history and leaves the revision
    // alone.
    if (next == values_) {
        return;
    }
    // In a drag from 0 over 10 to 20, the first change stores 0 with the gesture and the second
    // stores nothing, so one undo returns to 0. After an undo a new step is always made, even for
    // the same gesture; otherwise the values just restored could no longer be reached.
    const bool same_gesture = gesture && !undo_.empty() && undo_.back().gesture == gesture && redo_.empty();
    if (!same_gesture) {
        undo_.push_back({values_, gesture});
    }
    redo_.clear();
    put_in_force(next);
}

bool rig_session::undo()
{
    if (undo_.empty()) {
        return false;
    }
    redo_.push_back(values_);
    // Copied out because pop_back destroys the step while put_in_force still needs its values.
    const rig_values earlier = undo_.back().values;
    undo_.pop_back();
    put_in_force(earlier);
    return true;
}

bool rig_session::redo()
{
    if (redo_.empty()) {
        return false;
    }
    // The step is stored without a gesture, so a following drag cannot merge into it.
    undo_.push_back({values_, std::nullopt});
    const rig_values later = redo_.back();
    redo_.pop_back();
    put_in_force(later);
    return true;
}

const std::vector<std::vector<avs::plane>>& rig_session::band_images(const std::vector<avs::lut_words>& luts) const
{
    // Only the first call's luts count; later calls get the stored images whatever they pass. If
    // making them throws, call_once lets the next call try again.
    std::call_once(band_images_once_, [&] {
        const int width = rig_.width();
        const std::vector<double> lenses =
            autotune::seam_pixels_per_degree(luts, width, rig_.height(), start_.accuracy);
        band_images_ = avs::camera_band_images(images_, autotune::search_bands(width),
                                               static_cast<int>(autotune::seam_margin(width)), options_.threads,
                                               autotune::lens_band_scales(lenses));
        // Set last, so band_images_made turns true only when the images are complete.
        band_images_made_ = true;
    });
    return band_images_;
}

const std::vector<std::uint8_t>& rig_session::panorama_jpeg(const panorama_request& request)
{
    if (encoded_ && encoded_->revision == revision_ && encoded_->width == request.width &&
        encoded_->height == request.height && encoded_->boundaries == request.overlays.boundaries &&
        encoded_->difference == request.overlays.difference) {
        return encoded_->jpeg;
    }
    // Only another size rebuilds the layers; switching an overlay reuses them and just composes
    // and encodes again.
    if (!layers_ || layers_->view().width != request.width || layers_->view().height != request.height) {
        avs::panorama_view view;
        view.width = request.width;
        view.height = request.height;
        view.frame = avs::frame_of(rig_.type());
        layers_ = std::make_unique<avs::panorama_layers>(view, start_.accuracy, avs::pixel_centres_of(rig_.type()),
                                                        rig_.cameras(), options_.threads);
        // A stamp that differs from the revisions in use, so the loop below draws every camera
        // into the new layers.
        layer_revisions_.assign(rig_.cameras(), ~0UL);
    }
    for (unsigned camera = 0; camera < rig_.cameras(); ++camera) {
        // If revision 7 changed only camera 2, its LUT carries 7 while the others keep older
        // stamps that match their layers, so one camera is redrawn.
        if (layer_revisions_[camera] != lut_revisions_[camera]) {
            layers_->update(camera, luts_[camera], images_[camera]);
            layer_revisions_[camera] = lut_revisions_[camera];
        }
    }
    encoded_ = encoded_picture{revision_,
                               request.width,
                               request.height,
                               request.overlays.boundaries,
                               request.overlays.difference,
                               avs::encode_jpeg(layers_->picture(request.overlays), jpeg_quality)};
    // The reference points into encoded_ and holds until a request that needs a new picture
    // replaces it.
    return encoded_->jpeg;
}

} // namespace studio
