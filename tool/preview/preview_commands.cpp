/*
 * Runs one parsed command and turns its outcome into an exit status. run_preview_command picks the
 * function by the type the variant holds; the picture commands check their output names early and
 * write only after the computing is done. Commands that take LUTs go through load_set, which
 * settles the kind and accuracy the set was made with, and the frame and pixel centres follow from
 * that kind. Input errors may be thrown at any depth and are reported in one place, fail.
 */
#include "preview_commands.h"

#include "cli/camera_pattern.h"
#include "cli/json_output.h"
#include "image/image_io.h"
#include "image/output_files.h"
#include "image/parallel_for.h"
#include "input_error/input_error.h"
#include "lut_file/lut_file.h"
#include "lut_set/lut_set_reading.h"
#include "rig/calibration_rig.h"
#include "seam_score/band_pass_score.h"
#include "seam_score/seam_score.h"
#include "stitch_view/camera_nuisance.h"
#include "stitch_view/camera_synth.h"
#include "stitch_view/lut_picture.h"
#include "stitch_view/renderer.h"
#include "stitch_view/test_pattern.h"

#include <nlohmann/json.hpp>

#include <iomanip>
#include <new>
#include <ostream>

namespace avs_preview {

using namespace avs;

namespace {

// One image per LUT, camera i's from the pattern with i, of the expected
// size when it is known.
std::vector<rgb_image> read_camera_images(const std::string& pattern, std::size_t cameras,
                                          std::optional<picture_size> expected)
{
    std::vector<std::string> files;
    for (std::size_t camera = 0; camera < cameras; ++camera) {
        files.push_back(camera_file_name(pattern, static_cast<int>(camera)));
    }
    // The qualifier selects the function in avs that takes a list of files, not this one, which
    // takes a pattern.
    return avs::read_camera_images(files, expected);
}

// A LUT set as the commands read it: its LUTs, what they were made with, and
// the calibration's image size when the manifest tells it (camera images must
// have it then: nothing is rescaled).
struct loaded_set {
    std::vector<camera_lut> luts;
    lut_set_making making;
    std::optional<picture_size> image_size;
};

// The LUT set under prefix; what does not agree with its manifest, and what
// was assumed for lack of one, is said.
loaded_set load_set(const std::string& prefix, std::optional<ot_avs_type> type,
                    std::optional<ot_avs_lut_accuracy> accuracy, std::ostream& err)
{
    described_lut_set set = read_described_lut_set(prefix);
    for (const std::string& disagreement : set.disagreements) {
        err << "avs_preview: " << disagreement << '\n';
    }
    // Braced initialisers are evaluated left to right, so the LUTs have already been moved out of
    // set when making_of receives it.
    loaded_set loaded{std::move(set.luts), making_of(set, prefix, type, accuracy), std::nullopt};
    if (!loaded.making.assumed.empty()) {
        err << "avs_preview: " << loaded.making.assumed << '\n';
    }
    // Without a manifest image_size stays empty, and the camera images are then read with no
    // expected size.
    if (set.manifest) {
        loaded.image_size = picture_size{set.manifest->width, set.manifest->height};
    }
    return loaded;
}

int render(const render_options& options, bool progress, std::ostream& err)
{
    // Done first, so that an output refused here costs no reading or rendering.
    check_picture_output(options.out);
    const loaded_set set = load_set(options.luts, options.type, options.accuracy, err);
    const std::vector<rgb_image> images = read_camera_images(options.images, set.luts.size(), set.image_size);
    if (progress) {
        err << "avs_preview: rendering " << set.luts.size() << " cameras into " << options.view.width << "x"
            << options.view.height << '\n';
    }
    panorama_view view = options.view;
    // The frame follows from the kind of the LUT set and replaces whatever options.view carried;
    // the options are const, hence the copy.
    view.frame = frame_of(set.making.kind);
    const std::vector<std::uint8_t> encoded =
        encode_image(options.out, render_panorama(set.luts, images, view, set.making.accuracy,
                                                     pixel_centres_of(set.making.kind), options.threads));
    // The picture is fully rendered and encoded by now, so a failure in either step leaves an
    // existing output file untouched.
    write_file_whole(options.out, encoded);
    return exit_done;
}

// Renders what each camera of a calibrated rig would see of a scene. Cameras named in the options
// and all output names are checked before the first image is rendered; then all images are
// rendered, all are encoded and all are written. Every picture and its encoding are in memory
// together, so the peak grows with the number of cameras.
int synth(const synth_options& options, bool progress, std::ostream& err)
{
    calibration_rig rig(options.type, options.calibration, options.distance);
    if (rig.width() < 1 || rig.height() < 1 || rig.width() > 8192 || rig.height() > 8192) {
        throw input_error("calibration " + options.calibration + ": camera images of " + std::to_string(rig.width()) +
                          "x" + std::to_string(rig.height()) + " pixels (1 to 8192 per side)");
    }
    const auto check_camera = [&](const char* option, int camera) {
        // Cameras count from 0, so a rig of 6 accepts numbers up to 5. The turn and gain maps are
        // keyed by camera, and without this test an entry beyond the rig would never be looked up
        // and would be ignored without a word.
        if (camera >= static_cast<int>(rig.cameras())) {
            throw input_error(std::string(option) + " names camera " + std::to_string(camera) + ", the rig has " +
                                std::to_string(rig.cameras()) + " cameras");
        }
    };
    for (const auto& turn : options.turns) {
        check_camera("--turn", turn.first);
    }
    for (const auto& gain : options.gains) {
        check_camera("--gain", gain.first);
    }
    for (unsigned camera = 0; camera < rig.cameras(); ++camera) {
        check_picture_output(camera_file_name(options.out, static_cast<int>(camera)));
    }
    if (const std::string trimmed = trim_notice(rig.file()); !trimmed.empty()) {
        err << "avs_preview: " << trimmed << '\n';
    }
    // The built-in pattern is twice as wide as high because an equirectangular picture spans 360
    // by 180 degrees.
    rgb_image picture = options.scene.empty() ? draw_test_pattern(4096, 2048) : read_image(options.scene);
    // The scene takes over the picture's storage, so picture must not be used afterwards. Its
    // frame comes from the rig's type, as the cameras' does.
    const equirect_scene scene(std::move(picture), frame_of(rig.type()));
    std::vector<rgb_image> images;
    for (unsigned camera = 0; camera < rig.cameras(); ++camera) {
        // A camera without an entry is rendered with a default camera_turn.
        const auto turn = options.turns.find(static_cast<int>(camera));
        images.push_back(synthesize_camera(rig, camera, scene,
                                           turn == options.turns.end() ? camera_turn{} : turn->second,
                                           options.threads));
        // Built afresh for each camera: the gain is the camera's own, or the default when none was
        // given, while vignetting, noise and seed are shared. The camera number goes to
        // apply_nuisance separately.
        camera_nuisance nuisance;
        if (const auto gain = options.gains.find(static_cast<int>(camera)); gain != options.gains.end()) {
            nuisance.gain = gain->second;
        }
        nuisance.vignetting = options.vignetting;
        nuisance.noise = options.noise;
        nuisance.seed = options.seed;
        if (!nuisance.is_none()) {
            apply_nuisance(images.back(), nuisance, camera);
        }
        if (progress) {
            err << "avs_preview: camera " << camera << " of " << rig.cameras() << " rendered\n";
        }
    }
    // Encoding is one thread's work per picture: all pictures at once.
    std::vector<std::vector<std::uint8_t>> encoded(images.size());
    // encoded already has one element per image and each thread fills only those of its own range,
    // so no lock is needed.
    parallel_for(images.size(), options.threads, [&](std::size_t first, std::size_t last) {
        for (std::size_t camera = first; camera < last; ++camera) {
            encoded[camera] = encode_image(camera_file_name(options.out, static_cast<int>(camera)), images[camera]);
        }
    });
    staged_output_files files;
    // All pictures are staged before the single commit, so a full disk at the last camera still
    // leaves the earlier run's pictures in place.
    for (std::size_t camera = 0; camera < images.size(); ++camera) {
        files.stage(camera_file_name(options.out, static_cast<int>(camera)), encoded[camera]);
    }
    files.commit();
    return exit_done;
}

const char* accuracy_name(ot_avs_lut_accuracy accuracy) { return accuracy == AVS_LUT_ACCURACY_HIGH ? "high" : "low"; }

nlohmann::json score_json(const seam_report& report, ot_avs_lut_accuracy accuracy)
{
    nlohmann::json pairs = nlohmann::json::array();
    for (const pair_score& pair : report.pairs) {
        pairs.push_back({{"camera_a", pair.camera_a},
                         {"camera_b", pair.camera_b},
                         {"samples", pair.samples},
                         {"mean_difference", pair.mean_difference}});
    }
    nlohmann::json cameras = nlohmann::json::array();
    for (const camera_score& camera : report.cameras) {
        // A camera with no samples has no mean. Null keeps it from being read as a perfect 0, and
        // the samples field tells why.
        cameras.push_back({{"camera", camera.camera},
                           {"samples", camera.samples},
                           {"mean_difference",
                            camera.samples > 0 ? nlohmann::json(camera.mean_difference) : nlohmann::json(nullptr)}});
    }
    return {{"accuracy", accuracy_name(accuracy)}, {"pairs", pairs}, {"cameras", cameras}};
}

void print_score_table(const seam_report& report, std::ostream& out)
{
    out << "pair   samples  mean difference\n";
    for (const pair_score& pair : report.pairs) {
        // The label is joined into one string first, because setw applies only to the next item:
        // "0-1" is padded to 7 as a whole, not just its first number.
        out << std::left << std::setw(7) << (std::to_string(pair.camera_a) + "-" + std::to_string(pair.camera_b))
            << std::right << std::setw(7) << pair.samples << "  " << std::fixed << std::setprecision(3)
            << pair.mean_difference << '\n';
    }
    out << "camera samples  mean difference\n";
    for (const camera_score& camera : report.cameras) {
        // Alignment sticks to the stream and the previous row ended right-aligned, so left has to
        // be set again for each row.
        out << std::left << std::setw(7) << camera.camera << std::right << std::setw(7) << camera.samples << "  ";
        if (camera.samples > 0) {
            out << std::fixed << std::setprecision(3) << camera.mean_difference << '\n';
        } else {
            out << "no overlap\n";
        }
    }
}

void print_band_pass_scores(const std::vector<band_pass_camera_score>& scores, bool json, std::ostream& out)
{
    if (json) {
        nlohmann::json cameras = nlohmann::json::array();
        for (const band_pass_camera_score& score : scores) {
            // As in score_json, a camera without pairs gets null instead of the filler score.
            cameras.push_back({{"camera", score.camera},
                               {"pairs", score.pairs},
                               {"band_pass_score", score.pairs > 0 ? nlohmann::json(score.score) : nlohmann::json(nullptr)}});
        }
        out << nlohmann::json{{"cameras", cameras}}.dump() << std::endl;
        return;
    }
    out << "camera  pairs    band-pass score\n";
    for (const band_pass_camera_score& score : scores) {
        // Both columns are left-aligned to match the header, 8 characters for the camera and 9 for
        // the pairs. The score comes last and needs no width; it is printed with whatever
        // precision the stream has.
        out << std::left << std::setw(8) << score.camera << std::setw(9) << score.pairs;
        if (score.pairs > 0) {
            out << score.score << "\n";
        } else {
            out << "-\n";
        }
    }
    out.flush();
}


// Scores the seams of a LUT set against camera images, by band-pass score or by mean difference.
// Notices go to err and only the result to out, so JSON output remains a single document.
int score(const score_options& options, std::ostream& out, std::ostream& err)
{
    const loaded_set set = load_set(options.luts, options.type, options.accuracy, err);
    const std::vector<rgb_image> images = read_camera_images(options.images, set.luts.size(), set.image_size);
    const ot_avs_lut_accuracy accuracy = set.making.accuracy;
    const pixel_centres centres = pixel_centres_of(set.making.kind);
    if (options.band_pass) {
        // This route takes the LUT prefix, not set.luts. Loading the set beforehand is still
        // needed: it gives the number of images to read, their expected size, the accuracy and the
        // pixel centres.
        print_band_pass_scores(band_pass_scores(options.luts, images, accuracy, centres, options.threads),
                               options.json, out);
        return exit_done;
    }
    const seam_report report = score_seams(set.luts, images, accuracy, centres, options.threads);
    if (options.json) {
        out << score_json(report, accuracy).dump() << std::endl;
    } else {
        print_score_table(report, out);
    }
    return exit_done;
}

int lut_picture(const lut_options& options, std::ostream& err)
{
    check_picture_output(options.out);
    const loaded_set set = load_set(options.luts, options.type, options.accuracy, err);
    lut_picture_layout layout;
    layout.face_size = options.face_size;
    layout.frame = frame_of(set.making.kind);
    layout.accuracy = set.making.accuracy;
    layout.image_size = options.image_size;
    if (set.image_size) {
        const std::pair<int, int> manifest_size{set.image_size->width, set.image_size->height};
        // A size given by option may only repeat the manifest's: 1920x1080 against a manifest of
        // 2688x1520 throws. With no option the manifest's size is used, and with no manifest the
        // option's, which may be empty.
        if (options.image_size && *options.image_size != manifest_size) {
            throw input_error("--image-size " + std::to_string(options.image_size->first) + "x" +
                              std::to_string(options.image_size->second) + " contradicts the LUT set manifest " +
                              lut_set_manifest_file(options.luts) + ": its calibration's cameras are " +
                              std::to_string(manifest_size.first) + "x" + std::to_string(manifest_size.second));
        }
        layout.image_size = manifest_size;
    }
    const std::vector<std::uint8_t> encoded =
        encode_image(options.out, draw_lut_picture(set.luts, layout, options.threads));
    write_file_whole(options.out, encoded);
    return exit_done;
}

int pattern(const pattern_options& options)
{
    check_picture_output(options.out);
    write_image(options.out, draw_test_pattern(options.width, options.height));
    return exit_done;
}

// Says why the command failed; a command asked for JSON gets the error
// object on standard output too, its one document.
void fail(const preview_command& command, const std::string& message, std::ostream& out, std::ostream& err)
{
    // get_if returns null for the other commands, so the test of score must come before
    // score->json is read.
    const auto* score = std::get_if<score_options>(&command);
    report_failure("avs_preview", exit_failed, message, score && score->json, out, err);
}

} // namespace

// Returns the command's own status, or exit_failed once an input error or lack of memory has been
// reported. Other exceptions are not caught here and reach the caller.
int run_preview_command(const preview_command& command, std::ostream& out, std::ostream& err, bool progress)
{
    try {
        if (const auto* options = std::get_if<render_options>(&command)) {
            return render(*options, progress, err);
        }
        if (const auto* options = std::get_if<synth_options>(&command)) {
            return synth(*options, progress, err);
        }
        if (const auto* options = std::get_if<score_options>(&command)) {
            return score(*options, out, err);
        }
        if (const auto* options = std::get_if<lut_options>(&command)) {
            return lut_picture(*options, err);
        }
        // The last kind of command is fetched with std::get, so a kind added to the variant
        // without a branch above throws std::bad_variant_access instead of running as a pattern.
        return pattern(std::get<pattern_options>(command));
    } catch (const input_error& error) {
        fail(command, error.what(), out, err);
    } catch (const std::bad_alloc&) {
        fail(command, "out of memory", out, err);
    }
    return exit_failed;
}

} // namespace avs_preview
