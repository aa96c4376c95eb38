/*
 * Reads the command line into an options record. Each option is registered with a handler that
 * checks its value and stores it, or returns a message that refuses it; an empty result means the
 * value was taken. The mask options share one state, the kind in use, so that the first one given
 * shuts out the other kinds. What depends on the calibration, such as whether a camera exists in
 * the rig, is left to the preparation of the request.
 */
#include "lutgen_options.h"

#include "cli/option_readers.h"

#include <CLI/CLI.hpp>

#include <cstdint>

namespace lutgen_cli {
namespace {

using avs::parse_number;


// Which of the mutually exclusive mask options a run uses.
enum class mask_kind { none, shared_drawn, camera_drawn, shared_file, camera_file };

// The spelling used in conflict messages. --mask-file has two, because its shared and its
// per-camera form exclude each other as well.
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
    // "3:w.png" names a camera; "w.png", ":w.png" and "a3:w.png" do not. The size of the number is
    // not judged here, so "12:w.png" counts as CAM:FILE and is left to the camera index parser
    // instead of being opened as a path.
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

// The exit statuses listed here are what scripts rely on, so they must follow the program's real
// results. A process status keeps only the low 8 bits, which is why a result of -1 shows as 255.
const avs::command_help help = {
    {"avs_lutgen --cal FILE --out PREFIX [OPTIONS]"},
    R"(The calibration tells its source by its content: an AVSP calibration file,
a PTGui project or a Hugin project. A project larger than the 22528-byte block
keeps only the lines the camera model reads (panorama, image and PTGui image
directives). Without a mask option every camera gets the rectangle covering
its whole image. The LUT files are written with the set's manifest
PREFIXavs_lut_set.json, and only when the whole request succeeded, as one set.

Examples:
  avs_lutgen --cal calibration/4eye_2688x1520.cal --out /data/lut/
  avs_lutgen --cal rig.cal --out tuned_ --distance 3.5 --tune 2:1.5,0,-0.25,3,0
  avs_lutgen --type ptgui --cal rig.pts --out /data/lut/ --mask ellipse:1300,740 --json
  avs_lutgen --cal rig.pto --out /data/lut/ --accuracy low --mask-file weights.png)",
    {{0, "success"},
     {exit_write_failed, "the LUT files could not be written (or memory ran out)"},
     {avs::status_usage, "usage error: bad or conflicting options, an unreadable or oversized calibration, "
                         "a camera outside the rig, an unusable mask file"},
     {3, "the generator refused the calibration"},
     {5, "the generator refused the request"},
     {255, "the generator's result -1 (or any result outside 1..255)"}},
};

using outcome = std::optional<std::string>;

// The command line of one run, read into options as it goes.
class parser {
public:
    // The handlers hold this or references into options_, so they are valid only as long as this
    // parser lives. The body runs after all members are set up, so they may refer to options_
    // although it is declared after app_.
    parser()
        : app_("Generates the stitching LUT of each camera of a rig from its calibration and writes PREFIX "
               "followed by avsp_mesh_out_N.bin for camera N (4194304 bytes each).",
               "avs_lutgen")
    {
        avs::follow_conventions(app_, help);
        avs::add_calibration_type(app_, options_.type,
                                  "the calibration's source, avsp, ptgui or hugin, to check: a file of another "
                                  "source is refused (the content tells the source without it)");
        text_option("--cal", "FILE",
                    "the calibration: an AVSP calibration file of at most 22528 bytes, or a PTGui or Hugin project",
                    options_.calibration_path)
            ->required();
        text_option("--out", "PREFIX", "prefix of the LUT file names, e.g. /data/lut/ or run1_", options_.out_prefix)
            ->required();
        avs::add_valued(app_, "--distance", "D", "stitching distance, 0.5 to 10000 (default 2.0)",
                        [this](const std::string& value) { return take_distance(value); });
        avs::add_accuracy(app_, options_.accuracy, "sampling grid: high (default) or low");
        avs::add_valued(app_, "--mask", "SHAPE:A,B[,OH,OV]",
                        "one drawn mask for every camera: SHAPE rect or ellipse (an ellipse with A equal to B is a "
                        "circle), half sizes A (along the rows) and B (along the columns) and the offsets of its "
                        "centre from the image centre, in pixels",
                        [this](const std::string& value) { return take_shared_mask(value); });
        // Repeating is allowed at this level; the handler itself refuses a second value for the
        // same camera.
        avs::add_valued(
            app_, "--mask-cam", "CAM:SHAPE:A,B,OH,OV",
            "a drawn mask for camera CAM only (repeatable); cameras without one get the whole-image rectangle",
            [this](const std::string& value) { return take_camera_mask(value); }, avs::repeats::allowed);
        avs::add_valued(
            app_, "--mask-file", "[CAM:]FILE",
            "FILE: one supplied mask for every camera, W x H little-endian 16-bit values in row order, or an 8-bit "
            "or 16-bit greyscale PNG of W x H pixels; CAM:FILE: a supplied mask for camera CAM (repeatable), "
            "every generated camera needs one",
            [this](const std::string& value) { return take_mask_file(value); }, avs::repeats::allowed);
        avs::add_valued(
            app_, "--tune", "CAM:YAW,PITCH,ROLL,OX,OY",
            "fine tuning of camera CAM in degrees and pixels (repeatable); only tuned cameras are generated",
            [this](const std::string& value) { return take_tuning(value); }, avs::repeats::allowed);
        avs::add_switch(app_, "--json",
                        "standard output carries one JSON document: the summary, or the error; the generator's "
                        "lines go into it",
                        options_.json);
    }

