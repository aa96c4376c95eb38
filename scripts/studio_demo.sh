#!/usr/bin/env bash
# The tuning studio on the demo rig, mis-tuned: camera 1 knocked by 1.5 deg of
# yaw, -1 deg of pitch, 0.75 deg of roll and shifted 5 px, every camera with
# its own gain, vignetting and noise, as a real capture has them; an emulated
# stitching group 0 serving the rig's untuned LUTs. Opens the studio on it and
# prints the address to open (the access token included); Ctrl+C ends it.
#
#   AVS_BUILD_DIR   build directory (default: build)
#   AVS_DEMO_DIR    scratch directory (default: out/studio_demo; emptied first)
#   AVS_STUDIO_LISTEN  where the page is served (default 127.0.0.1:8470)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${AVS_BUILD_DIR:-$root/build}
demo=${AVS_DEMO_DIR:-$root/out/studio_demo}
calibration=$root/examples/calibration/4eye_2688x1520.cal

source "$root/scripts/demo_steps.sh"

build_programs avs_studio avs_preview avs_lutgen avs_platformctl
preview=$build/tool/preview/avs_preview
lutgen=$build/tool/lutgen_cli/avs_lutgen
platformctl=$build/tool/platformctl/avs_platformctl
studio=$build/tool/studio/avs_studio

rm -rf "$demo"
mkdir -p "$demo/lut" "$demo/platform"
export AVS_PLATFORM_DIR=$demo/platform

step "The rig's cameras see the test pattern, camera 1 knocked out of tune"
run "$preview" pattern --out "$demo/scene.png" --size 4096x2048
run "$preview" synth --type avsp --cal "$calibration" --scene "$demo/scene.png" --out "$demo/cam_%d.png" \
  --turn 1:1.5,-1,0.75,5,0 --gain 1:1.2,1.1,0.95 --gain 2:0.85 --vignetting 0.3 --noise 2

step "Stitching group 0 serves the rig's untuned LUTs"
run "$lutgen" --cal "$calibration" --out "$demo/lut/" >/dev/null
run "$platformctl" group create 0 --pipes 4 --width 3840 --height 1920
run "$platformctl" group load 0 "$demo/lut/"

step "The studio"
run "$studio" --cal "$calibration" --images "$demo/cam_%d.png" --luts "$demo/lut/" --group 0 \
  --listen "${AVS_STUDIO_LISTEN:-127.0.0.1:8470}"
