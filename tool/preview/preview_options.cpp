#include "preview_options.h"

#include "cli/camera_pattern.h"
#include "cli/option_values.h"
#include "rig/calibration_rig.h"

#include <cmath>
#include <functional>
#include <set>

namespace avs_preview {
namespace {

const char* const general_usage =
    "usage: avs_preview COMMAND [OPTIONS]\n"
    "\n"
    "  render   the panorama the stitching engine makes of a rig's LUTs and camera images\n"
    "  synth    synthetic camera images of a scene through a calibration's camera models\n"
    "  score    seam score: how well overlapping cameras agree\n"
    "  lut      picture of each camera's LUT coverage and weights\n"
    "  pattern  the test pattern scene (labelled latitude/longitude grid)\n"
    "\n"
    "avs_preview COMMAND --help shows the options of a command.\n";

const char* const render_usage =
    "usage: avs_preview render --luts PREFIX --images PATTERN --out FILE.png\n"
    "                          [--projection equirect|cubemap] [--size WxH]\n"
    "                          [--yaw Y] [--pitch P] [--roll R] [--accuracy high|low]\n"
    "                          [--type avsp|ptgui|hugin] [--threads N]\n"
    "  --luts PREFIX      LUT files PREFIX + avsp_mesh_out_N.bin, cameras 0, 1, ...\n"
    "  --images PATTERN   camera images (PNG or JPEG), %d stands for the camera number\n"
    "  --out FILE         the picture to write (.png, .jpg or .jpeg)\n"
    "  --projection       equirect (default, 2048x1024) or cubemap (a cross, 2048x1536)\n"
    "  --size WxH         picture size in pixels\n"
    "  --yaw/--pitch/--roll  turn of the view, degrees (right, up, clockwise)\n"
    "  --accuracy         the sampling grid the LUTs were made with (default high)\n"
    "  --type             calibration source of the LUTs (default avsp): which way is up, and\n"
    "                     where its camera model puts pixel centres\n"
    "  --threads N        worker threads (default: all processors)\n";

const char* const synth_usage =
    "usage: avs_preview synth --type avsp|ptgui|hugin --cal FILE --out PATTERN [--scene SCENE]\n"
    "                         [--distance D] [--turn CAM:YAW,PITCH,ROLL[,OX,OY]]...\n"
    "                         [--gain CAM:G|CAM:R,G,B]... [--vignetting K] [--noise SIGMA] [--seed N]\n"
    "                         [--threads N]\n"
    "  --type, --cal      the calibration and its source\n"
    "  --out PATTERN      camera images to write, %d stands for the camera number (.png, .jpg)\n"
    "  --scene SCENE      equirectangular picture of the scene (default: the test pattern)\n"
    "  --distance D       stitching distance the scene lies at (default 2.0)\n"
    "  --turn CAM:...     render camera CAM physically turned: yaw right, pitch up, roll\n"
    "                     clockwise (degrees), the image shifted right and down (pixels)\n"
    "  --gain CAM:...     camera CAM's gain, one factor or one per channel (0 to 4)\n"
    "  --vignetting K     every camera's brightness times 1 - K r^2, r to the corner 1 (0 to 1)\n"
    "  --noise SIGMA      Gaussian noise of SIGMA 8-bit levels (0 to 64), from --seed (default 1)\n"
    "  --threads N        worker threads (default: all processors)\n";

const char* const score_usage =
    "usage: avs_preview score --luts PREFIX --images PATTERN [--json] [--accuracy high|low] [--band-pass]\n"
    "                         [--type avsp|ptgui|hugin] [--threads N]\n"
    "  --luts, --images   as for render\n"
    "  --json             the score as one line of JSON\n"
    "  --accuracy         the sampling grid the LUTs were made with (default high)\n"
    "  --type             calibration source of the LUTs, for where its camera model puts pixel\n"
    "                     centres (default avsp)\n"
    "  --band-pass        per camera the band-pass score avs_autotune minimises, instead of\n"
    "                     plain colour differences\n";

const char* const lut_usage =
    "usage: avs_preview lut --luts PREFIX --out FILE.png [--accuracy high|low]\n"
    "                       [--type avsp|ptgui|hugin] [--image-size WxH] [--face-size N]\n"
    "  --image-size WxH   camera image size: masked-out samples then show grey\n"
    "  --face-size N      pixels per cube face (default 128)\n";

const char* const pattern_usage =
    "usage: avs_preview pattern --out FILE.png [--size WxH]\n"
    "  --size WxH         picture size (default 4096x2048)\n";

using handler = std::function<std::optional<std::string>(const std::string&)>;

struct option_table {
    std::map<std::string, handler> valued;
    std::map<std::string, std::function<void()>> flags;
    std::set<std::string> required;
};

// A finite number written in full.
std::optional<double> parse_number(std::string_view text)
{
    const auto value = avs::parse_number<double>(text);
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

handler camera_pattern_into(std::string& target)
{
    return [&target](const std::string& value) -> std::optional<std::string> {
        if (auto problem = avs::camera_pattern_problem(value)) {
            return problem;
        }
        target = value;
        return std::nullopt;
    };
}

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
        if (!w || !h || *w < smallest || *h < smallest || *w > largest || *h > largest) {
            return complaint;
        }
        width = static_cast<int>(*w);
        height = static_cast<int>(*h);
        return std::nullopt;
    };
}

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

handler threads_into(unsigned& target)
{
    return [&target](const std::string& value) -> std::optional<std::string> {
        const auto number = avs::parse_thread_count(value, 1);
        if (!number) {
            return "not a thread count of 1 to " + std::to_string(avs::max_threads) + ": '" + value + "'";
        }
        target = *number;
        return std::nullopt;
    };
}

handler accuracy_into(ot_avs_lut_accuracy& target)
{
    return [&target](const std::string& value) -> std::optional<std::string> {
        const auto accuracy = avs::parse_accuracy(value);
        if (!accuracy) {
            return "accuracy must be high or low, got '" + value + "'";
        }
        target = *accuracy;
        return std::nullopt;
    };
}

handler type_into(ot_avs_type& target)
{
    return [&target](const std::string& value) -> std::optional<std::string> {
        const auto type = avs::parse_calibration_type(value);
        if (!type) {
            return "type must be avsp, ptgui or hugin, got '" + value + "'";
        }
        target = *type;
        return std::nullopt;
    };
}

handler frame_into(avs::rig_frame& target)
{
    return [&target](const std::string& value) -> std::optional<std::string> {
        const auto type = avs::parse_calibration_type(value);
        if (!type) {
            return "type must be avsp, ptgui or hugin, got '" + value + "'";
        }
        target = avs::frame_of(*type);
        return std::nullopt;
    };
}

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
        const std::vector<std::string_view> fields = split(std::string_view(value).substr(colon + 1), ',');
        if (!camera || *camera < 0 || *camera > 7 || (fields.size() != 3 && fields.size() != 5)) {
            return complaint;
        }
        double numbers[5] = {0, 0, 0, 0, 0};
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const auto number = parse_number(fields[i]);
            if (!number || std::abs(*number) > (i < 3 ? 180.0 : 8192.0)) {
                return complaint;
            }
            numbers[i] = *number;
        }
        if (!turns.emplace(static_cast<int>(*camera), avs::camera_turn{numbers[0], numbers[1], numbers[2], numbers[3],
                                                                   numbers[4]})
                 .second) {
            return "camera " + std::to_string(*camera) + " is turned twice";
        }
        return std::nullopt;
    };
}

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
        if (!number || *number < 0 || *number > 4294967295LL) {
            return "not a seed of 0 to 4294967295: '" + value + "'";
        }
        target = static_cast<std::uint32_t>(*number);
        return std::nullopt;
    };
}

