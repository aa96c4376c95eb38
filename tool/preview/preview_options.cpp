/*
 * Turns the program's arguments into one of five option records, or into the reason why none can
 * be made. A parser object registers the five commands, and each option gets a handler that checks
 * its text and writes into a record the parser owns. A handler returns nothing when the value is
 * good and a complaint otherwise. Once the line is read, run finds the chosen command, settles
 * what depends on several options together, and returns that command's record by value. The
 * handlers keep references to their targets, so the parser has to stay in place until reading is
 * over.
 */
#include "preview_options.h"

#include "cli/option_readers.h"
#include "cli/option_values.h"
#include "rig/calibration_rig.h"

#include <CLI/CLI.hpp>

#include <cmath>

namespace avs_preview {
namespace {

using handler = avs::value_taker;

// A finite number written in full.
std::optional<double> parse_number(std::string_view text)
{
    const auto value = avs::parse_number<double>(text);
    // The finite check matters to the callers: a NaN compares false with every limit, so a test
    // such as abs(x) > 360 would let it through.
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<long long> parse_integer(std::string_view text)
{
    return avs::parse_number<long long>(text);
}

using avs::split;

// Refusing the empty value lets an empty string in a record mean that the option was not given, as
// synth_options::scene relies on for the test pattern.
handler text_into(std::string& target)
{
    return [&target](const std::string& value) -> std::optional<std::string> {
        if (value.empty()) {
            return "an empty value";
        }
        target = value;
        return std::nullopt;
    };
}

// Both ends count as valid, so -360 and 360 pass and 360.5 is refused. The target keeps its
// earlier value on a refusal.
handler degrees_into(double& target)
{
    return [&target](const std::string& value) -> std::optional<std::string> {
        const auto number = parse_number(value);
        if (!number || std::abs(*number) > 360.0) {
            return "not an angle of -360 to 360 degrees: '" + value + "'";
        }
        target = *number;
        return std::nullopt;
    };
}

// Reads a size such as 640x480 into two integers. Both sides are checked before either is stored,
// so width and height change together or not at all; finish_render and run can therefore test the
// width alone to learn whether a size was given.
handler size_into(int& width, int& height, int smallest, int largest)
{
    return [&width, &height, smallest, largest](const std::string& value) -> std::optional<std::string> {
        const std::vector<std::string_view> parts = split(value, 'x');
        const std::string complaint = "not a size WxH of " + std::to_string(smallest) + " to " +
                                      std::to_string(largest) + " pixels per side: '" + value + "'";
        if (parts.size() != 2) {
            return complaint;
        }
        const auto w = parse_integer(parts[0]);
        const auto h = parse_integer(parts[1]);
        // The limits are tested on the long long values, before the casts below narrow them to
        // int.
        if (!w || !h || *w < smallest || *h < smallest || *w > largest || *h > largest) {
            return complaint;
        }
        width = static_cast<int>(*w);
        height = static_cast<int>(*h);
        return std::nullopt;
    };
}

// The description is captured by copy, because the handler runs long after the caller's temporary
// string is gone. The target is captured by reference and has to outlive the handler.
handler count_into(int& target, int smallest, int largest, const std::string& what)
{
    return [&target, smallest, largest, what](const std::string& value) -> std::optional<std::string> {
        const auto number = parse_integer(value);
        if (!number || *number < smallest || *number > largest) {
            return "not " + what + " of " + std::to_string(smallest) + " to " + std::to_string(largest) + ": '" +
                   value + "'";
        }
        target = static_cast<int>(*number);
        return std::nullopt;
    };
}

// Adds one camera's turn to the map. For 3:10,-5,0 the camera is 3, the angles are 10, -5 and 0,
// and both offsets stay 0. Offsets come as a pair, so three or five fields are accepted and four
// are refused.
handler turn_into(std::map<int, avs::camera_turn>& turns)
{
    return [&turns](const std::string& value) -> std::optional<std::string> {
        const std::string complaint = "not CAM:YAW,PITCH,ROLL[,OX,OY] with a camera 0 to 7, angles of -180 to 180 "
                                      "degrees and offsets of -8192 to 8192 pixels: '" + value + "'";
        const std::size_t colon = value.find(':');
        if (colon == std::string::npos) {
            return complaint;
        }
        const auto camera = parse_integer(value.substr(0, colon));
        // The fields are views into value itself. Splitting value.substr(colon + 1) instead would
        // leave them pointing into a temporary string that has already been destroyed.
        const std::vector<std::string_view> fields = split(std::string_view(value).substr(colon + 1), ',');
        if (!camera || *camera < 0 || *camera > 7 || (fields.size() != 3 && fields.size() != 5)) {
            return complaint;
        }
        double numbers[5] = {0, 0, 0, 0, 0};
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const auto number = parse_number(fields[i]);
            // The first three fields are angles with a limit of 180, the last two are pixel
            // offsets with a limit of 8192.
            if (!number || std::abs(*number) > (i < 3 ? 180.0 : 8192.0)) {
                return complaint;
            }
            numbers[i] = *number;
        }
        // emplace does not overwrite an existing entry, so a second turn for the same camera is
        // reported here instead of quietly replacing the first. The option itself may be repeated,
        // which makes this the place where the rule of one turn per camera is kept.
        if (!turns.emplace(static_cast<int>(*camera), avs::camera_turn{numbers[0], numbers[1], numbers[2], numbers[3],
                                                                   numbers[4]})
                 .second) {
            return "camera " + std::to_string(*camera) + " is turned twice";
        }
        return std::nullopt;
    };
}

// Adds one camera's gain to the map. 2:1.5 gives camera 2 the factor 1.5 in all three channels,
// while 2:1,0.9,1.1 sets them separately; two factors are refused.
handler gain_into(std::map<int, avs::colour>& gains)
{
    return [&gains](const std::string& value) -> std::optional<std::string> {
        const std::string complaint = "not CAM:G or CAM:R,G,B with a camera 0 to 7 and factors of 0 to 4: '" + value + "'";
        const std::size_t colon = value.find(':');
        if (colon == std::string::npos) {
            return complaint;
        }
        const auto camera = parse_integer(value.substr(0, colon));
        const std::vector<std::string_view> fields = split(std::string_view(value).substr(colon + 1), ',');
        if (!camera || *camera < 0 || *camera > 7 || (fields.size() != 1 && fields.size() != 3)) {
            return complaint;
        }
        avs::colour gain;
        for (std::size_t c = 0; c < 3; ++c) {
            // A single factor is read again for each channel by staying at field 0; with three
            // fields, channel c takes field c.
            const auto factor = parse_number(fields[fields.size() == 1 ? 0 : c]);
            if (!factor || *factor < 0.0 || *factor > 4.0) {
                return complaint;
            }
            gain[c] = static_cast<float>(*factor);
        }
        if (!gains.emplace(static_cast<int>(*camera), gain).second) {
            return "camera " + std::to_string(*camera) + " has two gains";
        }
        return std::nullopt;
    };
}

// Accepts a number from 0 to largest, both included. The complaint prints the limit cut to an
// integer, so largest should be a whole number: 64.0 reads as 64, but 0.5 would read as 0.
handler fraction_into(double& target, double largest, const std::string& what)
{
    return [&target, largest, what](const std::string& value) -> std::optional<std::string> {
        const auto number = parse_number(value);
        if (!number || *number < 0.0 || *number > largest) {
            return "not " + what + " of 0 to " + std::to_string(static_cast<int>(largest)) + ": '" + value + "'";
        }
        target = *number;
        return std::nullopt;
    };
}

handler seed_into(std::uint32_t& target)
{
    return [&target](const std::string& value) -> std::optional<std::string> {
        const auto number = parse_integer(value);
        // The range is checked while the number is still a long long. Without it the cast would
        // wrap, and 4294967296 would become seed 0.
        if (!number || *number < 0 || *number > 4294967295LL) {
            return "not a seed of 0 to 4294967295: '" + value + "'";
        }
        target = static_cast<std::uint32_t>(*number);
        return std::nullopt;
    };
}

// A reader of this program's own: its message follows the option's name.
handler named(const std::string& name, handler read)
{
    // Name and reader are captured by copy, as both are used after this function has returned. A
    // bad --yaw then reads: --yaw: not an angle of -360 to 360 degrees: '400'.
    return [name, read](const std::string& value) -> std::optional<std::string> {
        if (auto problem = read(value)) {
            return name + ": " + *problem;
        }
        return std::nullopt;
    };
}

// Registers an option whose handler complains without naming it; named adds the name. Repeating is
// allowed for --turn and --gain, whose handlers collect entries in a map, while the other handlers
// here would overwrite a single target.
CLI::Option* add_own(CLI::App& command, const std::string& name, const std::string& value_name,
                     const std::string& description, handler read, avs::repeats repeat = avs::repeats::no)
{
    return avs::add_valued(command, name, value_name, description, named(name, std::move(read)), repeat);
}

const avs::command_help program_help = {
    {"avs_preview COMMAND [OPTIONS]"},
    "avs_preview COMMAND --help shows the options of one command.",
    {{exit_done, "done"},
     {exit_failed, "an input that cannot be used or an output that cannot be written"},
     {avs::status_usage, "usage error"}},
};

// --luts PREFIX, as every command that reads LUT files takes it.
void add_luts(CLI::App& command, std::string& target)
{
    add_own(command, "--luts", "PREFIX", "LUT files PREFIX + avsp_mesh_out_N.bin, cameras 0, 1, ...",
            text_into(target))
        ->required();
}

const char* const images_help = "camera images (PNG or JPEG), %d standing for the camera number";
// The accuracy and type fields begin as empty optionals, so an option left out can be told from
// one that names the default. The defaults in these two texts are therefore not stored in the
// records.
const char* const accuracy_help =
    "the sampling grid the LUTs were made with: the set's manifest tells it; without one, high by default";
const char* const type_help =
    "calibration source of the LUTs (which way is up, where its camera model puts pixel centres): the set's "
    "manifest tells it; without one, avsp by default";

// The whole command line, each command's options read into its own record.
class parser {
public:
    // The general setup comes before the commands, since a CLI11 subcommand takes over its
    // parent's inheritable settings at the moment it is created. The records are already
    // constructed when this body runs, so the add_ methods can bind handlers to them.
    parser()
        : app_("The panorama a rig's LUTs make of its camera images, synthetic camera images of a scene, the seam "
               "score and pictures of the LUTs.",
               "avs_preview")
    {
        avs::follow_conventions(app_, program_help);
        avs::add_help_command(app_);
        add_render();
        add_synth();
        add_score();
        add_lut();
        add_pattern();
    }

