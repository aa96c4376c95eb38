// Command line of avs_studio: the rig to tune (calibration, camera images),
// where its LUT set goes and which stitching group serves it, and where the
// page is served. Every path the studio ever touches comes from here: the
// page names none.
//
// The parser only reads its arguments: it never exits, prints or touches a
// file.
#pragma once

#include "cli/command_line.h"
#include "ot_avs_lut_generate.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace studio {

// Where the server listens: a numeric IPv4 or IPv6 address and a port (0:
// any free one).
struct listen_address {
    std::string host = "127.0.0.1";
    int port = 8470;
};

struct studio_options {
    // A check only: the calibration tells its source by its content.
    std::optional<ot_avs_type> type;
    std::string calibration_path;
    std::string image_pattern;
    // Prefix of the LUT set "Apply" writes; none: Apply is not offered.
    std::optional<std::string> lut_prefix;
    // The stitching group "Apply" puts the set into service in.
    std::optional<int> group;
    listen_address listen;
    // Where to start from; when not given, the LUT set's manifest says (for
    // the same calibration), or 2 and high.
    std::optional<float> stitch_distance;
    std::optional<ot_avs_lut_accuracy> accuracy;
    unsigned threads = 0; // 0: the machine's count
};

using avs::usage_error;
// The options, or the help or version to print, or the usage error.
using parse_result = avs::read_result<studio_options>;

// The arguments after the program's name, with the conventions of the
// free-form programs (-h/--help, --version, --opt=value).
parse_result parse_studio_options(std::span<const std::string> arguments);

// "ADDR:PORT", the address numeric ("[::1]:8470" for IPv6).
std::optional<listen_address> parse_listen_address(std::string_view text);

// True for addresses of this machine only: 127.0.0.0/8 and ::1.
bool is_loopback(const std::string& host);

} // namespace studio