handler distance_into(float& target)
{
    return [&target](const std::string& value) -> std::optional<std::string> {
        const auto number = parse_number(value);
        if (!number || !avs::valid_stitch_distance(*number)) {
            return "not a stitching distance of 0.5 to 10000: '" + value + "'";
        }
        target = static_cast<float>(*number);
        return std::nullopt;
    };
}

// Reads "--name value" and "--name=value" pairs and flags against the table.
std::optional<usage_error> read_options(const std::string& command, const std::vector<std::string>& arguments,
                                        option_table& table, bool& help)
{
    std::set<std::string> seen;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> inline_value;
        if (const std::size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            inline_value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        if (name == "--help" || name == "-h") {
            help = true;
            return std::nullopt;
        }
        if (auto flag = table.flags.find(name); flag != table.flags.end() && !inline_value) {
            flag->second();
            continue;
        }
        const auto option = table.valued.find(name);
        if (option == table.valued.end()) {
            return usage_error{command + ": unknown option '" + arguments[i] + "'"};
        }
        const bool repeatable = name == "--turn" || name == "--gain";
        if (!repeatable && !seen.insert(name).second) {
            return usage_error{command + ": " + name + " given twice"};
        }
        seen.insert(name);
        if (!inline_value) {
            if (i + 1 >= arguments.size()) {
                return usage_error{command + ": " + name + " needs a value"};
            }
            inline_value = arguments[++i];
        }
        if (auto problem = option->second(*inline_value)) {
            return usage_error{command + ": " + name + ": " + *problem};
        }
    }
    for (const std::string& name : table.required) {
        if (!seen.count(name)) {
            return usage_error{command + ": " + name + " is required"};
        }
    }
    return std::nullopt;
}

