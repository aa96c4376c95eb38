// Reading a LUT buffer back by the documented byte offsets.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// Locates the 64-bit word of face f, matrix t and row m in a LUT buffer, reads it lowest byte
// first whatever the host's byte order, and composes expected words for comparison.
inline size_t lut_offset(int f, int t, int m)
{
    // Face 4, matrix 5, row 9 gives 262144 + 4096 + 1024 + 32 + 8 + 1 = 267305 words, so byte
    // 2138440.
    return 8 * (size_t(f / 3) * 262144 + size_t(t / 4) * 4096 + size_t(f % 3) * 1024 + size_t(m / 8) * 32 +
                size_t(t % 4) * 8 + size_t(m % 8));
}

inline uint64_t read_le64(const unsigned char* bytes)
{
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i) {
        word = (word << 8) | bytes[i];
    }
    return word;
}

inline uint64_t lut_word_at(const std::vector<unsigned char>& lut, int f, int t, int m)
{
    return read_le64(lut.data() + lut_offset(f, t, m));
}

inline uint64_t make_word(int64_t x, int64_t y, uint64_t weight)
{
    // The 27-bit mask keeps a negative y from spilling its sign into x, which starts at bit 37.
    // The weight must fit the low 10 bits.
    return (static_cast<uint64_t>(x) << 37) | ((static_cast<uint64_t>(y) & 0x7FFFFFF) << 10) | weight;
}
