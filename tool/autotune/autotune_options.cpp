#include "autotune_options.h"

#include "cli/camera_pattern.h"
#include "cli/option_values.h"
#include "rig/calibration_rig.h"

#include <cmath>
#include <vector>

namespace autotune {

namespace {

using avs::max_threads;
using avs::parse_number;
using avs::quoted;
using avs::split;
using avs::valid_stitch_distance;

class parser {
public:
    explicit parser(std::span<const std::string> arguments) : arguments_(arguments) {}

    parse_result run()
    {
        while (next_ < arguments_.size()) {
            const std::string& option = arguments_[next_++];
            if (option == "--help" || option == "-h") {
                options_.help = true;
                return options_;
            }
            if (option == "--json" || option == "--check") {
                if (auto failure = once(option)) {
                    return *failure;
                }
                (option == "--json" ? options_.json : options_.check) = true;
                continue;
            }
            const auto taker = value_taker(option);
            if (!taker) {
                return usage_error{"unknown option " + quoted(option)};
            }
            if (next_ == arguments_.size()) {
                return usage_error{"option " + option + " needs a value"};
            }
            if (auto failure = once(option)) {
                return *failure;
            }
            if (auto failure = (this->*taker)(arguments_[next_++])) {
                return *failure;
            }
        }
        return finish();
    }

private:
    using outcome = std::optional<usage_error>;
    using taker = outcome (parser::*)(const std::string&);

    static taker value_taker(std::string_view option)
    {
        if (option == "--type") return &parser::take_type;
        if (option == "--cal") return &parser::take_calibration;
        if (option == "--images") return &parser::take_images;
        if (option == "--camera") return &parser::take_camera;
        if (option == "--reference") return &parser::take_reference;
        if (option == "--distance") return &parser::take_distance;
        if (option == "--accuracy") return &parser::take_accuracy;
        if (option == "--params") return &parser::take_params;
        if (option == "--start") return &parser::take_start;
        if (option == "--distance-search") return &parser::take_distance_search;
        if (option == "--threads") return &parser::take_threads;
        if (option == "--luts") return &parser::take_lut_set;
        if (option == "--lut-dir") return &parser::take_lut_dir;
        if (option == "--write") return &parser::take_write;
        return nullptr;
    }

    outcome once(const std::string& option)
    {
        for (const auto& seen : seen_) {
            if (seen == option) {
                return usage_error{"option " + option + " given twice"};
            }
        }
        seen_.push_back(option);
        return std::nullopt;
    }

    bool given(std::string_view option) const
    {
        for (const auto& seen : seen_) {
            if (seen == option) {
                return true;
            }
        }
        return false;
    }

    outcome take_type(const std::string& value)
    {
        const auto type = avs::parse_calibration_type(value);
        if (!type) {
            return usage_error{"--type must be avsp, ptgui or hugin, got " + quoted(value)};
        }
        options_.type = *type;
        return std::nullopt;
    }

    outcome take_calibration(const std::string& value)
    {
        if (value.empty()) {
            return usage_error{"option --cal needs a non-empty value"};
        }
        options_.calibration_path = value;
        return std::nullopt;
    }

    outcome take_images(const std::string& value)
    {
        if (const auto problem = avs::camera_pattern_problem(value)) {
            return usage_error{"--images: " + *problem};
        }
        options_.image_pattern = value;
        return std::nullopt;
    }

    outcome take_camera(const std::string& value)
    {
        if (value == "all") {
            options_.all_cameras = true;
            return std::nullopt;
        }
        const auto camera = avs::parse_camera_index(value);
        if (!camera) {
            return usage_error{"--camera must be a camera index 0 to 7 or all, got " + quoted(value)};
        }
        options_.camera = *camera;
        return std::nullopt;
    }

    outcome take_reference(const std::string& value)
    {
        const auto camera = parse_number<unsigned>(value);
        if (!camera || *camera >= OT_AVS_MAX_CAMERA_NUM) {
            return usage_error{"--reference must be a camera index 0 to 7, got " + quoted(value)};
        }
        options_.reference = *camera;
        return std::nullopt;
    }

