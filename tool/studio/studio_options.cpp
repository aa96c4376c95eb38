#include "studio_options.h"

#include "cli/camera_pattern.h"
#include "cli/option_values.h"
#include "rig/calibration_rig.h"

#include <arpa/inet.h>

#include <map>

namespace studio {

namespace {

using avs::parse_number;
using avs::quoted;

bool is_numeric_address(const std::string& host)
{
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// One value option: its reader puts the value into the options or says why not.
using value_reader = std::optional<usage_error> (*)(const std::string& value, studio_options& options);

std::optional<usage_error> read_type(const std::string& value, studio_options& options)
{
    const auto type = avs::parse_calibration_type(value);
    if (!type) {
        return usage_error{"--type must be avsp, ptgui or hugin, got " + quoted(value)};
    }
    options.type = *type;
    return std::nullopt;
}

std::optional<usage_error> read_calibration(const std::string& value, studio_options& options)
{
    if (value.empty()) {
        return usage_error{"option --cal needs a non-empty value"};
    }
    options.calibration_path = value;
    return std::nullopt;
}

std::optional<usage_error> read_images(const std::string& value, studio_options& options)
{
    if (const auto problem = avs::camera_pattern_problem(value)) {
        return usage_error{"--images: " + *problem};
    }
    options.image_pattern = value;
    return std::nullopt;
}

std::optional<usage_error> read_luts(const std::string& value, studio_options& options)
{
    options.lut_prefix = value;
    return std::nullopt;
}

std::optional<usage_error> read_group(const std::string& value, studio_options& options)
{
    const auto group = parse_number<int>(value);
    if (!group || *group < 0 || *group > 31) {
        return usage_error{"--group must be a stitching group 0 to 31, got " + quoted(value)};
    }
    options.group = *group;
    return std::nullopt;
}

std::optional<usage_error> read_listen(const std::string& value, studio_options& options)
{
    const auto address = parse_listen_address(value);
    if (!address) {
        return usage_error{"--listen must be ADDR:PORT with a numeric address ([ADDR]:PORT for IPv6) and a port "
                           "0 to 65535, got " +
                           quoted(value)};
    }
    options.listen = *address;
    return std::nullopt;
}

std::optional<usage_error> read_distance(const std::string& value, studio_options& options)
{
    const auto distance = parse_number<float>(value);
    if (!distance || !avs::valid_stitch_distance(*distance)) {
        return usage_error{"--distance must be a number from 0.5 to 10000, got " + quoted(value)};
    }
    options.stitch_distance = *distance;
    return std::nullopt;
}

std::optional<usage_error> read_accuracy(const std::string& value, studio_options& options)
{
    const auto accuracy = avs::parse_accuracy(value);
    if (!accuracy) {
        return usage_error{"--accuracy must be high or low, got " + quoted(value)};
    }
    options.accuracy = *accuracy;
    return std::nullopt;
}

std::optional<usage_error> read_threads(const std::string& value, studio_options& options)
{
    const auto threads = avs::parse_thread_count(value, 0);
    if (!threads) {
        return usage_error{"--threads must be 0 (the machine's count) to " + std::to_string(avs::max_threads) +
                           ", got " + quoted(value)};
    }
    options.threads = *threads;
    return std::nullopt;
}

const std::map<std::string_view, value_reader> readers{
    {"--type", read_type},         {"--cal", read_calibration},   {"--images", read_images},
    {"--luts", read_luts},         {"--group", read_group},       {"--listen", read_listen},
    {"--distance", read_distance}, {"--accuracy", read_accuracy}, {"--threads", read_threads},
};

} // namespace

std::optional<listen_address> parse_listen_address(std::string_view text)
{
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    std::string host(text.substr(0, colon));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return std::nullopt; // an IPv6 address goes in brackets
    }
    const auto port = parse_number<int>(text.substr(colon + 1));
    if (!port || *port < 0 || *port > 65535 || !is_numeric_address(host)) {
        return std::nullopt;
    }
    return listen_address{host, *port};
}

bool is_loopback(const std::string& host)
{
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

parse_result parse_studio_options(std::span<const std::string> arguments)
{
    studio_options options;
    std::map<std::string_view, bool> given;
    for (std::size_t next = 0; next < arguments.size();) {
        const std::string& option = arguments[next++];
        if (option == "--help" || option == "-h") {
            options.help = true;
            return options;
        }
        const auto reader = readers.find(option);
        if (reader == readers.end()) {
            return usage_error{"unknown option " + quoted(option)};
        }
        if (next == arguments.size()) {
            return usage_error{"option " + option + " needs a value"};
        }
        if (given[reader->first]) {
            return usage_error{"option " + option + " given twice"};
        }
        given[reader->first] = true;
        if (auto failure = reader->second(arguments[next++], options)) {
            return *failure;
        }
    }
    for (const char* required : {"--cal", "--images"}) {
        if (!given[required]) {
            return usage_error{std::string("missing ") + required};
        }
    }
    if (options.group && !options.lut_prefix) {
        return usage_error{"--group needs --luts: the LUT set the group is to serve"};
    }
    return options;
}

std::string_view studio_usage_text()
{
    return "usage: avs_studio --cal FILE --images PATTERN [--luts PREFIX] [--group G]\n"
           "                  [--listen ADDR:PORT] [--type avsp|ptgui|hugin] [--distance D]\n"
           "                  [--accuracy high|low] [--threads T]\n"
           "\n"
           "Serves the tuning page of a rig: the panorama from the rig's LUTs and camera images,\n"
           "the seams and their scores, every camera's fine-tuning values as sliders, automatic\n"
           "tuning, and Apply, which writes the LUT set and puts it into service in a stitching\n"
           "group. Open the address it prints, access token included.\n"
           "\n"
           "  --cal FILE         the rig's calibration (at most 22528 bytes)\n"
           "  --images PATTERN   camera images, PNG or JPEG, %d standing for the camera index\n"
           "                     (cam%d.png names cam0.png, cam1.png, ...); the calibration's size\n"
           "  --luts PREFIX      where Apply writes the LUT set: PREFIX + avsp_mesh_out_N.bin\n"
           "  --group G          the stitching group (0 to 31) Apply puts the set into service in;\n"
           "                     needs --luts\n"
           "  --listen ADDR:PORT where the page is served (default 127.0.0.1:8470; port 0: any\n"
           "                     free one). An address other than the loopback one lets other\n"
           "                     machines in: every request needs the access token all the same\n"
           "  --type             calibration source: avsp (default), ptgui, hugin\n"
           "  --distance D       stitching distance to start from, 0.5 to 10000 (default 2)\n"
           "  --accuracy         LUT sampling grid, high (default) or low\n"
           "  --threads T        worker threads, 0 for one per processor (default)\n"
           "  --help             this text\n"
           "\n"
           "Exit status: 0 stopped by a signal (SIGINT, SIGTERM), 2 usage error, 1 unusable input\n"
           "or the address cannot be served.\n";
}

} // namespace studio
