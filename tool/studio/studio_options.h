// Command line of avs_studio: the rig to tune (calibration, camera images),
// where its LUT set goes and which stitching group serves it, and where the
// page is served. Every path the studio ever touches comes from here: the
// page names none.
//
// The parser only reads its arguments: it never exits, prints or touches a
// file.
#pragma once

#include "cli/option_text.h"
#include "ot_avs_lut_generate.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace studio {

// Where the server listens: a numeric IPv4 or IPv6 address and a port (0:
// any free one).
struct listen_address {
    std::string host = "127.0.0.1";
    int port = 8470;
};

struct studio_options {
    bool help = false;
    ot_avs_type type = AVS_TYPE_AVSP;
    std::string calibration_path;
    std::string image_pattern;
    // Prefix of the LUT set "Apply" writes; none: Apply is not offered.
    std::optional<std::string> lut_prefix;
    // The stitching group "Apply" puts the set into service in.
    std::optional<int> group;
    listen_address listen;
    float stitch_distance = 2.0f;
    ot_avs_lut_accuracy accuracy = AVS_LUT_ACCURACY_HIGH;
    unsigned threads = 0; // 0: the machine's count
};

constexpr int status_usage_error = 2;

using avs::usage_error;
using parse_result = std::variant<studio_options, usage_error>;

parse_result parse_studio_options(std::span<const std::string> arguments);

// "ADDR:PORT", the address numeric ("[::1]:8470" for IPv6).
std::optional<listen_address> parse_listen_address(std::string_view text);

// True for addresses of this machine only: 127.0.0.0/8 and ::1.
bool is_loopback(const std::string& host);

std::string_view studio_usage_text();

} // namespace studio
