/*
 * Turns the arguments of avs_autotune into an autotune_options, or into a usage error or an early
 * stop. The parser's constructor registers the options with CLI11, and their handlers check each
 * value and store it in the shared options_ while the command line is read. Only then does run
 * check which options go together, since that needs the whole line and not one value. For this the
 * parser keeps pointers to some options, whose counts tell whether they were given. The modes are
 * tried in a fixed order: distance search, check, then tuning of one camera or all.
 */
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

// Holds the usage lines, the body of the help and the exit statuses with their meanings. The body
// is a raw string, so its line breaks and indentation are part of the text. Status 255 is what a
// shell sees of a result of -1, as only the low eight bits are kept.
const avs::command_help help = {
    {"avs_autotune --cal FILE --images PATTERN --camera N [OPTIONS]",
     "avs_autotune --luts PREFIX --images PATTERN --camera N [OPTIONS]",
     "avs_autotune --cal FILE --images PATTERN --check [OPTIONS]",
     "avs_autotune --cal FILE --images PATTERN --camera all [--reference N] [OPTIONS]",
     "avs_autotune --cal FILE --images PATTERN --distance-search MIN,MAX [OPTIONS]"},
    R"(The calibration tells its source by its content. With --luts, the LUT set's manifest names the
calibration, the accuracy and the stitching distance its LUTs were made with; options given must
agree with it.

The values found are applied on an AVSP rig by avs_fine_tuning, in whole degrees and
pixels, under the LUT directory of --luts or --lut-dir; on a PTGui or Hugin rig
(avs_fine_tuning reads only AVSP calibrations) by avs_lutgen --tune, in hundredths.
Progress goes to standard error, one line per search stage.

Examples:
  avs_autotune --cal calibration/4eye_2688x1520.cal --images cam_%d.png --camera 1 --luts lut/
  avs_autotune --cal calibration/4eye_2688x1520.cal --images cam_%d.png --check
  avs_autotune --luts lut/ --images shot_%d.jpg --camera all --write tuned/)",
    {{0, "found (or checked)"},
     {1, "out of memory"},
     {avs::status_usage, "usage error or unusable input: a bad command line, an unreadable calibration or image, "
                         "a wrong image size, a camera not in the rig, a LUT set without every camera, a start "
                         "value outside the generator's ranges, no overlap, a distance search on a PTGui/Hugin rig"},
     {3, "the generator refused the calibration"},
     {4, "the tuned LUT set could not be written (its directory is checked before the search)"},
     {5, "the generator refused a request"},
     {255, "the generator's result -1"}},
};

