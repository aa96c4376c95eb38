#include "autotune_run.h"

#include "autotune_report.h"
#include "rig_making.h"
#include "autotune_search/autotune_error.h"
#include "autotune_search/distance_search.h"
#include "autotune_search/lut_generation.h"
#include "autotune_search/trial_evaluator.h"
#include "autotune_search/tune_search.h"
#include "cli/camera_pattern.h"
#include "cli/json_output.h"
#include "image/image_io.h"
#include "rig/calibration_rig.h"
#include "rig/quiet_output.h"
#include "seam_score/camera_bands.h"
#include "seam_score/camera_seam.h"

#include <new>

namespace autotune {

namespace {

constexpr int status_out_of_memory = 1;
constexpr int32_t angle_limit = 18000;

// The calibration as the generator reads it, with its camera count and image
// size. The model's own messages are kept off the console (the generator
// repeats them when it reads the same block).
avs::calibration_rig load_rig(const autotune_options& options)
{
    const float distance = options.distance_search ? options.distance_search->min : options.stitch_distance;
    avs::calibration_rig rig(options.given.type, options.calibration_path, distance, avs::model_messages::silenced);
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
    std::vector<std::string> files;
    for (unsigned camera = 0; camera < cameras; ++camera) {
        files.push_back(avs::camera_file_name(pattern, static_cast<int>(camera)));
    }
    return avs::read_camera_images(files, avs::picture_size{width, height});
}

// The generator would refuse these with its own message, which the search
// keeps off the console: say it here instead.
void check_start(const tune_hundredths& start, int width, int height)
{
    const int32_t limits[parameter_count] = {angle_limit, angle_limit, angle_limit, width / 2 * 100,
                                             height / 2 * 100};
    for (int i = 0; i < parameter_count; ++i) {
        const int32_t value = start[static_cast<std::size_t>(i)];
        const int32_t limit = limits[i];
        if (value < -limit || value > limit) {
            throw autotune_error("--start " + std::string(parameter_name(static_cast<parameter>(i))) + " must be within " +
                                 decimal_text(-limit) + ".." + decimal_text(limit) + ", got " + decimal_text(value));
        }
    }
}

int tune_camera(const autotune_options& options, const avs::calibration_rig& rig, const lut_generator& generator,
                const std::vector<std::vector<plane>>& band_images, run_context& context, std::ostream& out,
                std::ostream& err)
{
    const unsigned camera = *options.camera;
    std::vector<lut_words> luts;
    tune_result result;
    {
        avs::quiet_standard_output quiet;
        generator.generate_rig(options.stitch_distance, luts);
        const seam_geometry geometry{options.accuracy, 2, seam_margin(rig.width()),
                                     avs::pixel_centres_of(rig.type())};
        const camera_seam seam(camera, luts, band_images, geometry);
        trial_evaluator trials(generator, seam, options.stitch_distance, options.threads);
        if (!(trials.evaluate(options.start).pairs > 0)) {
            throw autotune_error("camera " + std::to_string(camera) + " shares no part of its view with another camera");
        }
        context.rig_generations = rig.cameras();
        tune_search_settings settings;
        settings.free = options.free;
        settings.start = options.start;
        settings.width = rig.width();
        settings.height = rig.height();
        result = search_tuning(trials, settings,
                               [&](const stage_report& stage) { err << stage_line(stage, context.bands) << std::endl; });
    }
    if (options.json) {
        print_tuning_json(context, result, out);
    } else {
        print_tuning(context, result, out);
    }
    return 0;
}

int search_stitching_distance(const autotune_options& options, const avs::calibration_rig& rig,
                              const lut_generator& generator, const std::vector<std::vector<plane>>& band_images,
                              run_context& context, std::ostream& out, std::ostream& err)
{
    if (options.type != AVS_TYPE_AVSP) {
        throw autotune_error("--distance-search needs --type avsp: the PTGui and Hugin models turn cameras about "
                             "the rig origin and make the same LUTs at every distance");
    }
    distance_result result;
    {
        avs::quiet_standard_output quiet;
        const seam_geometry geometry{options.accuracy, 2, seam_margin(rig.width()),
                                     avs::pixel_centres_of(rig.type())};
        result = search_distance(generator, band_images, geometry, *options.distance_search, options.threads,
                                 [&](const distance_stage& stage) { err << distance_stage_line(stage) << std::endl; });
    }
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
        autotune_options options = settle_making(given, err);
        const avs::calibration_rig rig = load_rig(options);
        check_set_calibration(options, rig.file());
        options.type = rig.type();
        if (const std::string trimmed = avs::trim_notice(rig.file()); !trimmed.empty()) {
            err << "avs_autotune: " << trimmed << std::endl;
        }
        if (options.camera && *options.camera >= rig.cameras()) {
            throw autotune_error("--camera " + std::to_string(*options.camera) + " is not a camera of " +
                                 options.calibration_path + " (cameras 0 to " + std::to_string(rig.cameras() - 1) +
                                 ")");
        }
        if (options.camera && rig.cameras() < 2) {
            throw autotune_error("a rig of one camera has no seams to score");
        }
        check_start(options.start, rig.width(), rig.height());
        const auto images = read_camera_images(options.image_pattern, rig.cameras(), rig.width(), rig.height());
        run_context context{options, rig.width(), rig.height(), search_bands(rig.width()), 0};
        const auto band_images = avs::camera_band_images(images, context.bands,
                                                    static_cast<int>(seam_margin(rig.width())), options.threads);
        const lut_generator generator(rig, options.accuracy);
        if (options.distance_search) {
            return search_stitching_distance(options, rig, generator, band_images, context, out, err);
        }
        return tune_camera(options, rig, generator, band_images, context, out, err);
    } catch (const autotune_error& failure) {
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
