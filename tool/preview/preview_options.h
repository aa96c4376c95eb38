// The command line of avs_preview: one subcommand and its options.
#pragma once

#include "calibration_rig.h"
#include "camera_synth.h"
#include "image.h"
#include "cube_grid.h"
#include "panorama_view.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace avs_preview {

struct help_request {
    std::string text;
};

struct render_options {
    std::string luts;
    std::string images;
    std::string out;
    panorama_view view; // size 0 x 0 until chosen: the projection's default then
    lut_accuracy accuracy = lut_accuracy::high;
    unsigned threads = 0;
};

struct synth_options {
    calibration_type type = calibration_type::avsp;
    std::string calibration;
    std::string scene; // empty: the test pattern
    std::string out;
    float distance = 2.0f;
    std::map<int, camera_turn> turns;
    // What real cameras add: gains per camera, vignetting and noise for all.
    std::map<int, colour> gains;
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
    lut_accuracy accuracy = lut_accuracy::high;
    unsigned threads = 0;
};

struct lut_options {
    std::string luts;
    std::string out;
    lut_accuracy accuracy = lut_accuracy::high;
    rig_frame frame = rig_frame::avsp;
    int face_size = 128;
    std::optional<std::pair<int, int>> image_size;
    unsigned threads = 0;
};

struct pattern_options {
    std::string out;
    int width = 4096;
    int height = 2048;
};

struct usage_error {
    std::string message;
};

using preview_command =
    std::variant<help_request, render_options, synth_options, score_options, lut_options, pattern_options>;

// Parses the arguments after the program name. Never throws for bad input.
std::variant<preview_command, usage_error> parse_preview_options(const std::vector<std::string>& arguments);

std::string preview_usage_text();

// The file of camera index under a pattern holding one %d (and %% for a
// percent sign); the pattern is checked by the parser.
std::string camera_file_name(const std::string& pattern, int camera);

// Why a camera file pattern is unusable, or nothing when it is fine.
std::optional<std::string> camera_pattern_problem(const std::string& pattern);

} // namespace avs_preview
