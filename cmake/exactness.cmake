# Floating point that every build computes alike, and the options that let the
# hot loops vectorise without changing a value. The LUT words must be the same
# whatever the compiler, the processor or the optimisation level (the golden
# and cross-identity tests hold them to it); these are the only places that
# touch how floating point is compiled. Never -ffast-math: it assumes finite
# values and reassociates sums.

# The header of the AVX2 clone attribute, AVS_VECTOR_CLONES, for the loops of
# targets given to avs_vectorise.
set(AVS_VECTOR_CLONES_INCLUDE_DIR ${PROJECT_SOURCE_DIR}/lutgen/vector_clones)

# Every target of the calling directory and below, tests and benchmarks
# included (the tests' own exact evaluations must round as the code under test):
# - -ffp-contract=off: no multiply and add is fused unless written as std::fma,
#   so a product is rounded before it is added on every processor, whether or
#   not it has fused multiply-add instructions.
# - -march=native (AVS_NATIVE_ARCH) with -U__FMA__: Eigen fuses in its product
#   kernels whenever the feature macro says the target has FMA, which
#   contraction does not reach; without the macro they round every product, as
#   the portable build does.
# - AArch64 with -U__ARM_FEATURE_FMA: Eigen's NEON kernels call fused
#   multiply-add intrinsics whenever the target has FMA; without the macro they
#   round every product, as on x86-64. Only Eigen reads it. (Its large
#   dynamic-size matrix product kernel fuses regardless: the LUT path writes
#   such products out.)
function(avs_exact_floating_point)
  add_compile_options(-ffp-contract=off)
  if(AVS_NATIVE_ARCH)
    add_compile_options(-march=native -U__FMA__)
  endif()
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    add_compile_options(-U__ARM_FEATURE_FMA)
  endif()
endfunction()

# avs_vectorise(TARGET target [SOURCES source...] [VECTOR_MATH])
#
# Lets the loops of a target (or of the given sources of it) vectorise, and
# gives the target the AVS_VECTOR_CLONES header. None of these options changes
# a computed value:
# - -fno-math-errno: the mathematical functions need not set errno, which is
#   never read here; square roots become one instruction and loops may call
#   vector variants. The values returned are the same.
# - -fno-trapping-math: no floating-point trap is ever enabled here, so both
#   sides of a comparison's select may be evaluated and the select vectorised.
#   Every operation still rounds as IEEE 754 says; only the exception flags,
#   which nothing reads, may differ.
# - -fvect-cost-model=dynamic (GCC's only; clang, which builds the sanitizer
#   and fuzz targets, has no such switch): weigh an epilogue loop instead of
#   refusing every loop that needs one. It chooses which loops vectorise, not
#   what they compute: floating-point sums are never reassociated without
#   -fassociative-math, which is not given.
# VECTOR_MATH, for the camera models' batch projections: the sources are also
# vector units (AVS_CAL_VECTOR_UNIT), whose loops call the C library's vector
# mathematical functions where it has them (lutgen/calibration/vector_math.h
# checks every result against the scalar functions):
# - -fopenmp-simd: honours the "omp declare simd" declarations of those
#   functions, nothing else of OpenMP (no run-time library).
# - -ftree-vectorize: vectorise at every optimisation level, the sanitizer
#   build's -O1 included; same rule as above for sums.
# The target links glibc's libmvec where vector_math.h declares its functions
# (x86-64 with GCC).
function(avs_vectorise)
  cmake_parse_arguments(PARSE_ARGV 0 arg "VECTOR_MATH" "TARGET" "SOURCES")
  set(options -fno-math-errno -fno-trapping-math $<$<CXX_COMPILER_ID:GNU>:-fvect-cost-model=dynamic>)
  set(definitions "")
  if(arg_VECTOR_MATH)
    list(APPEND options -fopenmp-simd -ftree-vectorize)
    set(definitions AVS_CAL_VECTOR_UNIT)
  endif()
  target_include_directories(${arg_TARGET} PRIVATE ${AVS_VECTOR_CLONES_INCLUDE_DIR})
  if(arg_SOURCES)
    set_source_files_properties(${arg_SOURCES} TARGET_DIRECTORY ${arg_TARGET} PROPERTIES
      COMPILE_OPTIONS "${options}" COMPILE_DEFINITIONS "${definitions}")
  else()
    target_compile_options(${arg_TARGET} PRIVATE ${options})
    target_compile_definitions(${arg_TARGET} PRIVATE ${definitions})
  endif()
  if(arg_VECTOR_MATH AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_libraries(${arg_TARGET} PRIVATE mvec)
  endif()
endfunction()
