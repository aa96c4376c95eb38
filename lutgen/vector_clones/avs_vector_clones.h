// The hot loops of the generator and of the camera models are also built for
// AVX2 on x86-64, and the processor chooses at run time: the default build
// runs on any x86-64, the AVX2 build where the processor has it. Both builds
// do the same floating-point operations in the same order (contraction is
// off, and AVX2 brings no fused multiply-add of its own), so they compute the
// same values. The options that let these loops vectorise, and why none of
// them changes a value, are in cmake/exactness.cmake.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define AVS_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define AVS_VECTOR_CLONES
#endif
