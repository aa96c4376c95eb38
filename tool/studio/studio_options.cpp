/*
 * Turns the command line into options, a usage error or text to print. The parser gives each
 * option a place in options_ or a reader that checks the value and stores it there; the rule that
 * ties two options together is checked once all are read. Addresses are accepted in numeric form
 * alone, so no name is looked up.
 */
#include "studio_options.h"

#include "cli/option_readers.h"
#include "cli/option_values.h"

#include <CLI/CLI.hpp>
#include <arpa/inet.h>

namespace studio {

namespace {

using avs::parse_number;
using outcome = std::optional<std::string>;

const avs::command_help help = {
    {"avs_studio --cal FILE --images PATTERN [--luts PREFIX [--group G]] [--listen ADDR:PORT] [OPTIONS]"},
    "Open the address it prints, access token included. An address other than the loopback one\n"
    "lets other machines reach the page: every request needs the token all the same. With --luts,\n"
    "a LUT set whose manifest names the same calibration gives the values to start from.",
    {{0, "stopped by SIGINT or SIGTERM"},
     {1, "an unusable calibration or camera image, or an address it cannot listen on"},
     {avs::status_usage, "usage error"}},
};

// inet_pton resolves no names and wants all four parts of an IPv4 address, so "localhost" and
// "127.1" are both refused. The buffer has the size of an IPv6 address, which also holds the
// shorter IPv4 one.
bool is_numeric_address(const std::string& host)
{
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// The option readers capture this and write to options_, so the object has to stay where it was
// built until run has finished.
class parser {
public:
    parser()
        : app_("Serves the tuning page of a rig: the panorama from the rig's LUTs and camera images, the seams "
               "and their scores, every camera's fine-tuning values as sliders, automatic tuning, and Apply, "
               "which writes the LUT set and puts it into service in a stitching group.",
               "avs_studio")
    {
        avs::follow_conventions(app_, help);
        avs::add_file_name(app_, "--cal", options_.calibration_path,
                           "the rig's calibration: an AVSP calibration file of at most 22528 bytes, or a PTGui "
                           "or Hugin project")
            ->required();
        avs::add_camera_pattern(app_, "--images", options_.image_pattern,
                                "camera images, PNG or JPEG, %d standing for the camera index (cam%d.png names "
                                "cam0.png, cam1.png, ...); of the calibration's size")
            ->required();
        avs::add_valued(app_, "--luts", "PREFIX", "where Apply writes the LUT set: PREFIX + avsp_mesh_out_N.bin",
                        [this](const std::string& value) -> outcome {
                            // The prefix is stored as typed; whether a set exists there is found
                            // out when the session looks for its manifest.
                            options_.lut_prefix = value;
                            return std::nullopt;
                        });
        avs::add_valued(app_, "--group", "G", "the stitching group (0 to 31) Apply puts the set into service in",
                        [this](const std::string& value) -> outcome {
                            const auto group = parse_number<int>(value);
                            // Text that is not a number and a number out of range, such as 32, get
                            // the same message, which quotes the value as given.
                            if (!group || *group < 0 || *group > 31) {
                                return "--group must be a stitching group 0 to 31, got " + avs::quoted(value);
                            }
                            options_.group = *group;
                            return std::nullopt;
                        });
        avs::add_valued(app_, "--listen", "ADDR:PORT",
                        "where the page is served (default 127.0.0.1:8470; [ADDR]:PORT for IPv6; port 0: any free "
                        "one)",
                        [this](const std::string& value) -> outcome {
                            const auto address = parse_listen_address(value);
                            if (!address) {
                                return "--listen must be ADDR:PORT with a numeric address ([ADDR]:PORT for IPv6) "
                                       "and a port 0 to 65535, got " +
                                       avs::quoted(value);
                            }
                            options_.listen = *address;
                            return std::nullopt;
                        });
        avs::add_calibration_type(app_, options_.type,
                                  "calibration source, a check: the calibration tells it by its content");
        avs::add_stitch_distance(app_, options_.stitch_distance,
                                 "stitching distance to start from, 0.5 to 10000 (default: the LUT set's, or 2)");
        avs::add_accuracy(app_, options_.accuracy, "LUT sampling grid, high or low (default: the LUT set's, or high)");
        avs::add_threads(app_, options_.threads);
    }

    parse_result run(std::span<const std::string> arguments)
    {
        // A stop is passed on before the check below, as options_ may then be only partly filled.
        if (auto stop = avs::read_command_line(app_, arguments)) {
            return avs::stopped<studio_options>(*stop);
        }
        // Checked after reading, not in the reader of --group, so that the two options may come in
        // either order.
        if (options_.group && !options_.lut_prefix) {
            return usage_error{"--group needs --luts: the LUT set the group is to serve"};
        }
        return options_;
    }

private:
    CLI::App app_;
    studio_options options_;
};

} // namespace

std::optional<listen_address> parse_listen_address(std::string_view text)
{
    // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:8470"
    // splits into "[::1]" and "8470".
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    std::string host(text.substr(0, colon));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        // Without brackets "::1:8470" could be a whole address or a host with a port, so it is
        // refused rather than split.
        return std::nullopt; // an IPv6 address goes in brackets
    }
    const auto port = parse_number<int>(text.substr(colon + 1));
    // Port 0 passes and leaves the choice of port to the system. An empty host, as in ":8470",
    // fails the address test.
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
    return parser().run(arguments);
}

} // namespace studio
