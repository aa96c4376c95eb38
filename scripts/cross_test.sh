#!/usr/bin/env bash
# Builds the whole project for the device (AArch64 Linux) and runs the complete
# test suite under user-mode emulation (qemu-aarch64 with the cross C library).
#   AVS_CROSS_BUILD_DIR  build directory (default: build-aarch64)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${AVS_CROSS_BUILD_DIR:-$root/build-aarch64}
bash "$root/scripts/cross_build.sh"
# The rig searches (label search) are left out here, as in the sanitizer stage.
bash "$root/scripts/test_costs.sh" "$build"
cd "$root"
ctest --preset aarch64 --test-dir "$build" -j "$(nproc)"
