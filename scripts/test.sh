#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build=${AVS_BUILD_DIR:-$root/build}
jobs=$(nproc)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The device build: the AArch64 cross build and its whole suite under emulation.
# AVS_SKIP_CROSS=1 leaves it out of a developer's run; CI always runs it.
if [ "${AVS_SKIP_CROSS:-0}" != 1 ]; then
  bash "$root/scripts/cross_test.sh"
fi