    // The handlers run inside read_command_line and fill options_ as they go. When it asks to
    // stop, the partly filled options are dropped and only the stop is passed on; otherwise the
    // caller gets a copy.
    parse_result run(std::span<const std::string> arguments)
    {
        if (auto stop = avs::read_command_line(app_, arguments)) {
            return avs::stopped<lutgen_options>(*stop);
        }
        return options_;
    }

private:
    // For options whose text is stored as given. target must be a member of options_, since the
    // handler keeps a reference to it after this call returns.
    CLI::Option* text_option(const std::string& name, const std::string& value_name, const std::string& description,
                             std::string& target)
    {
        return avs::add_valued(app_, name, value_name, description, [&target](const std::string& value) {
            target = value;
            return outcome();
        });
    }

    outcome take_distance(const std::string& value)
    {
        // Any number: the generator judges the range with its own message.
        const auto distance = parse_number<float>(value);
        if (!distance) {
            return "--distance must be a number, got " + avs::quoted(value);
        }
        options_.stitch_distance = *distance;
        return std::nullopt;
    }

    // The first mask option fixes the kind and later ones must match it: "--mask-cam" after
    // "--mask" gives "--mask-cam cannot be combined with --mask". The same kind passes again,
    // which the repeatable options need. Handlers call this before they look at the value's
    // details, so a conflict is reported ahead of a malformed value.
    outcome choose_mask_kind(mask_kind kind)
    {
        if (mask_kind_ != mask_kind::none && mask_kind_ != kind) {
            return std::string(mask_kind_option(kind)) + " cannot be combined with " + mask_kind_option(mask_kind_);
        }
        mask_kind_ = kind;
        return std::nullopt;
    }

    outcome take_shared_mask(const std::string& value)
    {
        if (auto failure = choose_mask_kind(mask_kind::shared_drawn)) {
            return failure;
        }
        // false lets the offsets be left out, so "ellipse:1300,740" is enough; --mask-cam passes
        // true and needs all four numbers.
        const auto shape = avs::parse_mask_shape(value, false);
        if (!shape) {
            return "--mask must be SHAPE:A,B or SHAPE:A,B,OH,OV with SHAPE rect or ellipse, got " + avs::quoted(value);
        }
        options_.shared_mask = *shape;
        return std::nullopt;
    }

