/*
 * Carries one command from its parsed options to a printed result and an exit status. run_autotune
 * settles the options, loads the rig, refuses requests that don't fit it, then reads the images
 * and makes the rig's LUTs; those LUTs measure the lenses, and the lens scales shape the band-pass
 * images. One of four modes takes over from there: distance search, check, tuning of several
 * cameras, or tuning of one. Each mode works with standard output silenced, keeps its result
 * outside that scope and prints after the scope has closed. Failures travel as exceptions to the
 * handlers at the end of run_autotune.
 */
#include "autotune_run.h"

#include "autotune_report.h"
#include "autotune_search/autotune_error.h"
#include "autotune_search/distance_search.h"
#include "autotune_search/lens_scales.h"
#include "autotune_search/lut_generation.h"
#include "autotune_search/rig_check.h"
#include "autotune_search/rig_tuning.h"
#include "autotune_search/trial_evaluator.h"
#include "autotune_search/tune_search.h"
#include "cli/camera_pattern.h"
#include "cli/json_output.h"
#include "image/image_io.h"
#include "lut_file/lut_file.h"
#include "rig/calibration_rig.h"
#include "rig/quiet_output.h"
#include "rig_making.h"
#include "seam_score/camera_bands.h"
#include "seam_score/camera_seam.h"

#include <filesystem>
#include <new>
#include <optional>