template <class Options>
std::variant<preview_command, usage_error> finish(const std::string& command, const std::vector<std::string>& arguments,
                                                  option_table& table, Options& options, const char* usage)
{
    bool help = false;
    if (auto error = read_options(command, arguments, table, help)) {
        return *error;
    }
    if (help) {
        return preview_command{help_request{usage}};
    }
    return preview_command{options};
}

std::variant<preview_command, usage_error> parse_render(const std::vector<std::string>& arguments)
{
    render_options options;
    options.view.width = 0;
    options.view.height = 0;
    ot_avs_type type = AVS_TYPE_AVSP;
    std::string projection_name;
    option_table table;
    table.valued = {
        {"--luts", text_into(options.luts)},
        {"--images", camera_pattern_into(options.images)},
        {"--out", text_into(options.out)},
        {"--projection", text_into(projection_name)},
        {"--size", size_into(options.view.width, options.view.height, 16, 16384)},
        {"--yaw", degrees_into(options.view.turn.yaw)},
        {"--pitch", degrees_into(options.view.turn.pitch)},
        {"--roll", degrees_into(options.view.turn.roll)},
        {"--accuracy", accuracy_into(options.accuracy)},
        {"--type", type_into(type)},
        {"--threads", threads_into(options.threads)},
    };
    table.required = {"--luts", "--images", "--out"};
    auto result = finish("render", arguments, table, options, render_usage);
    if (auto* command = std::get_if<preview_command>(&result); command && std::holds_alternative<render_options>(*command)) {
        render_options& chosen = std::get<render_options>(*command);
        if (projection_name == "cubemap") {
            chosen.view.kind = avs::projection::cubemap;
        } else if (!projection_name.empty() && projection_name != "equirect") {
            return usage_error{"render: --projection must be equirect or cubemap, got '" + projection_name + "'"};
        }
        if (chosen.view.width == 0) {
            chosen.view.width = 2048;
            chosen.view.height = chosen.view.kind == avs::projection::cubemap ? 1536 : 1024;
        }
        if (chosen.view.kind == avs::projection::cubemap && avs::cubemap_face_size(chosen.view.width, chosen.view.height) < 4) {
            return usage_error{"render: a cubemap needs at least 16x12 pixels"};
        }
        chosen.view.frame = avs::frame_of(type);
        chosen.centres = avs::pixel_centres_of(type);
    }
    return result;
}

