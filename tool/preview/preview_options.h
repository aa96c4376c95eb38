// The command line of avs_preview: one subcommand and its options.
#pragma once

#include "cli/command_line.h"
#include "image/image.h"
#include "ot_avs_lut_generate.h"
#include "stitch_view/camera_synth.h"
#include "stitch_view/panorama_view.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace avs_preview {

using avs::usage_error;

// Exit statuses: 0 done, 1 an input it cannot use or an output it cannot
// write (the message on standard error, nothing half-written), 2 a usage error.
constexpr int exit_done = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = avs::status_usage;

// The commands that read a LUT set take its source and accuracy from its
// manifest; --type and --accuracy, when given, must agree with it, and stand
// in for it (or their defaults, avsp and high) where there is none.
struct render_options {
    std::string luts;
    std::string images;
    std::string out;
    avs::panorama_view view; // size 0 x 0 until chosen: the projection's default then; frame from the set
    std::optional<ot_avs_type> type;
    std::optional<ot_avs_lut_accuracy> accuracy;
    unsigned threads = 0;
};

struct synth_options {
    std::optional<ot_avs_type> type; // checked against the calibration's content
    std::string calibration;
    std::string scene; // empty: the test pattern
    std::string out;
    float distance = 2.0f;
    std::map<int, avs::camera_turn> turns;
    // What real cameras add: gains per camera, vignetting and noise for all.
    std::map<int, avs::colour> gains;
    double vignetting = 0.0;
    double noise = 0.0;
    std::uint32_t seed = 1;
    unsigned threads = 0;
};

struct score_options {
    std::string luts;
    std::string images;
    bool json = false;
    bool band_pass = false;
    std::optional<ot_avs_type> type;
    std::optional<ot_avs_lut_accuracy> accuracy;
    unsigned threads = 0;
};

struct lut_options {
    std::string luts;
    std::string out;
    std::optional<ot_avs_type> type;
    std::optional<ot_avs_lut_accuracy> accuracy;
    int face_size = 128;
    std::optional<std::pair<int, int>> image_size; // the set's manifest tells it too
    unsigned threads = 0;
};

struct pattern_options {
    std::string out;
    int width = 4096;
    int height = 2048;
};

using preview_command = std::variant<render_options, synth_options, score_options, lut_options, pattern_options>;

// Parses the arguments after the program name. Never throws for bad input.
// Each command and its options are defined in one place (preview_options.cpp).
avs::read_result<preview_command> parse_preview_options(const std::vector<std::string>& arguments);

} // namespace avs_preview