// Serves one command line. The handlers capture this and refer to options_, so the object has to
// stay where it was built until run returns.
class parser {
public:
    parser()
        : app_("Finds the fine-tuning values of camera N that make its image agree best with the cameras it "
               "overlaps, from the rig's own captured images, regenerating its LUT with the generator for every "
               "trial; with --check, which cameras are out of tune; with --camera all, the values of every camera "
               "out of tune (or of every camera but the reference), one after the other until none improves; or, "
               "with --distance-search, the stitching distance that makes the seams of all cameras agree best.",
               "avs_autotune")
    {
        avs::follow_conventions(app_, help);
        avs::add_calibration_type(app_, options_.given.type,
                                  "the calibration's source, avsp, ptgui or hugin, to check (the content tells it)");
        // Handlers return nullopt to accept a value, or the text of the error to refuse it.
        avs::add_valued(app_, "--cal", "FILE",
                        "the calibration: an AVSP calibration file of at most 22528 bytes, or a PTGui or Hugin "
                        "project (default: the one the --luts set's manifest names)",
                        [this](const std::string& value) -> outcome {
                            // An empty path has to be refused here, because run takes an empty
                            // calibration_path to mean that --cal was not given.
                            if (value.empty()) {
                                return "option --cal needs a non-empty value";
                            }
                            options_.calibration_path = value;
                            return std::nullopt;
                        });
        avs::add_valued(app_, "--luts", "PREFIX",
                        "the LUT set the rig runs with (PREFIX + avsp_mesh_out_N.bin): its manifest says what "
                        "they were made with; it must hold every camera, and the printed command writes there",
                        [this](const std::string& value) -> outcome {
                            // Refused for the same reason as an empty --cal: run tests luts for
                            // emptiness.
                            if (value.empty()) {
                                return "option --luts needs a non-empty value";
                            }
                            options_.given.luts = value;
                            return std::nullopt;
                        });
        // Required in every mode, so unlike --cal and --camera its absence needs no test in run.
        avs::add_camera_pattern(app_, "--images", options_.image_pattern,
                                "camera images, PNG or JPEG, %d standing for the camera index (cam%d.png names "
                                "cam0.png, cam1.png, ...); all of the rig's size")
            ->required();
        // Kept in tuning_options_ so that --camera is refused beside --check and
        // --distance-search, whatever its value.
        tuning_options_.push_back(avs::add_valued(app_, "--camera", "N", "the camera to tune, or all",
                                                  [this](const std::string& value) { return take_camera(value); }));
        avs::add_switch(app_, "--check", "name the cameras out of tune, tune none", options_.check);
        reference_ = avs::add_valued(app_, "--reference", "N", "with --camera all: tune every camera but N",
                                     [this](const std::string& value) { return take_reference(value); });
        // Held by itself, not in a group, because only a distance search refuses it; a check
        // accepts a stitching distance.
        stitch_distance_ = avs::add_stitch_distance(
            app_, options_.given.stitch_distance,
            "stitching distance, 0.5 to 10000 (default: the LUT set's, otherwise 2)");
        avs::add_accuracy(app_, options_.given.accuracy,
                          "LUT sampling grid, high or low (default: the LUT set's, otherwise high)");
        tuning_options_.push_back(avs::add_valued(
            app_, "--params", "LIST", "the values to search, from yaw,pitch,roll,ox,oy (default all five)",
            [this](const std::string& value) { return take_params(value); }));
        // Needed twice: in tuning_options_ for the modes that search no camera, and as start_ for
        // --camera all, which refuses this option but accepts --params.
        start_ = avs::add_valued(app_, "--start", "YAW,PITCH,ROLL,OX,OY",
                                 "start values: yaw, pitch, roll in degrees, offsets in pixels, as avs_lutgen "
                                 "--tune takes them (default 0,0,0,0,0); the values not searched keep them",
                                 [this](const std::string& value) { return take_start(value); });
        tuning_options_.push_back(start_);
        hand_off_options_.push_back(avs::add_valued(
            app_, "--lut-dir", "DIR", "the LUT directory the printed command names instead (the device's path to it)",
            [this](const std::string& value) {
                // A directory: the device tool's -PATH is a prefix and needs the "/".
                return take_path("--lut-dir", value.empty() || value.back() == '/' ? value : value + "/",
                                 options_.lut_dir);
            }));
        // Taken literally, with no slash added: "tuned/" names a directory, "tuned" the beginning
        // of the file names.
        hand_off_options_.push_back(avs::add_valued(
            app_, "--write", "PREFIX",
            "write the tuned LUT set under PREFIX: every camera, the tuned ones with the values found (hundredths), "
            "replaced as one set with its manifest",
            [this](const std::string& value) { return take_path("--write", value, options_.write_prefix); }));
        avs::add_valued(app_, "--distance-search", "MIN,MAX",
                                           "search the stitching distance in MIN..MAX instead of a camera",
                                           [this](const std::string& value) { return take_distance_search(value); });
        avs::add_threads(app_, options_.threads);
        avs::add_switch(app_, "--json", "the result as one JSON document on standard output", options_.json);
    }

    // Reads the line first, then checks the combinations. The order of the checks decides which
    // message a command line with several mistakes gets.
    parse_result run(std::span<const std::string> arguments)
    {
        if (auto stop = avs::read_command_line(app_, arguments)) {
            return avs::stopped<autotune_options>(*stop);
        }
        // Either option will do, since a LUT set's manifest can name the calibration.
        if (options_.calibration_path.empty() && options_.given.luts.empty()) {
            return usage_error{"--cal is required (or --luts PREFIX of a LUT set with a manifest)"};
        }
        // Cannot be checked in the handler, because --camera all may follow --reference on the
        // command line.
        if (reference_->count() > 0 && !options_.all_cameras) {
            return usage_error{"--reference needs --camera all"};
        }
        // Comes before the check mode, so that giving both is reported as a conflict. It returns
        // before the test for a missing --camera, which this mode does not need.
        if (options_.distance_search) {
            return refused_with("--distance-search", {tuning_options_, hand_off_options_, {stitch_distance_}},
                                options_.check);
        }
        // Passes false because --check is the mode itself here and would otherwise be refused
        // beside itself.
        if (options_.check) {
            return refused_with("--check", {tuning_options_, hand_off_options_}, false);
        }
        // Tests the count and not the values, so even --start 0,0,0,0,0 is refused.
        if (options_.all_cameras && start_->count() > 0) {
            return usage_error{"--start cannot be combined with --camera all: each camera starts as it is"};
        }
        if (!options_.camera && !options_.all_cameras) {
            return usage_error{"missing --camera (or --check, or --distance-search)"};
        }
        return options_;
    }

private:
    // The options given of those the mode cannot take; with_check when --check
    // was given beside the mode.
    parse_result refused_with(const std::string& mode, const std::vector<std::vector<const CLI::Option*>>& groups,
                              bool with_check) const
    {
        // Has its own flag because --check is a switch bound to a bool, with no option pointer in
        // the groups.
        if (with_check) {
            return usage_error{"--check cannot be combined with " + mode};
        }
        // Reports the first conflict in the order of the groups, not of the command line:
        // --distance-search 1,5 --write x --camera 1 names --camera. Without a conflict the
        // options themselves are returned, so run can pass this result straight on.
        for (const auto& group : groups) {
            for (const CLI::Option* option : group) {
                if (option->count() > 0) {
                    return usage_error{option->get_name() + " cannot be combined with " + mode};
                }
            }
        }
        return options_;
    }

