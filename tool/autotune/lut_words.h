// One camera's LUT as the generator leaves it in memory: 524288 64-bit
// words in host order (the layout of the LUT file, without the byte order).
#pragma once

#include "ot_avs_lut_generate.h"

#include <cstdint>
#include <vector>

namespace autotune {

constexpr std::size_t lut_word_count = OT_AVS_LUT_SIZE / sizeof(uint64_t);

using lut_words = std::vector<uint64_t>;

} // namespace autotune