std::variant<preview_command, usage_error> parse_synth(const std::vector<std::string>& arguments)
{
    synth_options options;
    option_table table;
    table.valued = {
        {"--type", type_into(options.type)},
        {"--cal", text_into(options.calibration)},
        {"--scene", text_into(options.scene)},
        {"--out", camera_pattern_into(options.out)},
        {"--distance", distance_into(options.distance)},
        {"--turn", turn_into(options.turns)},
        {"--gain", gain_into(options.gains)},
        {"--vignetting", fraction_into(options.vignetting, 1.0, "a vignetting")},
        {"--noise", fraction_into(options.noise, 64.0, "a noise level")},
        {"--seed", seed_into(options.seed)},
        {"--threads", threads_into(options.threads)},
    };
    table.required = {"--type", "--cal", "--out"};
    return finish("synth", arguments, table, options, synth_usage);
}

std::variant<preview_command, usage_error> parse_score(const std::vector<std::string>& arguments)
{
    score_options options;
    ot_avs_type type = AVS_TYPE_AVSP;
    option_table table;
    table.valued = {
        {"--luts", text_into(options.luts)},
        {"--images", camera_pattern_into(options.images)},
        {"--accuracy", accuracy_into(options.accuracy)},
        {"--type", type_into(type)},
        {"--threads", threads_into(options.threads)},
    };
    table.flags = {{"--json", [&options] { options.json = true; }},
                   {"--band-pass", [&options] { options.band_pass = true; }}};
    table.required = {"--luts", "--images"};
    auto result = finish("score", arguments, table, options, score_usage);
    if (auto* command = std::get_if<preview_command>(&result)) {
        if (auto* chosen = std::get_if<score_options>(command)) {
            chosen->centres = avs::pixel_centres_of(type);
        }
    }
    return result;
}

std::variant<preview_command, usage_error> parse_lut(const std::vector<std::string>& arguments)
{
    lut_options options;
    int width = 0;
    int height = 0;
    option_table table;
    table.valued = {
        {"--luts", text_into(options.luts)},
        {"--out", text_into(options.out)},
        {"--accuracy", accuracy_into(options.accuracy)},
        {"--type", frame_into(options.frame)},
        {"--image-size", size_into(width, height, 1, 8192)},
        {"--face-size", count_into(options.face_size, 16, 1024, "a face size")},
        {"--threads", threads_into(options.threads)},
    };
    table.required = {"--luts", "--out"};
    auto result = finish("lut", arguments, table, options, lut_usage);
    if (auto* command = std::get_if<preview_command>(&result); command && width > 0) {
        if (auto* chosen = std::get_if<lut_options>(command)) {
            chosen->image_size = std::make_pair(width, height);
        }
    }
    return result;
}

std::variant<preview_command, usage_error> parse_pattern(const std::vector<std::string>& arguments)
{
    pattern_options options;
    option_table table;
    table.valued = {
        {"--out", text_into(options.out)},
        {"--size", size_into(options.width, options.height, 16, 16384)},
    };
    table.required = {"--out"};
    return finish("pattern", arguments, table, options, pattern_usage);
}

} // namespace

std::variant<preview_command, usage_error> parse_preview_options(const std::vector<std::string>& arguments)
{
    if (arguments.empty()) {
        return usage_error{"no command given (render, synth, score, lut or pattern); --help lists them"};
    }
    const std::string& command = arguments[0];
    if (command == "--help" || command == "-h" || command == "help") {
        return preview_command{help_request{general_usage}};
    }
    if (command == "render") {
        return parse_render(arguments);
    }
    if (command == "synth") {
        return parse_synth(arguments);
    }
    if (command == "score") {
        return parse_score(arguments);
    }
    if (command == "lut") {
        return parse_lut(arguments);
    }
    if (command == "pattern") {
        return parse_pattern(arguments);
    }
    return usage_error{"unknown command '" + command + "' (render, synth, score, lut or pattern)"};
}

std::string preview_usage_text() { return general_usage; }

} // namespace avs_preview
