#include "lutgen_options.h"

#include <cstdint>

namespace lutgen_cli {
namespace {

using avs::parse_number;
using avs::quoted;

// Which of the mutually exclusive mask options a run uses.
enum class mask_kind { none, shared_drawn, camera_drawn, shared_file, camera_file };

const char* mask_kind_option(mask_kind kind)
{
    switch (kind) {
    case mask_kind::shared_drawn: return "--mask";
    case mask_kind::camera_drawn: return "--mask-cam";
    case mask_kind::shared_file: return "--mask-file FILE";
    case mask_kind::camera_file: return "--mask-file CAM:FILE";
    case mask_kind::none: break;
    }
    return "";
}

// "CAM:FILE" when the text starts with a camera number and a colon; a path
// that itself starts that way can be given as "./3:name".
bool names_a_camera(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos) {
        return false;
    }
    for (std::size_t i = 0; i < colon; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

class parser {
public:
    explicit parser(std::span<const std::string> arguments) : arguments_(arguments) {}

    parse_result run()
    {
        while (next_ < arguments_.size()) {
            const std::string& option = arguments_[next_++];
            if (option == "--help") {
                options_.help = true;
                return options_;
            }
            if (option == "--version") {
                options_.version = true;
                return options_;
            }
            if (auto failure = take(option)) {
                return *failure;
            }
        }
        return finish();
    }

private:
    using outcome = std::optional<usage_error>;

    static outcome fail(std::string message) { return usage_error{std::move(message)}; }

    outcome take(const std::string& option)
    {
        if (option == "--json") {
            options_.json = true;
            return std::nullopt;
        }
        static constexpr const char* valued[] = {"--type", "--cal", "--out", "--distance", "--accuracy",
                                                 "--mask", "--mask-cam", "--mask-file", "--tune"};
        bool known = false;
        for (const char* name : valued) {
            known = known || option == name;
        }
        if (!known) {
            return fail(option.rfind("--", 0) == 0 ? "unknown option " + quoted(option)
                                                   : "unexpected argument " + quoted(option));
        }
        if (next_ >= arguments_.size()) {
            return fail("option " + option + " needs a value");
        }
        const std::string& value = arguments_[next_++];
        if (option == "--type") return take_type(value);
        if (option == "--cal") return take_once(option, options_.calibration_path, value);
        if (option == "--out") return take_once(option, options_.out_prefix, value);
        if (option == "--distance") return take_distance(value);
        if (option == "--accuracy") return take_accuracy(value);
        if (option == "--mask") return take_shared_mask(value);
        if (option == "--mask-cam") return take_camera_mask(value);
        if (option == "--mask-file") return take_mask_file(value);
        return take_tuning(value);
    }

    outcome once(const std::string& option)
    {
        for (const auto& seen : seen_) {
            if (seen == option) {
                return fail("option " + option + " given twice");
            }
        }
        seen_.push_back(option);
        return std::nullopt;
    }

    outcome take_once(const std::string& option, std::string& field, const std::string& value)
    {
        if (auto failure = once(option)) {
            return failure;
        }
        field = value;
        return std::nullopt;
    }

    outcome take_type(const std::string& value)
    {
        if (auto failure = once("--type")) {
            return failure;
        }
        const auto type = avs::parse_calibration_type(value);
        if (!type) {
            return fail("--type must be avsp, ptgui or hugin, got " + quoted(value));
        }
        options_.type = *type;
        return std::nullopt;
    }

    outcome take_distance(const std::string& value)
    {
        if (auto failure = once("--distance")) {
            return failure;
        }
        const auto distance = parse_number<float>(value);
        if (!distance) {
            return fail("--distance must be a number, got " + quoted(value));
        }
        options_.stitch_distance = *distance;
        return std::nullopt;
    }

    outcome take_accuracy(const std::string& value)
    {
        if (auto failure = once("--accuracy")) {
            return failure;
        }
        const auto accuracy = avs::parse_accuracy(value);
        if (!accuracy) {
            return fail("--accuracy must be high or low, got " + quoted(value));
        }
        options_.accuracy = *accuracy;
        return std::nullopt;
    }

    outcome choose_mask_kind(mask_kind kind)
    {
        if (mask_kind_ != mask_kind::none && mask_kind_ != kind) {
            return fail(std::string(mask_kind_option(kind)) + " cannot be combined with " +
                        mask_kind_option(mask_kind_));
        }
        mask_kind_ = kind;
        return std::nullopt;
    }

    outcome take_shared_mask(const std::string& value)
    {
        if (auto failure = choose_mask_kind(mask_kind::shared_drawn)) {
            return failure;
        }
        if (auto failure = once("--mask")) {
            return failure;
        }
        const auto shape = avs::parse_mask_shape(value, false);
        if (!shape) {
            return fail("--mask must be SHAPE:A,B or SHAPE:A,B,OH,OV with SHAPE rect or ellipse, got " +
                        quoted(value));
        }
        options_.shared_mask = *shape;
        return std::nullopt;
    }

    outcome take_camera_mask(const std::string& value)
    {
        if (auto failure = choose_mask_kind(mask_kind::camera_drawn)) {
            return failure;
        }
        const auto colon = value.find(':');
        const auto camera = avs::parse_camera_index(std::string_view(value).substr(0, colon));
        const auto shape = colon == std::string::npos
                               ? std::nullopt
                               : avs::parse_mask_shape(std::string_view(value).substr(colon + 1), true);
        if (!camera || !shape) {
            return fail("--mask-cam must be CAM:SHAPE:A,B,OH,OV with CAM 0 to 7 and SHAPE rect or ellipse, got " +
                        quoted(value));
        }
        for (const auto& earlier : options_.camera_masks) {
            if (earlier.camera == *camera) {
                return fail("--mask-cam for camera " + std::to_string(*camera) + " given twice");
            }
        }
        options_.camera_masks.push_back({*camera, *shape});
        return std::nullopt;
    }

    outcome take_mask_file(const std::string& value)
    {
        if (!names_a_camera(value)) {
            if (auto failure = choose_mask_kind(mask_kind::shared_file)) {
                return failure;
            }
            if (options_.shared_mask_file) {
                return fail("option --mask-file FILE given twice");
            }
            if (value.empty()) {
                return fail("option --mask-file needs a non-empty value");
            }
            options_.shared_mask_file = value;
            return std::nullopt;
        }
        if (auto failure = choose_mask_kind(mask_kind::camera_file)) {
            return failure;
        }
        const auto colon = value.find(':');
        const auto camera = avs::parse_camera_index(std::string_view(value).substr(0, colon));
        const std::string path = value.substr(colon + 1);
        if (!camera || path.empty()) {
            return fail("--mask-file CAM:FILE needs CAM 0 to 7 and a file name, got " + quoted(value));
        }
        for (const auto& earlier : options_.camera_mask_files) {
            if (earlier.camera == *camera) {
                return fail("--mask-file for camera " + std::to_string(*camera) + " given twice");
            }
        }
        options_.camera_mask_files.push_back({*camera, path});
        return std::nullopt;
    }

    outcome take_tuning(const std::string& value)
    {
        const auto tuning = avs::parse_camera_tuning(value);
        if (!tuning) {
            return fail("--tune must be CAM:YAW,PITCH,ROLL,OX,OY with CAM 0 to 7 and decimal numbers, got " +
                        quoted(value));
        }
        for (const auto& earlier : options_.tuning) {
            if (earlier.camera == tuning->camera) {
                return fail("--tune for camera " + std::to_string(tuning->camera) + " given twice");
            }
        }
        options_.tuning.push_back(*tuning);
        return std::nullopt;
    }

    parse_result finish()
    {
        for (const char* required : {"--type", "--cal", "--out"}) {
            bool given = false;
            for (const auto& seen : seen_) {
                given = given || seen == required;
            }
            if (!given) {
                return usage_error{std::string("missing ") + required};
            }
        }
        return options_;
    }

    std::span<const std::string> arguments_;
    std::size_t next_ = 0;
    lutgen_options options_;
    std::vector<std::string> seen_;
    mask_kind mask_kind_ = mask_kind::none;
};

}  // namespace

parse_result parse_lutgen_options(std::span<const std::string> arguments)
{
    return parser(arguments).run();
}

std::string_view lutgen_usage_text()
{
    return R"(usage: avs_lutgen --type avsp|ptgui|hugin --cal FILE --out PREFIX [--distance D] [--accuracy high|low]
                  [--mask SHAPE:A,B[,OH,OV]] [--mask-cam CAM:SHAPE:A,B,OH,OV]...
                  [--mask-file FILE | --mask-file CAM:FILE ...] [--tune CAM:YAW,PITCH,ROLL,OX,OY]...
                  [--json] [--help] [--version]

Generates the stitching LUT of each camera of a rig from its calibration and
writes PREFIX followed by avsp_mesh_out_N.bin for camera N (4194304 bytes each).
Files are written only when the whole request succeeded.

  --type T          calibration source: avsp (AVSP calibration file), ptgui or
                    hugin (panorama project text)
  --cal FILE        the calibration, at most 22528 bytes
  --out PREFIX      prefix of the LUT file names, e.g. /data/lut/ or run1_
  --distance D      stitching distance, 0.5 to 10000 (default 2.0)
  --accuracy A      sampling grid: high (default) or low
  --mask SHAPE:A,B[,OH,OV]
                    one drawn mask for every camera: SHAPE rect or ellipse
                    (an ellipse with A equal to B is a circle), half sizes A
                    (along the rows) and B (along the columns) and the offsets
                    of its centre from the image centre, in pixels
  --mask-cam CAM:SHAPE:A,B,OH,OV
                    a drawn mask for camera CAM only (repeatable); cameras
                    without one get the whole-image rectangle
  --mask-file FILE  one supplied mask for every camera: W x H little-endian
                    16-bit values in row order, or an 8-bit or 16-bit
                    greyscale PNG of W x H pixels
  --mask-file CAM:FILE
                    a supplied mask for camera CAM (repeatable); every
                    generated camera needs one
  --tune CAM:YAW,PITCH,ROLL,OX,OY
                    fine tuning of camera CAM in degrees and pixels
                    (repeatable); only tuned cameras are generated
  --json            print a JSON summary on the last line of standard output
  --help            print this text
  --version         print the version

Without a mask option every camera gets the rectangle covering its whole image.

Exit status: 0 success; 2 usage error; 1 the LUT files could not be written;
otherwise the generator's result (3 or 5 for a refused calibration or request,
255 for -1).

Examples:
  avs_lutgen --type avsp --cal calibration/4eye_2688x1520.cal --out /data/lut/
  avs_lutgen --type avsp --cal rig.cal --out tuned_ --distance 3.5 --tune 2:1.5,0,-0.25,3,0
  avs_lutgen --type ptgui --cal rig.pts --out /data/lut/ --mask ellipse:1300,740 --json
  avs_lutgen --type hugin --cal rig.pto --out /data/lut/ --accuracy low --mask-file weights.png
)";
}

}  // namespace lutgen_cli
