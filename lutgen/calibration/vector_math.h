// Mathematical functions for the models' batch projections, in two kinds:
//
// exact_math  the C library's scalar functions, one value at a time: the
//             evaluation every projected position is defined by.
// vector_math on x86-64 with GCC, the C library's vector variants (glibc's
//             libmvec), several values per call. They differ from the
//             scalar functions by a few units in the last place (glibc
//             documents at most 4), so the models weigh the doubts (below)
//             of every result they compute this way and evaluate the
//             doubtful ones again with exact_math. Elsewhere (AArch64:
//             glibc 2.36 has no vector variants there) vector_math is
//             exact_math.
//
// Only a source unit built as a vector unit (AVS_CAL_VECTOR_UNIT, with
// -fopenmp-simd -fno-math-errno so that its loops may call them: see
// avs_vectorise in cmake/exactness.cmake) gets the vector variants declared;
// anywhere else vector_math is exact_math.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(AVS_CAL_VECTOR_UNIT)
#define AVS_CAL_VECTOR_MATH 1
// glibc declares its vector variants only for -ffast-math, which would break
// the treatment of non-finite values; declaring them here gives the same.
#pragma omp declare simd notinbranch
extern "C" double atan2(double, double) noexcept;
#pragma omp declare simd notinbranch
extern "C" double sin(double) noexcept;
#pragma omp declare simd notinbranch
extern "C" double cos(double) noexcept;
#pragma omp declare simd notinbranch
extern "C" double tan(double) noexcept;
#else
#define AVS_CAL_VECTOR_MATH 0
#endif

// The C library's scalar functions behind calls that no loop can turn into
// vector calls (defined in a source unit that declares no vector variants).
double cal_exact_atan2(double y, double x);
double cal_exact_sin(double angle);
double cal_exact_cos(double angle);
double cal_exact_tan(double angle);

struct exact_math {
    static double atan2(double y, double x) { return cal_exact_atan2(y, x); }
    static double sin(double angle) { return cal_exact_sin(angle); }
    static double cos(double angle) { return cal_exact_cos(angle); }
    static double tan(double angle) { return cal_exact_tan(angle); }
};

#if AVS_CAL_VECTOR_MATH
struct vector_math {
    static double atan2(double y, double x) { return ::atan2(y, x); }
    static double sin(double angle) { return ::sin(angle); }
    static double cos(double angle) { return ::cos(angle); }
    static double tan(double angle) { return ::tan(angle); }
};
#else
using vector_math = exact_math;
#endif

// Doubts about values computed with vector_math: 0 when the value
// certainly has the property asked about in common with its exact
// evaluation, otherwise not 0 (or not a number). The doubts of a result add
// up; the result is certain when their sum is 0. (Arithmetic rather than
// conditions, so that the loops computing them vectorise.)

// Same 1/16384-pixel cell. The cell edges include every rounding edge of the
// LUT's 13-bit fixed point (odd multiples of 1/16384) and every pixel edge,
// so a certain position gives the same LUT word as its exact evaluation.
// Beyond 8200 pixels a position is clamped whatever its value; a position
// that is not finite is never certain. The margin of 2^-24 pixel is some
// 10^4 times what a few units in the last place of an angle make there.
inline double position_doubt(double position)
{
    constexpr double CELLS = 16384.0;
    constexpr double MARGIN_IN_CELLS = 1.0 / (1 << 10);  // 2^-24 pixel
    constexpr double CLAMPED = 8200.0;
    // Adding and taking away 1.5 * 2^52 rounds to the nearest whole number.
    constexpr double ROUNDING = 6755399441055744.0;
    const double size = std::abs(position);
    // Far positions are looked at as the middle of cell 0, which is certain.
    const double looked_at = size <= CLAMPED ? position : size < INFINITY ? 0.5 / CELLS : NAN;
    const double cells = looked_at * CELLS;
    const double nearest_edge = (cells + ROUNDING) - ROUNDING;
    return std::abs(cells - nearest_edge) > MARGIN_IN_CELLS ? 0.0 : 1.0;
}

// Same single-precision value after rounding (relative margin 2^-40).
inline double rounding_doubt(double value)
{
    constexpr double MARGIN = 1.0 / (1LL << 40);
    const double low = static_cast<float>(value * (1 - MARGIN));
    const double high = static_cast<float>(value * (1 + MARGIN));
    return std::abs(high - low);
}

// Same side of a threshold (relative margin 2^-40).
inline double side_doubt(double value, double threshold)
{
    constexpr double MARGIN = 1.0 / (1LL << 40);
    return std::abs(value - threshold) <= std::abs(threshold) * MARGIN ? 1.0 : 0.0;
}
