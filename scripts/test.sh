#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite, each
# build in its set-up of CMakePresets.json: default (build/), sanitize
# (build-sanitize/, the fuzz targets included), aarch64 (build-aarch64/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build=${AVS_BUILD_DIR:-$root/build}
jobs=$(nproc)
cd "$root"

# Runs a stage and reports its time and the machine's load on standard error.
timed() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "test.sh: $name: $((SECONDS - start)) s (load $(cut -d' ' -f1-3 /proc/loadavg), $jobs cores)" >&2
}

timed "native configure" bash "$root/scripts/configure.sh" default "$build"
timed "native build" cmake --build "$build" -j "$jobs"
timed "native suite" ctest --preset default --test-dir "$build" -j "$jobs"

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, in a build of
# its own. AVS_SKIP_SANITIZE=1 leaves it out of a developer's run; CI always runs it.
if [ "${AVS_SKIP_SANITIZE:-0}" != 1 ]; then
  timed "sanitizer build and suite" bash "$root/scripts/sanitize_test.sh"
fi

# A short fuzzing run of every fuzz target, as many at once as there are cores, with
# the fuzz targets of the sanitizer build (built there if the stage above was left out).
# AVS_SKIP_FUZZ=1 leaves it out; AVS_FUZZ_SECONDS sets the time per target.
if [ "${AVS_SKIP_FUZZ:-0}" != 1 ]; then
  timed "fuzzing" env AVS_FUZZ_PARALLEL="$jobs" bash "$root/scripts/fuzz.sh" all "${AVS_FUZZ_SECONDS:-15}"
fi

# The device build: the AArch64 cross build and its whole suite under emulation,
# the byte-identity of what it generates with what this build generates, and the
# Debian packages of both, from the builds made above. AVS_SKIP_CROSS=1 leaves it
# out of a developer's run; CI always runs it.
if [ "${AVS_SKIP_CROSS:-0}" != 1 ]; then
  timed "cross build and suite" bash "$root/scripts/cross_test.sh"
  timed "cross identity" env AVS_BUILD_DIR="$build" bash "$root/scripts/cross_identity.sh"
  timed "packages" env AVS_BUILD_DIR="$build" bash "$root/scripts/package.sh"
fi
echo "test.sh: all stages: $SECONDS s" >&2