    outcome take_camera(const std::string& value)
    {
        // Tested before the number is parsed, as "all" is no index. It sets all_cameras and leaves
        // camera empty, and run accepts either.
        if (value == "all") {
            options_.all_cameras = true;
            return std::nullopt;
        }
        const auto camera = avs::parse_camera_index(value);
        if (!camera) {
            return "--camera must be a camera index 0 to 7 or all, got " + avs::quoted(value);
        }
        options_.camera = *camera;
        return std::nullopt;
    }

    outcome take_reference(const std::string& value)
    {
        // Checks the index range only; whether --camera all was given as well is left to run.
        const auto camera = avs::parse_camera_index(value);
        if (!camera) {
            return "--reference must be a camera index 0 to 7, got " + avs::quoted(value);
        }
        options_.reference = *camera;
        return std::nullopt;
    }

    // Shared by --lut-dir and --write, hence the option name for the message. The field is set
    // only when the value is accepted, so an absent option stays nullopt.
    static outcome take_path(const char* option, const std::string& value, std::optional<std::string>& field)
    {
        if (value.empty()) {
            return std::string("option ") + option + " needs a non-empty value";
        }
        field = value;
        return std::nullopt;
    }

    outcome take_params(const std::string& value)
    {
        // Starts with every parameter off, so the list replaces the default of all five:
        // "yaw,roll" searches these two alone. It is built apart and stored at the end, which
        // leaves options_ untouched when a name is refused.
        free_parameters free{};
        for (const auto name : split(value, ',')) {
            const auto p = parameter_named(name);
            if (!p) {
                return "--params takes names from yaw,pitch,roll,ox,oy separated by commas, got " +
                       avs::quoted(value);
            }
            // A reference into the array, so that setting slot marks the parameter and a second
            // mention of it is noticed.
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
        // All five values are stored, also those that --params leaves out of the search, which
        // keep their start value.
        options_.start = *start;
        return std::nullopt;
    }

    outcome take_distance_search(const std::string& value)
    {
        const auto ends = split(value, ',');
        // The number of parts is tested before indexing, because "5" gives one part and ends[1]
        // would be out of range. A wrong count ends in the same message as a bad number.
        const auto min = ends.size() == 2 ? parse_number<float>(ends[0]) : std::nullopt;
        const auto max = ends.size() == 2 ? parse_number<float>(ends[1]) : std::nullopt;
        // Absence is tested first, since reading an empty optional is undefined. The strict
        // comparison refuses a range without width: "3,3" fails, "0.5,10" passes.
        if (!min || !max || !valid_stitch_distance(*min) || !valid_stitch_distance(*max) || !(*min < *max)) {
            return "--distance-search must be MIN,MAX with 0.5 <= MIN < MAX <= 10000, got " + avs::quoted(value);
        }
        options_.distance_search = distance_range{*min, *max};
        return std::nullopt;
    }

    // Owns the options that the pointers below refer to, so they are valid only as long as the
    // parser lives.
    CLI::App app_;
    autotune_options options_;
    // The options of a camera's search, which neither a distance search nor
    // a check takes; those that say where the values go; a few alone.
    std::vector<const CLI::Option*> tuning_options_;
    std::vector<const CLI::Option*> hand_off_options_;
    // Null until the constructor body has registered the option; run uses these pointers without a
    // test.
    const CLI::Option* stitch_distance_ = nullptr;
    const CLI::Option* start_ = nullptr;
    const CLI::Option* reference_ = nullptr;
};

} // namespace

// Builds a new parser for each call, so no value or count is left from an earlier one. The
// temporary lives until run has returned its result by value.
parse_result parse_autotune_options(std::span<const std::string> arguments)
{
    return parser().run(arguments);
}

} // namespace autotune
