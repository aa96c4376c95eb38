#include "autotune_options.h"

#include "cli/option_readers.h"
#include "cli/option_values.h"
#include "rig/calibration_rig.h"

#include <CLI/CLI.hpp>

#include <vector>

namespace autotune {

namespace {

using avs::parse_number;
using avs::split;
using avs::valid_stitch_distance;
using outcome = std::optional<std::string>;

const avs::command_help help = {
    {"avs_autotune --cal FILE --images PATTERN --camera N [OPTIONS]",
     "avs_autotune --luts PREFIX --images PATTERN --camera N [OPTIONS]",
     "avs_autotune --cal FILE --images PATTERN --distance-search MIN,MAX [OPTIONS]"},
    "The calibration tells its source by its content. With --luts, the LUT set's manifest names the\n"
    "calibration, the accuracy and the stitching distance its LUTs were made with; options given must\n"
    "agree with it. Progress goes to standard error, one line per search stage.",
    {{0, "found"},
     {1, "out of memory"},
     {avs::status_usage, "usage error or unusable input: a bad command line, an unreadable calibration or image, "
                         "a wrong image size, a camera not in the rig, a start value outside the generator's "
                         "ranges, no overlap, a distance search on a PTGui/Hugin rig"},
     {3, "the generator refused the calibration"},
     {5, "the generator refused a request"},
     {255, "the generator's result -1"}},
};

class parser {
public:
    parser()
        : app_("Finds the fine-tuning values of camera N that make its image agree best with the cameras it "
               "overlaps, from the rig's own captured images, regenerating its LUT with the generator for every "
               "trial; or, with --distance-search, the stitching distance that makes the seams of all cameras "
               "agree best.",
               "avs_autotune")
    {
        avs::follow_conventions(app_, help);
        avs::add_calibration_type(app_, options_.given.type,
                                  "the calibration's source, avsp, ptgui or hugin, to check (the content tells it)");
        avs::add_valued(app_, "--cal", "FILE",
                        "the calibration: an AVSP calibration file of at most 22528 bytes, or a PTGui or Hugin "
                        "project (default: the one the --luts set's manifest names)",
                        [this](const std::string& value) -> outcome {
                            if (value.empty()) {
                                return "option --cal needs a non-empty value";
                            }
                            options_.calibration_path = value;
                            return std::nullopt;
                        });
        avs::add_valued(app_, "--luts", "PREFIX",
                        "the LUT set the rig runs with (PREFIX + avsp_mesh_out_N.bin): its manifest says what "
                        "they were made with",
                        [this](const std::string& value) -> outcome {
                            if (value.empty()) {
                                return "option --luts needs a non-empty value";
                            }
                            options_.given.luts = value;
                            return std::nullopt;
                        });
        avs::add_camera_pattern(app_, "--images", options_.image_pattern,
                                "camera images, PNG or JPEG, %d standing for the camera index (cam%d.png names "
                                "cam0.png, cam1.png, ...); all of the rig's size")
            ->required();
        camera_options_.push_back(avs::add_valued(app_, "--camera", "N", "the camera to tune",
                                                  [this](const std::string& value) { return take_camera(value); }));
        camera_options_.push_back(avs::add_stitch_distance(
            app_, options_.given.stitch_distance,
            "stitching distance, 0.5 to 10000 (default: the LUT set's, otherwise 2)"));
        avs::add_accuracy(app_, options_.given.accuracy,
                          "LUT sampling grid, high or low (default: the LUT set's, otherwise high)");
        camera_options_.push_back(avs::add_valued(
            app_, "--params", "LIST", "the values to search, from yaw,pitch,roll,ox,oy (default all five)",
            [this](const std::string& value) { return take_params(value); }));
        camera_options_.push_back(avs::add_valued(
            app_, "--start", "YAW,PITCH,ROLL,OX,OY",
            "start values: yaw, pitch, roll in degrees, offsets in pixels, as avs_lutgen --tune takes them "
            "(default 0,0,0,0,0); the values not searched keep them",
            [this](const std::string& value) { return take_start(value); }));
        avs::add_valued(app_, "--distance-search", "MIN,MAX",
                                           "search the stitching distance in MIN..MAX instead of a camera",
                                           [this](const std::string& value) { return take_distance_search(value); });
        avs::add_threads(app_, options_.threads);
        avs::add_switch(app_, "--json", "the result as one JSON document on standard output", options_.json);
    }

    parse_result run(std::span<const std::string> arguments)
    {
        if (auto stop = avs::read_command_line(app_, arguments)) {
            return avs::stopped<autotune_options>(*stop);
        }
        if (options_.calibration_path.empty() && options_.given.luts.empty()) {
            return usage_error{"--cal is required (or --luts PREFIX of a LUT set with a manifest)"};
        }
        if (options_.distance_search) {
            for (const CLI::Option* camera_option : camera_options_) {
                if (camera_option->count() > 0) {
                    return usage_error{camera_option->get_name() + " cannot be combined with --distance-search"};
                }
            }
            return options_;
        }
        if (!options_.camera) {
            return usage_error{"missing --camera (or --distance-search)"};
        }
        return options_;
    }

private:
    outcome take_camera(const std::string& value)
    {
        const auto camera = avs::parse_camera_index(value);
        if (!camera) {
            return "--camera must be a camera index 0 to 7, got " + avs::quoted(value);
        }
        options_.camera = *camera;
        return std::nullopt;
    }

    outcome take_params(const std::string& value)
    {
        free_parameters free{};
        for (const auto name : split(value, ',')) {
            const auto p = parameter_named(name);
            if (!p) {
                return "--params takes names from yaw,pitch,roll,ox,oy separated by commas, got " +
                       avs::quoted(value);
            }
            bool& slot = free[static_cast<std::size_t>(*p)];
            if (slot) {
                return "--params names " + std::string(name) + " twice";
            }
            slot = true;
        }
        options_.free = free;
        return std::nullopt;
    }

    outcome take_start(const std::string& value)
    {
        const auto start = avs::parse_tune_values(value);
        if (!start) {
            return "--start must be YAW,PITCH,ROLL,OX,OY as decimal numbers, got " + avs::quoted(value);
        }
        options_.start = *start;
        return std::nullopt;
    }

    outcome take_distance_search(const std::string& value)
    {
        const auto ends = split(value, ',');
        const auto min = ends.size() == 2 ? parse_number<float>(ends[0]) : std::nullopt;
        const auto max = ends.size() == 2 ? parse_number<float>(ends[1]) : std::nullopt;
        if (!min || !max || !valid_stitch_distance(*min) || !valid_stitch_distance(*max) || !(*min < *max)) {
            return "--distance-search must be MIN,MAX with 0.5 <= MIN < MAX <= 10000, got " + avs::quoted(value);
        }
        options_.distance_search = distance_range{*min, *max};
        return std::nullopt;
    }

    CLI::App app_;
    autotune_options options_;
    // The options of a camera search, which a distance search does not take.
    std::vector<const CLI::Option*> camera_options_;
};

} // namespace

parse_result parse_autotune_options(std::span<const std::string> arguments)
{
    return parser().run(arguments);
}

} // namespace autotune
