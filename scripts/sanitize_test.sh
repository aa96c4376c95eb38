#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in a build
# directory of its own (the preset "sanitize") and runs the test suite there. Any
# report fails the run. AVS_SANITIZE_BUILD_DIR names the build directory (default
# build-sanitize).
#
# The compiler is clang: on this code it builds in about four fifths of GCC's time,
# its instrumented programs run the suite in less than half, its UBSan checks more
# (enum values, for one), and the same build makes the libFuzzer targets
# (scripts/fuzz.sh). -O1 with line tables is the usual level for sanitizer builds:
# reports still name file and line. The rig searches (label search) are left out:
# the code they run is run here by the program's own search and the search pieces'
# tests; what they add, that a search finds the right values, holds or fails alike
# in every build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${AVS_SANITIZE_BUILD_DIR:-$root/build-sanitize}
jobs=$(nproc)
bash "$root/scripts/configure.sh" sanitize "$build"
cmake --build "$build" -j "$jobs"
bash "$root/scripts/test_costs.sh" "$build"
cd "$root"
ctest --preset sanitize --test-dir "$build" -j "$jobs"