    outcome take_distance(const std::string& value)
    {
        const auto distance = parse_number<float>(value);
        if (!distance || !valid_stitch_distance(*distance)) {
            return usage_error{"--distance must be a number from 0.5 to 10000, got " + quoted(value)};
        }
        options_.stitch_distance = *distance;
        return std::nullopt;
    }

    outcome take_accuracy(const std::string& value)
    {
        const auto accuracy = avs::parse_accuracy(value);
        if (!accuracy) {
            return usage_error{"--accuracy must be high or low, got " + quoted(value)};
        }
        options_.accuracy = *accuracy;
        return std::nullopt;
    }

    outcome take_params(const std::string& value)
    {
        free_parameters free{};
        for (const auto name : split(value, ',')) {
            const auto p = parameter_named(name);
            if (!p) {
                return usage_error{"--params takes names from yaw,pitch,roll,ox,oy separated by commas, got " +
                                   quoted(value)};
            }
            bool& slot = free[static_cast<std::size_t>(*p)];
            if (slot) {
                return usage_error{"--params names " + std::string(name) + " twice"};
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
            return usage_error{"--start must be YAW,PITCH,ROLL,OX,OY as decimal numbers, got " + quoted(value)};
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
            return usage_error{"--distance-search must be MIN,MAX with 0.5 <= MIN < MAX <= 10000, got " +
                               quoted(value)};
        }
        options_.distance_search = distance_range{*min, *max};
        return std::nullopt;
    }

    static outcome take_path(const char* option, const std::string& value, std::optional<std::string>& field)
    {
        if (value.empty()) {
            return usage_error{std::string("option ") + option + " needs a non-empty value"};
        }
        field = value;
        return std::nullopt;
    }

    outcome take_lut_set(const std::string& value) { return take_path("--luts", value, options_.lut_set); }

    outcome take_lut_dir(const std::string& value)
    {
        // A directory: the device tool's -PATH is a prefix and needs the "/".
        return take_path("--lut-dir", value.empty() || value.back() == '/' ? value : value + "/", options_.lut_dir);
    }

    outcome take_write(const std::string& value) { return take_path("--write", value, options_.write_prefix); }

    outcome take_threads(const std::string& value)
    {
        const auto threads = avs::parse_thread_count(value, 0);
        if (!threads) {
            return usage_error{"--threads must be 0 (the machine's count) to " + std::to_string(max_threads) +
                               ", got " + quoted(value)};
        }
        options_.threads = *threads;
        return std::nullopt;
    }

    parse_result finish() const
    {
        for (const char* required : {"--type", "--cal", "--images"}) {
            if (!given(required)) {
                return usage_error{std::string("missing ") + required};
            }
        }
        if (given("--reference") && !options_.all_cameras) {
            return usage_error{"--reference needs --camera all"};
        }
        if (options_.distance_search) {
            for (const char* camera_option :
                 {"--camera", "--params", "--start", "--distance", "--check", "--lut-dir", "--write"}) {
                if (given(camera_option)) {
                    return usage_error{std::string(camera_option) + " cannot be combined with --distance-search"};
                }
            }
            return options_;
        }
        if (options_.check) {
            for (const char* camera_option : {"--camera", "--params", "--start", "--lut-dir", "--write"}) {
                if (given(camera_option)) {
                    return usage_error{std::string(camera_option) + " cannot be combined with --check"};
                }
            }
            return options_;
        }
        if (options_.all_cameras && given("--start")) {
            return usage_error{"--start cannot be combined with --camera all: each camera starts as it is"};
        }
        if (!given("--camera")) {
            return usage_error{"missing --camera (or --check, or --distance-search)"};
        }
        return options_;
    }

    std::span<const std::string> arguments_;
    std::size_t next_ = 0;
    autotune_options options_;
    std::vector<std::string> seen_;
};

} // namespace

parse_result parse_autotune_options(std::span<const std::string> arguments)
{
    return parser(arguments).run();
}

std::string_view autotune_usage_text()
{
    return "usage: avs_autotune --type avsp|ptgui|hugin --cal FILE --images PATTERN --camera N\n"
           "                    [--luts PREFIX] [--lut-dir DIR] [--write PREFIX]\n"
           "                    [--distance D] [--accuracy high|low] [--params yaw,pitch,roll,ox,oy]\n"
           "                    [--start YAW,PITCH,ROLL,OX,OY] [--threads T] [--json]\n"
           "       avs_autotune --type avsp|ptgui|hugin --cal FILE --images PATTERN --check\n"
           "                    [--luts PREFIX] [--distance D] [--accuracy high|low] [--threads T] [--json]\n"
           "       avs_autotune --type avsp|ptgui|hugin --cal FILE --images PATTERN --camera all\n"
           "                    [--reference N] [--luts PREFIX] [--lut-dir DIR] [--write PREFIX]\n"
           "                    [--distance D] [--accuracy high|low]\n"
           "                    [--params yaw,pitch,roll,ox,oy] [--threads T] [--json]\n"
           "       avs_autotune --type avsp|ptgui|hugin --cal FILE --images PATTERN\n"
           "                    --distance-search MIN,MAX [--accuracy high|low] [--threads T] [--json]\n"
           "\n"
           "Finds the fine-tuning values of camera N that make its image agree best with the\n"
           "cameras it overlaps, from the rig's own captured images, regenerating its LUT with\n"
           "the generator for every trial; with --check, which cameras are out of tune; with\n"
           "--camera all, the values of every camera out of tune (or of every camera but the\n"
           "reference), one after the other until none improves; or, with --distance-search,\n"
           "the stitching distance that makes the seams of all cameras agree best.\n"
           "\n"
           "  --type          calibration source: avsp (AVSP calibration file), ptgui, hugin\n"
           "  --cal FILE      the calibration (at most 22528 bytes)\n"
           "  --images PAT    camera images, PNG or JPEG, %d standing for the camera index\n"
           "                  (cam%d.png names cam0.png, cam1.png, ...); all of the rig's size\n"
           "  --camera N      the camera to tune, or all\n"
           "  --check         name the cameras out of tune, tune none\n"
           "  --reference N   with --camera all: tune every camera but N\n"
           "  --distance D    stitching distance, 0.5 to 10000 (default 2)\n"
           "  --accuracy      LUT sampling grid, high (default) or low\n"
           "  --params LIST   the values to search, from yaw,pitch,roll,ox,oy (default all five)\n"
           "  --start V,...   start values: yaw, pitch, roll in degrees, offsets in pixels, as\n"
           "                  avs_lutgen --tune takes them (default 0,0,0,0,0); the values not\n"
           "                  searched keep them\n"
           "  --distance-search MIN,MAX\n"
           "                  search the stitching distance in MIN..MAX instead of a camera\n"
           "  --luts PREFIX   the rig's LUT set (PREFIX followed by avsp_mesh_out_N.bin), checked\n"
           "                  to hold every camera; the printed command writes there\n"
           "  --lut-dir DIR   the LUT directory the printed command names instead (the\n"
           "                  device's path to the set)\n"
           "  --write PREFIX  write the tuned LUT set under PREFIX, every camera, the tuned\n"
           "                  ones with the values found (hundredths), replaced as one set\n"
           "  --threads T     worker threads, 0 for one per processor (default); the result\n"
           "                  does not depend on it\n"
           "  --json          the result as one JSON document on standard output\n"
           "  --help          this text\n"
           "\n"
           "The values found are applied on an AVSP rig by avs_fine_tuning, in whole degrees\n"
           "and pixels, with the LUT directory of --luts or --lut-dir; on a PTGui or Hugin rig\n"
           "(avs_fine_tuning reads only AVSP calibrations) by avs_lutgen --tune, in hundredths.\n"
           "\n"
           "Progress goes to standard error, one line per search stage. Exit status: 0 found,\n"
           "2 usage or unusable input, 1 out of memory, 4 the tuned LUT set could not be\n"
           "written, otherwise the generator's result.\n";
}

} // namespace autotune
