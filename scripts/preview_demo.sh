#!/usr/bin/env bash
# The preview of the demo rig before and after a tuning, as the README shows
# it: synthetic camera images of the test pattern with camera 1 knocked
# 2 degrees to the right, the panorama the rig's LUTs make of them, and the
# panorama after camera 1's LUT is regenerated with the tuning that corrects
# the knock (for AVSP calibrations the opposite sign: --tune 1:-2,0,0,0,0).
#
#   AVS_BUILD_DIR    build directory (default: build)
#   AVS_DEMO_DIR     scratch directory (default: out/preview_demo; emptied first)
#   AVS_PREVIEW_OUT  where the pictures go (default: examples/preview)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${AVS_BUILD_DIR:-$root/build}
demo=${AVS_DEMO_DIR:-$root/out/preview_demo}
out=${AVS_PREVIEW_OUT:-$root/examples/preview}
calibration=$root/examples/calibration/4eye_2688x1520.cal

source "$root/scripts/demo_steps.sh"

build_programs avs_preview avs_lutgen
preview=$build/tool/preview/avs_preview
lutgen=$build/tool/lutgen_cli/avs_lutgen

rm -rf "$demo"
mkdir -p "$demo/before" "$demo/after" "$out"

step "The scene: the test pattern"
run "$preview" pattern --out "$demo/scene.png" --size 4096x2048
run "$preview" pattern --out "$out/test_pattern.png" --size 1024x512

step "The rig's cameras see it, camera 1 knocked 2 degrees to the right"
run "$preview" synth --type avsp --cal "$calibration" --scene "$demo/scene.png" --distance 2 \
  --out "$demo/camera_%d.png" --turn 1:2,0,0

step "Before: the LUTs of the calibration"
run "$lutgen" --type avsp --cal "$calibration" --distance 2 --out "$demo/before/"
run "$preview" render --luts "$demo/before/" --images "$demo/camera_%d.png" --out "$out/before.png" --size 1024x512
run "$preview" score --luts "$demo/before/" --images "$demo/camera_%d.png"
run "$preview" lut --luts "$demo/before/" --out "$out/lut.png" --face-size 64 --image-size 2688x1520

step "After: camera 1's LUT tuned"
cp "$demo/before/"avsp_mesh_out_*.bin "$demo/after/"
run "$lutgen" --type avsp --cal "$calibration" --distance 2 --out "$demo/after/" --tune 1:-2,0,0,0,0
run "$preview" render --luts "$demo/after/" --images "$demo/camera_%d.png" --out "$out/after.png" --size 1024x512
run "$preview" score --luts "$demo/after/" --images "$demo/camera_%d.png"

step "Pictures"
ls -l "$out"
