// The calibration as the generator reads it: the file's bytes at the start
// of a zero-filled block of exactly CALIBRATION_BLOCK_SIZE bytes.
#pragma once

#include "cal.h"

#include <array>
#include <memory>
#include <string>
#include <variant>

namespace lutgen_cli {

using calibration_block = std::array<char, CALIBRATION_BLOCK_SIZE>;

struct calibration_error {
    std::string message;
};

// A file larger than the block is refused rather than cut: a cut calibration
// would silently lose cameras.
std::variant<std::unique_ptr<calibration_block>, calibration_error> read_calibration_block(const std::string& path);

}  // namespace lutgen_cli
