#!/usr/bin/env bash
# Gives a build that has not run its suite yet the test times of the native
# suite (build/, AVS_BUILD_DIR), so that CTest starts the longest tests first
# and none is left to run alone at the end. Changes nothing once the build has
# times of its own, or when the native suite has not run.
#   scripts/test_costs.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?build directory}
native_costs=${AVS_BUILD_DIR:-$root/build}/Testing/Temporary/CTestCostData.txt
costs=$build/Testing/Temporary/CTestCostData.txt
if [ -f "$native_costs" ] && [ ! -f "$costs" ]; then
  mkdir -p "${costs%/*}"
  cp "$native_costs" "$costs"
fi
