// The calibration as the generator reads it: the file's bytes at the start of
// a zero-filled block of exactly CALIBRATION_BLOCK_SIZE bytes.
#pragma once

#include "cal.h"

#include <array>

namespace avs {

using calibration_block = std::array<char, CALIBRATION_BLOCK_SIZE>;

} // namespace avs
