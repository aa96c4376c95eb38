// The calibration as the generator reads it: the file's bytes at the start of
// a zero-filled block of exactly CALIBRATION_BLOCK_SIZE bytes.
#pragma once

#include "cal.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace avs {

using calibration_block = std::array<char, CALIBRATION_BLOCK_SIZE>;

enum class block_read_status { ok, cannot_open, cannot_read, too_large };

struct block_read {
    block_read_status status;
    int error = 0; // errno for cannot_open and cannot_read
    // The file's size when it is a regular file.
    std::optional<std::uint64_t> regular_size;
};

// Fills the block with zeros and reads the file into it. A file larger than
// the block is refused rather than cut: a cut calibration would silently lose
// cameras. One byte more than the block tells a file that does not fit, also
// for files whose size the file system cannot tell (pipes).
block_read read_calibration_block(const std::string& path, calibration_block& block);

} // namespace avs
