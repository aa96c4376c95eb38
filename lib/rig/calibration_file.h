// A rig's calibration file as the offline programs read it: a regular file,
// told by its content which source it is (calibration_kind.h), placed in the
// zero-filled block the generator reads.
//
// A project text larger than the block keeps only the lines its reader acts
// on: the panorama line "p", the image lines "o" and "i" and the directives
// "#-dummyimage", "#-viewpoint" and "#-imgfile", in their order and byte for
// byte. Every other line (control points, optimiser settings, masks,
// comments) is one the reader skips, so the cameras are the same. An AVSP
// calibration larger than the block is refused: its reader reads every line.
#pragma once

#include "ot_avs_lut_generate.h"
#include "rig/calibration_block.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace avs {

// The largest calibration file read at all: a project text with many
// thousands of control points.
constexpr std::size_t calibration_file_limit = 16u << 20;

// What keeping only the reader's lines left out of a project text.
struct project_trim {
    std::size_t kept_lines = 0;
    std::size_t kept_bytes = 0;
    std::size_t left_out_lines = 0;
    std::size_t left_out_bytes = 0;
};

struct calibration_file {
    std::string path;
    ot_avs_type type = AVS_TYPE_AVSP;
    std::string looks_like;   // what detect_calibration said
    std::uint64_t size = 0;   // bytes in the file
    std::string sha256;       // of the whole file, lower-case hex
    std::optional<project_trim> trim;
    std::unique_ptr<calibration_block> block;
};

// Reads the file and places it (or its reader's lines) in a zero-filled
// block. type, when given, must agree with the content. Throws input_error
// naming the file: it cannot be read, is not a regular file, is larger than
// calibration_file_limit, is none of the three sources, contradicts the given
// type, or does not fit the block (a project even with only its reader's lines).
calibration_file read_calibration_file(const std::string& path, std::optional<ot_avs_type> type);

// The lines of a project text that its reader acts on, in order, byte for
// byte (each with its line end); trim tells what was kept and left out.
std::string project_reader_lines(std::string_view text, project_trim& trim);

// What a program says when the file was trimmed: its size, what was kept and
// what was left out.
std::string trim_notice(const calibration_file& file);

} // namespace avs
