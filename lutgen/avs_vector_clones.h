// Hot loops are also built for AVX2 on x86-64 and chosen at run time. Both
// builds do the same floating-point operations in the same order (no fused
// multiply-adds: contraction is off), so they compute the same values.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define AVS_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define AVS_VECTOR_CLONES
#endif
