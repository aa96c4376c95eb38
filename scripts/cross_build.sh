#!/usr/bin/env bash
# Builds the whole project for the device (AArch64 Linux) with Debian's cross
# toolchain, in the set-up of the preset "aarch64"; GoogleTest is built for
# AArch64 from the source Debian ships.
# Benchmarks are left out: they are measured on the machine that runs them.
# The optimisation is the native build's (-O2); debug information, which
# changes no instruction and costs a third of the compile time, only on request.
#   AVS_CROSS_BUILD_DIR   build directory (default: build-aarch64)
#   AVS_CROSS_DEBUG_INFO  1: build with -g as well
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${AVS_CROSS_BUILD_DIR:-$root/build-aarch64}
toolchain=$root/cmake/toolchain-aarch64-linux-gnu.cmake
googletest_source=/usr/src/googletest
jobs=$(nproc)

for need in aarch64-linux-gnu-g++ qemu-aarch64; do
  if ! command -v "$need" >/dev/null 2>&1; then
    echo "cross_build: $need not found: run scripts/setup.sh" >&2
    exit 1
  fi
done
if [ ! -f "$googletest_source/CMakeLists.txt" ]; then
  echo "cross_build: no GoogleTest source in $googletest_source: install googletest" >&2
  exit 1
fi

# GoogleTest for AArch64, installed into a prefix of its own inside the build.
googletest_prefix=$build/googletest
# The tests use GoogleTest alone, not GoogleMock.
if [ ! -f "$googletest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S "$googletest_source" -B "$build/googletest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF \
    -DCMAKE_INSTALL_PREFIX="$googletest_prefix" -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
  cmake --build "$build/googletest-build" -j "$jobs" >/dev/null
  cmake --install "$build/googletest-build" >/dev/null
fi

debug_info=()
if [ "${AVS_CROSS_DEBUG_INFO:-0}" = 1 ]; then
  debug_info=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG")
fi
bash "$root/scripts/configure.sh" aarch64 "$build" -DGTest_DIR="$googletest_prefix/lib/cmake/GTest" "${debug_info[@]}"
cmake --build "$build" -j "$jobs"
