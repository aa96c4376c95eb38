// The calibration block as the fine-tuning tool fills it.
#pragma once

#include "cal.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace avs_fuzz {

// The file's bytes at the start of a zero-filled block; a longer file is cut at
// the block's end, as the tool never hands over more.
inline const char* calibration_block(const uint8_t* data, std::size_t size)
{
    static std::array<char, CALIBRATION_BLOCK_SIZE> block;
    block.fill(0);
    std::copy_n(data, std::min(size, block.size()), block.begin());
    return block.data();
}

inline unsigned long long block_address(const char* block)
{
    return reinterpret_cast<uintptr_t>(block);
}

} // namespace avs_fuzz