    avs::read_result<preview_command> run(const std::vector<std::string>& arguments)
    {
        // If reading the line already settles the outcome, that outcome goes back as it is and no
        // record is looked at.
        if (auto stop = avs::read_command_line(app_, arguments)) {
            return avs::stopped<preview_command>(*stop);
        }
        const CLI::App& chosen = avs::chosen_command(app_);
        // The program itself comes back as the chosen command when no subcommand was named, so the
        // comparison is by address.
        if (&chosen == &app_) {
            return avs::missing_command(app_);
        }
        if (&chosen == render_) {
            return finish_render();
        }
        if (&chosen == synth_) {
            return preview_command{synth_options_};
        }
        if (&chosen == score_) {
            return preview_command{score_options_};
        }
        if (&chosen == lut_) {
            // size_into accepts no side below 1, so a width of 0 means that --image-size was not
            // given and the optional stays empty.
            if (lut_width_ > 0) {
                lut_options_.image_size = std::make_pair(lut_width_, lut_height_);
            }
            return preview_command{lut_options_};
        }
        // Whatever was not matched above is taken for the pattern command. A new command needs its
        // own branch before this line, or it would return the pattern's record.
        return preview_command{pattern_options_};
    }

private:
    void add_render()
    {
        render_ = avs::add_command(
            app_, "render", "the panorama the stitching engine makes of a rig's LUTs and camera images",
            {{"avs_preview render --luts PREFIX --images PATTERN --out FILE [OPTIONS]"}, "", {}});
        render_options& o = render_options_;
        // Zero marks a size not chosen yet. It cannot clash with a given one, because --size
        // starts at 16; finish_render replaces it.
        o.view.width = 0;
        o.view.height = 0;
        add_luts(*render_, o.luts);
        avs::add_camera_pattern(*render_, "--images", o.images, images_help)->required();
        add_own(*render_, "--out", "FILE", "the picture to write (.png, .jpg or .jpeg)", text_into(o.out))->required();
        // This handler bypasses add_own because its message already starts with the option's name,
        // which named would put there a second time.
        avs::add_valued(*render_, "--projection", "equirect|cubemap",
                        "equirect (default, 2048x1024) or cubemap (a cross, 2048x1536)",
                        [&o](const std::string& value) -> std::optional<std::string> {
                            if (value != "equirect" && value != "cubemap") {
                                return "--projection must be equirect or cubemap, got " + avs::quoted(value);
                            }
                            o.view.kind = value == "cubemap" ? avs::projection::cubemap : avs::projection::equirect;
                            return std::nullopt;
                        });
        add_own(*render_, "--size", "WxH", "picture size in pixels", size_into(o.view.width, o.view.height, 16, 16384));
        add_own(*render_, "--yaw", "Y", "turn of the view to the right, degrees", degrees_into(o.view.turn.yaw));
        add_own(*render_, "--pitch", "P", "turn of the view up, degrees", degrees_into(o.view.turn.pitch));
        add_own(*render_, "--roll", "R", "turn of the view clockwise, degrees", degrees_into(o.view.turn.roll));
        avs::add_accuracy(*render_, o.accuracy, accuracy_help);
        avs::add_calibration_type(*render_, o.type, type_help);
        avs::add_threads(*render_, o.threads);
    }