    outcome take_camera_mask(const std::string& value)
    {
        if (auto failure = choose_mask_kind(mask_kind::camera_drawn)) {
            return failure;
        }
        // Only the first colon parts the camera from the shape, which has a colon of its own:
        // "2:rect:100,50,0,0" gives camera 2 and "rect:100,50,0,0".
        const auto colon = value.find(':');
        const auto camera = avs::parse_camera_index(std::string_view(value).substr(0, colon));
        // Without a colon, colon + 1 would wrap round to 0 and the whole text would be read as a
        // shape. A bare "3" therefore gives a camera but no shape and is refused below.
        const auto shape = colon == std::string::npos
                               ? std::nullopt
                               : avs::parse_mask_shape(std::string_view(value).substr(colon + 1), true);
        if (!camera || !shape) {
            return "--mask-cam must be CAM:SHAPE:A,B,OH,OV with CAM 0 to 7 and SHAPE rect or ellipse, got " +
                   avs::quoted(value);
        }
        // A second mask for one camera would silently replace the first when the masks are drawn,
        // so it is refused.
        for (const auto& earlier : options_.camera_masks) {
            if (earlier.camera == *camera) {
                return "--mask-cam for camera " + std::to_string(*camera) + " given twice";
            }
        }
        options_.camera_masks.push_back({*camera, *shape});
        return std::nullopt;
    }

    outcome take_mask_file(const std::string& value)
    {
        // One option carries two forms, and the text decides which: "w.png" is shared by all
        // cameras, "1:w.png" belongs to camera 1. An empty value has no colon and takes the shared
        // path.
        if (!names_a_camera(value)) {
            if (auto failure = choose_mask_kind(mask_kind::shared_file)) {
                return failure;
            }
            // The option is registered as repeatable for the sake of CAM:FILE, so the single use
            // of the shared form has to be enforced here.
            if (options_.shared_mask_file) {
                return "option --mask-file FILE given twice";
            }
            if (value.empty()) {
                return "option --mask-file needs a non-empty value";
            }
            options_.shared_mask_file = value;
            return std::nullopt;
        }
        if (auto failure = choose_mask_kind(mask_kind::camera_file)) {
            return failure;
        }
        const auto colon = value.find(':');
        const auto camera = avs::parse_camera_index(std::string_view(value).substr(0, colon));
        // Everything after the first colon is the path, so a file name may hold further colons:
        // "1:a:b" is camera 1 and file "a:b".
        const std::string path = value.substr(colon + 1);
        if (!camera || path.empty()) {
            return "--mask-file CAM:FILE needs CAM 0 to 7 and a file name, got " + avs::quoted(value);
        }
        // Two files for one camera would both be loaded and the later one would win, so the second
        // is refused.
        for (const auto& earlier : options_.camera_mask_files) {
            if (earlier.camera == *camera) {
                return "--mask-file for camera " + std::to_string(*camera) + " given twice";
            }
        }
        options_.camera_mask_files.push_back({*camera, path});
        return std::nullopt;
    }

    // "2:1.5,0,-0.25,3,0" tunes camera 2 with yaw 1.5, pitch 0, roll -0.25 and offsets 3 and 0.
    // Naming a camera here also limits the run to the tuned cameras.
    outcome take_tuning(const std::string& value)
    {
        const auto tuning = avs::parse_camera_tuning(value);
        if (!tuning) {
            return "--tune must be CAM:YAW,PITCH,ROLL,OX,OY with CAM 0 to 7 and decimal numbers, got " + avs::quoted(value);
        }
        // The list of generated cameras takes one entry per tuning, so a repeated camera would be
        // listed, and its LUT described, twice.
        for (const auto& earlier : options_.tuning) {
            if (earlier.camera == tuning->camera) {
                return "--tune for camera " + std::to_string(tuning->camera) + " given twice";
            }
        }
        options_.tuning.push_back(*tuning);
        return std::nullopt;
    }

    CLI::App app_;
    lutgen_options options_;
    // Set by choose_mask_kind alone; none until the first mask option is met.
    mask_kind mask_kind_ = mask_kind::none;
};

}  // namespace

parse_result parse_lutgen_options(std::span<const std::string> arguments)
{
    // A fresh parser for each call, so no option or mask kind carries over from an earlier one.
    // The temporary lives until run has returned, which keeps its handlers valid.
    return parser().run(arguments);
}

}  // namespace lutgen_cli