namespace autotune {

namespace {

constexpr int status_out_of_memory = 1;

// Used by the distance search alone, which scores seams at many distances and so needs the
// geometry apart from one set of LUTs. The margin follows from the image width, as does the one
// given to the band images in run_autotune; the two must stay in step.
seam_geometry seam_geometry_of(const autotune_options& options, const avs::calibration_rig& rig)
{
    return {options.accuracy, 2, seam_margin(rig.width()), avs::pixel_centres_of(rig.type()), {}};
}

// The calibration as the generator reads it, with its camera count and image
// size. The model's own messages are kept off the console (the generator
// repeats them when it reads the same block).
avs::calibration_rig load_rig(const autotune_options& options)
{
    // The model needs one distance to load at. A distance search has a range instead of a single
    // value, so its min stands in; the other modes load at the distance they work at.
    const float distance = options.distance_search ? options.distance_search->min : options.stitch_distance;
    avs::calibration_rig rig(options.given.type, options.calibration_path, distance, avs::model_messages::silenced);
    // Both ends are allowed: a width of 720 passes, 719 is refused. Checking here gives a message
    // with the actual size before an image is read or a LUT is requested.
    if (rig.width() < 720 || rig.width() > 8192 || rig.height() < 540 || rig.height() > 8192) {
        throw autotune_error("calibration " + options.calibration_path + ": camera images of " +
                             std::to_string(rig.width()) + "x" + std::to_string(rig.height()) +
                             " pixels, the generator takes 720..8192 x 540..8192");
    }
    return rig;
}

// Camera 0 .. cameras-1 from the pattern (PNG or JPEG), each refused from
// its header unless it is width x height pixels.
std::vector<avs::rgb_image> read_camera_images(const std::string& pattern, unsigned cameras, int width, int height)
{
    // Names are collected in camera order, so the index of an image in the result is its camera
    // number; the band images and LUTs are indexed the same way.
    std::vector<std::string> files;
    for (unsigned camera = 0; camera < cameras; ++camera) {
        files.push_back(avs::camera_file_name(pattern, static_cast<int>(camera)));
    }
    return avs::read_camera_images(files, avs::picture_size{width, height});
}

// The set --luts names must hold a LUT of every camera: avs_fine_tuning
// puts the files under its -PATH into service, and the pipe of a camera
// whose file is missing there keeps what it served before (nothing, in a
// group never loaded).
// (The set's files that are there were read when the making was settled.)
void check_lut_set(const std::string& prefix, unsigned cameras)
{
    // Stops at the first camera without a regular file, so the message names the lowest missing
    // number. A directory of that name counts as missing too.
    for (unsigned camera = 0; camera < cameras; ++camera) {
        const std::string file = avs::lut_file_name(prefix, static_cast<int>(camera));
        if (!std::filesystem::is_regular_file(file)) {
            throw autotune_error("LUT set " + prefix + " holds no LUT of camera " + std::to_string(camera) +
                                 " of the rig's " + std::to_string(cameras) + ": " + file + " is missing");
        }
    }
}

// Describes how the written set came about: calibration, image size, accuracy, distance and the
// tuned cameras with their values. A camera absent from tunes has its LUT as calibrated. tunes is
// taken by value and moved on, so callers can pass a temporary list.
tuned_set_making making_of(const autotune_options& options, const avs::calibration_rig& rig,
                           std::vector<std::pair<unsigned, tune_hundredths>> tunes)
{
    return {rig.file(), rig.width(), rig.height(), options.accuracy, options.stitch_distance, std::move(tunes)};
}

// The generator would refuse these with its own message, which the search
// keeps off the console: say it here instead.
void check_start(const tune_hundredths& start, int width, int height)
{
    // The limits depend on the image size, which is why this check has to wait until the rig is
    // loaded. They are symmetric and inclusive: a value equal to limit or -limit passes.
    const value_limits limits(width, height);
    for (int i = 0; i < parameter_count; ++i) {
        const int32_t value = start[static_cast<std::size_t>(i)];
        const int32_t limit = limits.limit(static_cast<parameter>(i));
        if (value < -limit || value > limit) {
            throw autotune_error("--start " + std::string(parameter_name(static_cast<parameter>(i))) + " must be within " +
                                 decimal_text(-limit) + ".." + decimal_text(limit) + ", got " + decimal_text(value));
        }
    }
}

// Where the values found go: the set's LUT directory as the device command
// names it, --lut-dir, else the set --luts read.
lut_hand_off hand_off_of(const autotune_options& options)
{
    // With neither --lut-dir nor --luts given, lut_prefix keeps its default. When both are given
    // --lut-dir wins, since the device may see the directory under another name than this machine
    // does.
    lut_hand_off hand_off;
    hand_off.type = options.type;
    hand_off.calibration_path = options.calibration_path;
    hand_off.accuracy = options.accuracy;
    hand_off.stitch_distance = options.stitch_distance;
    if (options.lut_dir) {
        hand_off.lut_prefix = options.lut_dir;
    } else if (!options.given.luts.empty()) {
        hand_off.lut_prefix = options.given.luts;
    }
    return hand_off;
}

// The modes below start from the rig's LUTs at the stitching distance, made
// once (counted as the rig's LUTs in every report).
int tune_camera(const autotune_options& options, const avs::calibration_rig& rig, const lut_generator& generator,
                std::vector<lut_words> luts, const std::vector<std::vector<plane>>& band_images,
                run_context& context, std::ostream& out, std::ostream& err)
{
    // Needs options.camera to hold a value. run_autotune has already checked it against the camera
    // count, so it can index luts below.
    const unsigned camera = *options.camera;
    tune_result result;
    {
        // Lives for this block only. The report may go to the same standard output, so it is
        // printed after the closing brace; progress lines go to err meanwhile.
        avs::quiet_standard_output quiet;
        camera_trials trials(generator, camera, luts, band_images, options.stitch_distance, options.threads);
        // Tried once at the start values before the search: without pairs there is no seam to
        // score, and every trial would compare nothing.
        if (!(trials.band(narrowest_search_band).evaluate(options.start).pairs > 0)) {
            throw autotune_error("camera " + std::to_string(camera) + " shares no part of its view with another camera");
        }
        tune_search_settings settings;
        // The count starts at the LUTs run_autotune already made, one per camera: a rig of six
        // starts at 6.
        settings.rig_generations = rig.cameras();
        settings.free = options.free;
        settings.start = options.start;
        settings.width = rig.width();
        settings.height = rig.height();
        settings.whole_numbers = context.hand_off.device_tunes();
        result = search_tuning(trials, settings,
                               [&](const stage_report& stage) { err << stage_line(stage, context.bands) << std::endl; });
        if (options.write_prefix) {
            // Replaces the camera's calibrated LUT with the tuned one once the search has ended,
            // so the set written holds one tuned LUT and the other cameras' as calibrated. The
            // closing argument of write_tuned_set is 1 for this extra generation; tune_cameras
            // makes none at this point and passes 0.
            generator.generate_camera(camera, result.best, options.stitch_distance, luts[camera]);
            context.written =
                write_tuned_set(*options.write_prefix, luts, making_of(options, rig, {{camera, result.best}}), 1);
        }
    }
    if (options.json) {
        print_tuning_json(context, result, out);
    } else {
        print_tuning(context, result, out);
    }
    return 0;
}

// Scores the rig as calibrated and changes nothing: luts is taken by const reference, and no set
// is written in this mode.
int check_cameras(const autotune_options& options, const avs::calibration_rig& rig, const lut_generator& generator,
                  const std::vector<lut_words>& luts, const std::vector<std::vector<plane>>& band_images,
                  run_context& context, std::ostream& out)
{
    rig_check check;
    {
        avs::quiet_standard_output quiet;
        check = check_rig(generator, luts, rig.cameras(), band_images, options.stitch_distance, options.threads);
    }
    if (options.json) {
        print_check_json(context, check, out);
    } else {
        print_check(context, check, out);
    }
    return 0;
}

// Tunes several cameras in rounds. The list comes either from a named reference, which stays fixed
// while the others are tuned, or from a check that picks the cameras out of tune. luts is this
// function's own copy, because tuning replaces entries in it.
int tune_cameras(const autotune_options& options, const avs::calibration_rig& rig, const lut_generator& generator,
                 std::vector<lut_words> luts, const std::vector<std::vector<plane>>& band_images,
                 run_context& context, std::ostream& out, std::ostream& err)
{
    // Stays empty when a reference was named; the print functions tell the two cases apart by
    // that.
    std::optional<rig_check> check;
    rig_tuning_settings settings;
    settings.free = options.free;
    settings.stitch_distance = options.stitch_distance;
    settings.threads = options.threads;
    settings.whole_numbers = context.hand_off.device_tunes();
    rig_tuning_result result;
    {
        avs::quiet_standard_output quiet;
        if (options.reference) {
            for (unsigned camera = 0; camera < rig.cameras(); ++camera) {
                // With four cameras and reference 1, the list becomes 0, 2, 3.
                if (camera != *options.reference) {
                    settings.cameras.push_back(camera);
                }
            }
        } else {
            check = check_rig(generator, luts, rig.cameras(), band_images, options.stitch_distance, options.threads);
            // Can be empty when the check finds nothing out of tune; tune_rig is then called with
            // no cameras to tune.
            settings.cameras = check->out_of_tune;
        }
        result = tune_rig(generator, band_images, luts, rig.cameras(), settings,
                          [&](unsigned camera, int round, const stage_report& stage) {
                              err << "camera " << camera << ", round " << round << ": "
                                  << stage_line(stage, context.bands) << std::endl;
                          });
        // Each tuned camera's LUT was made again with its last values.
        if (options.write_prefix) {
            // Takes the values of each camera's last tuning, because those are the ones its entry
            // in luts was made with. Earlier values would make the record disagree with the LUTs
            // written beside it.
            std::vector<std::pair<unsigned, tune_hundredths>> tunes;
            for (const camera_tuning& tuning : result.cameras) {
                tunes.emplace_back(tuning.camera, tuning.last.best);
            }
            context.written = write_tuned_set(*options.write_prefix, luts, making_of(options, rig, tunes), 0);
        }
    }
    if (options.json) {
        print_rig_tuning_json(context, check, result, out);
    } else {
        print_rig_tuning(context, check, result, out);
    }
    return 0;
}

int search_stitching_distance(const autotune_options& options, const avs::calibration_rig& rig,
                              const lut_generator& generator, const std::vector<std::vector<plane>>& band_images,
                              run_context& context, std::ostream& out, std::ostream& err)
{
    // options.type has been replaced by the loaded rig's own type by now, so the test holds for
    // the model in use, whatever the command line said.
    if (options.type != AVS_TYPE_AVSP) {
        throw autotune_error("--distance-search needs --type avsp: the PTGui and Hugin models turn cameras about "
                             "the rig origin and make the same LUTs at every distance");
    }
    distance_result result;
    {
        avs::quiet_standard_output quiet;
        result = search_distance(generator, band_images, seam_geometry_of(options, rig), *options.distance_search,
                                 options.threads,
                                 [&](const distance_stage& stage) { err << distance_stage_line(stage) << std::endl; });
    }
    // The rig's LUTs that measured its lenses.
    result.generations += rig.cameras();
    if (options.json) {
        print_distance_json(context, result, out);
    } else {
        print_distance(context, result, out);
    }
    return 0;
}

} // namespace

int run_autotune(const autotune_options& given, std::ostream& out, std::ostream& err)
{
    try {
        // Works on a settled copy. The handlers below lie outside its scope and read given.json
        // instead, so the failure format follows the command line even if this call throws.
        autotune_options options = settle_making(given, err);
        const avs::calibration_rig rig = load_rig(options);
        check_set_calibration(options, rig.file());
        // Must come before hand_off_of and the type test of the distance search, both of which
        // read options.type.
        options.type = rig.type();
        if (const std::string trimmed = avs::trim_notice(rig.file()); !trimmed.empty()) {
            err << "avs_autotune: " << trimmed << std::endl;
        }
        // Camera numbers start at 0: for a rig of four, 4 is refused and the message says 0 to 3.
        if (options.camera && *options.camera >= rig.cameras()) {
            throw autotune_error("--camera " + std::to_string(*options.camera) + " is not a camera of " +
                                 options.calibration_path + " (cameras 0 to " + std::to_string(rig.cameras() - 1) +
                                 ")");
        }
        if (rig.cameras() < 2 && !options.distance_search) {
            throw autotune_error("a rig of one camera has no seams to score");
        }
        if (options.reference && *options.reference >= rig.cameras()) {
            throw autotune_error("--reference " + std::to_string(*options.reference) + " is not a camera of " +
                                 options.calibration_path + " (cameras 0 to " + std::to_string(rig.cameras() - 1) +
                                 ")");
        }
        // From here to the write prefix come the checks that need the rig but no pictures, so a
        // bad request ends before the slow reading and generating.
        check_start(options.start, rig.width(), rig.height());
        if (!options.given.luts.empty()) {
            check_lut_set(options.given.luts, rig.cameras());
        }
        // Done ahead of the search, so a problem with the destination shows up before the time is
        // spent.
        if (options.write_prefix) {
            for (const std::string& removed : prepare_write_prefix(*options.write_prefix)) {
                err << "avs_autotune: removed " << removed << ", left by a run that was killed" << std::endl;
            }
        }
        const auto images = read_camera_images(options.image_pattern, rig.cameras(), rig.width(), rig.height());
        const lut_generator generator(rig, options.accuracy);
        std::vector<lut_words> luts;
        {
            avs::quiet_standard_output quiet;
            // Made once and used twice: to measure the lenses just below, and as the starting LUTs
            // of the check and tuning modes.
            generator.generate_rig(options.stitch_distance, luts);
        }
        // Needs the finished LUTs, and the band images need its result, so this order of steps is
        // fixed.
        const std::vector<double> lenses = seam_pixels_per_degree(luts, rig.width(), rig.height(), options.accuracy);
        // Keeps a reference to options, not a copy, so options must outlive it and should not
        // change from here on. The empty braces are the written set, filled in by a tuning mode
        // when a write prefix is given.
        run_context context{
            options, rig.width(), rig.height(), search_bands(rig.width()), hand_off_of(options), {},
            lens_band_scales(lenses)};
        // Built from context.bands, the same list the progress lines and reports use, so a band
        // index means the same in the images and in the output.
        const auto band_images =
            avs::camera_band_images(images, context.bands, static_cast<int>(seam_margin(rig.width())), options.threads,
                                    context.lens_scales);
        // The first mode that matches wins, in this order; a single camera is what remains when
        // none of the three is set.
        if (options.distance_search) {
            return search_stitching_distance(options, rig, generator, band_images, context, out, err);
        }
        if (options.check) {
            return check_cameras(options, rig, generator, luts, band_images, context, out);
        }
        // The calibrated LUTs are moved into the tuning modes, as nothing here reads them
        // afterwards.
        if (options.all_cameras) {
            return tune_cameras(options, rig, generator, std::move(luts), band_images, context, out, err);
        }
        return tune_camera(options, rig, generator, std::move(luts), band_images, context, out, err);
    } catch (const autotune_error& failure) {
        // The status comes with the exception: a refusal by the generator carries the generator's
        // own result.
        avs::report_failure("avs_autotune", failure.status(), failure.what(), given.json, out, err);
        return failure.status();
    } catch (const avs::input_error& failure) {
        avs::report_failure("avs_autotune", status_unusable_input, failure.what(), given.json, out, err);
        return status_unusable_input;
    } catch (const std::bad_alloc&) {
        avs::report_failure("avs_autotune", status_out_of_memory, "out of memory", given.json, out, err);
        return status_out_of_memory;
    }
}

} // namespace autotune