    // Settles what depends on both --projection and --size. The options may come in either order,
    // so no single handler could pick the default size.
    avs::read_result<preview_command> finish_render()
    {
        render_options& chosen = render_options_;
        if (chosen.view.width == 0) {
            chosen.view.width = 2048;
            // The cross is four faces wide and three high, so 2048x1536 gives faces of 512 pixels:
            // 2048 / 4 and 1536 / 3. An equirect picture is twice as wide as high.
            chosen.view.height = chosen.view.kind == avs::projection::cubemap ? 1536 : 1024;
        }
        if (chosen.view.kind == avs::projection::cubemap &&
            avs::cubemap_face_size(chosen.view.width, chosen.view.height) < 4) {
            return avs::usage_error_in(*render_, "a cubemap needs at least 16x12 pixels");
        }
        return preview_command{chosen};
    }

    void add_synth()
    {
        synth_ = avs::add_command(
            app_, "synth", "synthetic camera images of a scene through a calibration's camera models",
            {{"avs_preview synth --cal FILE --out PATTERN [OPTIONS]"}, "", {}});
        synth_options& o = synth_options_;
        avs::add_calibration_type(*synth_, o.type,
                                  "the calibration's source, to check (the content tells it): a file of another "
                                  "source is refused");
        add_own(*synth_, "--cal", "FILE", "the calibration", text_into(o.calibration))->required();
        add_own(*synth_, "--scene", "SCENE", "equirectangular picture of the scene (default: the test pattern)",
                text_into(o.scene));
        avs::add_camera_pattern(*synth_, "--out", o.out,
                                "camera images to write, %d standing for the camera number (.png, .jpg)")
            ->required();
        avs::add_stitch_distance(*synth_, o.distance, "stitching distance the scene lies at (default 2.0)");
        add_own(*synth_, "--turn", "CAM:YAW,PITCH,ROLL[,OX,OY]",
                "render camera CAM physically turned: yaw right, pitch up, roll clockwise (degrees), the image "
                "shifted right and down (pixels); once per camera",
                turn_into(o.turns), avs::repeats::allowed);
        // A camera without a --gain gets no entry in the map, so code that reads the gains has to
        // allow for gaps. The same holds for the turns.
        add_own(*synth_, "--gain", "CAM:G|CAM:R,G,B", "camera CAM's gain, one factor or one per channel (0 to 4)",
                gain_into(o.gains), avs::repeats::allowed);
        add_own(*synth_, "--vignetting", "K", "every camera's brightness times 1 - K r^2, r to the corner 1 (0 to 1)",
                fraction_into(o.vignetting, 1.0, "a vignetting"));
        add_own(*synth_, "--noise", "SIGMA", "Gaussian noise of SIGMA 8-bit levels (0 to 64), from --seed",
                fraction_into(o.noise, 64.0, "a noise level"));
        add_own(*synth_, "--seed", "N", "seed of the noise (default 1)", seed_into(o.seed));
        avs::add_threads(*synth_, o.threads);
    }

