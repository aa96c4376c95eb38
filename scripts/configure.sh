#!/usr/bin/env bash
# Configures a build directory in the set-up of one preset of CMakePresets.json.
#   scripts/configure.sh PRESET BUILD_DIR [CMAKE_ARGUMENT...]
# The presets build with Ninja; a directory configured before with another
# generator (cmake -S . -B build makes Makefiles) is configured afresh, and
# everything in it is built again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:?preset}
build=${2:?build directory}
shift 2
fresh=()
cache=$build/CMakeCache.txt
if [ -f "$cache" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
  echo "configure: $build was made with another generator; configuring it afresh for Ninja" >&2
  fresh=(--fresh)
fi
cd "$root"
cmake --preset "$preset" -B "$build" "${fresh[@]}" "$@"
