#!/usr/bin/env bash
# The main job, end to end on the emulated platform: a running stitching group
# with four pipes, the LUTs of all four cameras, then one fine-tuning run for
# camera 1, and a look at what the group reads afterwards.
#
#   AVS_BUILD_DIR  build directory (default: build)
#   AVS_DEMO_DIR   where the run happens (default: out/demo; emptied first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${AVS_BUILD_DIR:-$root/build}
demo=${AVS_DEMO_DIR:-$root/out/demo}

source "$root/scripts/demo_steps.sh"

build_programs avs_fine_tuning avs_lutgen avs_platformctl
fine_tuning=$build/tool/fine_tuning/avs_fine_tuning
lutgen=$build/tool/lutgen_cli/avs_lutgen
platformctl=$build/tool/platformctl/avs_platformctl
for program in "$fine_tuning" "$lutgen" "$platformctl"; do
  echo "built $program"
done

step "A fresh platform and working directory in $demo"
rm -rf "$demo"
mkdir -p "$demo/calibration" "$demo/lut" "$demo/platform" "$demo/dump"
export AVS_PLATFORM_DIR=$demo/platform
cp "$root/examples/calibration/4eye_2688x1520.cal" "$demo/calibration/"
cp "$root/examples/fineTuningRecord.json" "$demo/"
cd "$demo"
echo "AVS_PLATFORM_DIR=$AVS_PLATFORM_DIR"
ls -l fineTuningRecord.json calibration/4eye_2688x1520.cal

step "The running stitching group 0: four pipes, a 3840 x 1920 panorama"
run "$platformctl" group create 0 --pipes 4 --width 3840 --height 1920

step "The LUTs of all four cameras, untuned, at stitching distance 3"
run "$lutgen" --type avsp --cal calibration/4eye_2688x1520.cal --out ./lut/ --distance 3
ls -l lut/

step "Before the fine tuning, no pipe of group 0 has a LUT in media memory"
run "$platformctl" group show 0

step "Fine tuning: camera 1 turned by yaw 2 and pitch -1 degrees, stitching distance 3"
before=$(sha256sum lut/avsp_mesh_out_1.bin | cut -d' ' -f1)
run "$fine_tuning" -INDEX 1 -YAW 2 -PITCH -1 -DISTANCE 3 -PATH ./lut/
after=$(sha256sum lut/avsp_mesh_out_1.bin | cut -d' ' -f1)
if [ "$before" = "$after" ]; then
  echo "demo: the LUT file of camera 1 did not change" >&2
  exit 1
fi
echo "(camera 1's LUT file changed: sha256 ${before:0:16}... -> ${after:0:16}...)"

step "The record now holds camera 1's adjustment"
cat fineTuningRecord.json
echo

step "Group 0 now reads its LUTs from the new \"avs_lut\" buffer"
run "$platformctl" group show 0
echo "(the run took a LUT and a mask buffer for the generator and the \"avs_lut\" buffer for the group;"
echo " the generator's two ended with the run, the group's stays while group 0 reads from it)"
run "$platformctl" mmz list

step "Every pipe reads exactly its camera's LUT file"
for pipe in 0 1 2 3; do
  "$platformctl" lut dump 0 "$pipe" "dump/pipe$pipe.lut" >/dev/null
  if cmp "lut/avsp_mesh_out_$pipe.bin" "dump/pipe$pipe.lut"; then
    echo "pipe $pipe: same bytes as lut/avsp_mesh_out_$pipe.bin"
  else
    echo "demo: pipe $pipe does not read lut/avsp_mesh_out_$pipe.bin" >&2
    exit 1
  fi
done

step "Done: camera 1's new LUT is in service in group 0"