    void add_score()
    {
        score_ = avs::add_command(app_, "score", "seam score: how well overlapping cameras agree",
                                  {{"avs_preview score --luts PREFIX --images PATTERN [OPTIONS]"}, "", {}});
        score_options& o = score_options_;
        add_luts(*score_, o.luts);
        avs::add_camera_pattern(*score_, "--images", o.images, images_help)->required();
        avs::add_switch(*score_, "--json", "the score as one line of JSON", o.json);
        avs::add_accuracy(*score_, o.accuracy, accuracy_help);
        avs::add_switch(*score_, "--band-pass",
                        "per camera the band-pass score avs_autotune minimises, instead of plain colour differences",
                        o.band_pass);
        avs::add_calibration_type(*score_, o.type, type_help);
        avs::add_threads(*score_, o.threads);
    }

    void add_lut()
    {
        lut_ = avs::add_command(app_, "lut", "picture of each camera's LUT coverage and weights",
                                {{"avs_preview lut --luts PREFIX --out FILE [OPTIONS]"}, "", {}});
        lut_options& o = lut_options_;
        add_luts(*lut_, o.luts);
        add_own(*lut_, "--out", "FILE", "the picture to write (.png, .jpg or .jpeg)", text_into(o.out))->required();
        avs::add_accuracy(*lut_, o.accuracy, accuracy_help);
        avs::add_calibration_type(*lut_, o.type, type_help);
        // The size goes into two plain integers of the parser, since size_into needs int targets
        // and the record holds an optional pair; run joins them.
        add_own(*lut_, "--image-size", "WxH",
                "camera image size (the set's manifest tells it): masked-out samples then show grey",
                size_into(lut_width_, lut_height_, 1, 8192));
        // The default comes from the initialiser in lut_options. The help text repeats the number,
        // so the two have to be changed together.
        add_own(*lut_, "--face-size", "N", "pixels per cube face (default 128)",
                count_into(o.face_size, 16, 1024, "a face size"));
        avs::add_threads(*lut_, o.threads);
    }

    void add_pattern()
    {
        pattern_ = avs::add_command(app_, "pattern", "the test pattern scene (labelled latitude/longitude grid)",
                                    {{"avs_preview pattern --out FILE [OPTIONS]"}, "", {}});
        pattern_options& o = pattern_options_;
        add_own(*pattern_, "--out", "FILE", "the picture to write (.png, .jpg or .jpeg)", text_into(o.out))->required();
        // Without --size the record's own 4096 and 2048 stay in place, and the help text has to
        // match them.
        add_own(*pattern_, "--size", "WxH", "picture size (default 4096x2048)", size_into(o.width, o.height, 16, 16384));
    }

    CLI::App app_;
    // app_ owns the commands; these pointers merely refer to them. The add_ methods set them, and
    // run compares them with the chosen command.
    CLI::App* render_ = nullptr;
    CLI::App* synth_ = nullptr;
    CLI::App* score_ = nullptr;
    CLI::App* lut_ = nullptr;
    CLI::App* pattern_ = nullptr;
    // The handlers write straight into these records, so an option that is not given leaves the
    // initial value from the header.
    render_options render_options_;
    synth_options synth_options_;
    score_options score_options_;
    lut_options lut_options_;
    int lut_width_ = 0;
    int lut_height_ = 0;
    pattern_options pattern_options_;
};

} // namespace

avs::read_result<preview_command> parse_preview_options(const std::vector<std::string>& arguments)
{
    // Each call builds a fresh parser, so turns and gains from an earlier call cannot show up as
    // duplicates. The record is copied into the result before the temporary parser is destroyed.
    return parser().run(arguments);
}

} // namespace avs_preview
