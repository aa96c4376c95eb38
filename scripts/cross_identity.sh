#!/usr/bin/env bash
# Requires the device build to produce exactly what the workstation build does.
# The programs of both builds are installed into fresh prefixes and run on the
# same inputs: the x86-64 programs natively, the AArch64 programs under
# user-mode emulation, and the x86-64 programs once more with glibc's FMA and
# AVX2 variants of the maths functions switched off, as on an older x86-64 CPU.
# Every file a run leaves behind (LUT files, fine-tuning record, the projection
# configuration the stitching device received, the LUTs the pipes read, the
# programs' output) must be byte-identical to the native run's.
#   AVS_BUILD_DIR        native build directory (default: build)
#   AVS_CROSS_BUILD_DIR  cross build directory (default: build-aarch64)
#   AVS_IDENTITY_KEEP=1  keep the runs (they are kept anyway when they differ)
# Both builds must be complete (scripts/test.sh and scripts/cross_build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native_build=${AVS_BUILD_DIR:-$root/build}
cross_build=${AVS_CROSS_BUILD_DIR:-$root/build-aarch64}
examples=$root/examples
rigs=$root/tests/cross_identity
avsp_calibration=$examples/calibration/4eye_2688x1520.cal

fail_setup() {
  echo "cross_identity: $*" >&2
  exit 1
}
for build in "$native_build" "$cross_build"; do
  [ -f "$build/CMakeCache.txt" ] || fail_setup "no build in $build"
done
for input in "$avsp_calibration" "$examples/fineTuningRecord.json" "$examples/ptgui/4eye_2688x1520.pts" \
             "$examples/hugin/4eye_2688x1520.pto" "$rigs/rectilinear_1920x1080.pts" "$rigs/mixed_lenses_2688x1520.pto"; do
  [ -f "$input" ] || fail_setup "missing input $input"
done
qemu=$(sed -n 's/^AVS_QEMU_AARCH64:FILEPATH=//p' "$cross_build/CMakeCache.txt")
[ -x "$qemu" ] || fail_setup "the cross build in $cross_build names no usable qemu-aarch64"

work=$(mktemp -d --tmpdir avs-identity.XXXXXX)
keep_work=${AVS_IDENTITY_KEEP:-0}
trap '[ "$keep_work" = 1 ] || rm -rf "$work"' EXIT

cmake --install "$native_build" --prefix "$work/install/x86_64" >/dev/null
cmake --install "$cross_build" --prefix "$work/install/aarch64" >/dev/null

# side name | installed tree | how its programs are started
sides=(x86_64 aarch64 x86_64_plain_libm)
side_tree() {
  case $1 in
    aarch64) echo "$work/install/aarch64" ;;
    *) echo "$work/install/x86_64" ;;
  esac
}
side_launcher() {
  case $1 in
    aarch64) printf '%s\n' "$qemu" -L /usr/aarch64-linux-gnu ;;
    x86_64_plain_libm) printf '%s\n' env GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4 ;;
  esac
}

# Runs an installed program of the current side in the current directory; its
# output and exit status are kept with the case's results. The programs are
# reached through the same relative name on every side, as they print it.
launcher=()
run() {
  local program=$1
  shift
  local status=0
  "${launcher[@]}" "./bin/$program" "$@" >>stdout 2>>stderr || status=$?
  echo "$program $status" >>status
}

# The cases. Each runs in a fresh directory holding copies of its inputs and
# refers to everything by relative path, so that what the programs print does
# not depend on where the case ran.
lutgen_case() {
  local calibration=$1
  shift
  cp "$calibration" "rig.${calibration##*.}"
  mkdir lut
  run avs_lutgen --cal "rig.${calibration##*.}" --out lut/ "$@"
}
case_avsp_tuned_high() {
  lutgen_case "$avsp_calibration" --type avsp --distance 3.5 --tune 0:1.25,-0.5,0.75,4,-3 \
    --tune 1:-2,1.5,-0.25,-6.5,2 --tune 2:3.75,0,1,0,7.25 --tune 3:-0.5,-2.25,0,11,-9
}
case_avsp_tuned_low_ellipse() {
  lutgen_case "$avsp_calibration" --type avsp --distance 0.75 --accuracy low \
    --mask ellipse:1300,740,25,-18 --tune 2:-4.25,1.5,0.75,-12,6
}
case_ptgui_high() { lutgen_case "$examples/ptgui/4eye_2688x1520.pts" --type ptgui; }
case_ptgui_low_ellipse() {
  lutgen_case "$examples/ptgui/4eye_2688x1520.pts" --type ptgui --accuracy low --mask ellipse:1300,740 \
    --tune 1:2.5,-1,0.5,3,-4
}
case_hugin_high() { lutgen_case "$examples/hugin/4eye_2688x1520.pto" --type hugin; }
case_hugin_low_ellipse() {
  lutgen_case "$examples/hugin/4eye_2688x1520.pto" --type hugin --accuracy low --mask ellipse:1250,700,-30,12 \
    --tune 3:-1.75,0.25,-2,-5,8
}
case_rectilinear_high() { lutgen_case "$rigs/rectilinear_1920x1080.pts" --type ptgui; }
case_rectilinear_low_ellipse() {
  lutgen_case "$rigs/rectilinear_1920x1080.pts" --type ptgui --accuracy low --mask ellipse:900,500,10,-6
}
case_mixed_lenses_high() { lutgen_case "$rigs/mixed_lenses_2688x1520.pto" --type hugin; }
case_mixed_lenses_low_ellipse() {
  lutgen_case "$rigs/mixed_lenses_2688x1520.pto" --type hugin --accuracy low --mask ellipse:1300,740 \
    --tune 0:0.5,1.25,-0.75,2,2
}
# The operator's road: a running stitching group, each camera's LUT from the
# fine-tuning tool, then what the stitching device and its pipes were given.
case_fine_tuning() {
  mkdir calibration lut platform dump
  cp "$avsp_calibration" calibration/
  cp "$examples/fineTuningRecord.json" .
  export AVS_PLATFORM_DIR=platform
  run avs_platformctl group create 0 --pipes 4 --width 3840 --height 1920
  run avs_fine_tuning -INDEX 0 -DISTANCE 3 -PATH ./lut/
  run avs_fine_tuning -INDEX 1 -YAW 2.9 -PITCH -1.2 -ROLL 0.5 -OFFSETX 7.8 -OFFSETY -3.1 -DISTANCE 2.75 -PATH ./lut/
  run avs_fine_tuning -INDEX 2 -YAW -4 -ROLL 3 -OFFSETY 12 -DISTANCE 5.5 -PATH ./lut/
  run avs_fine_tuning -INDEX 3 -PITCH 6 -OFFSETX -9 -DISTANCE 1.25 -PATH ./lut/
  run avs_platformctl request dump 0 dump/request.bin
  local pipe
  for pipe in 0 1 2 3; do
    run avs_platformctl lut dump 0 "$pipe" "dump/pipe$pipe.bin"
  done
  # Which process took each buffer and which one held a lock last differ from
  # run to run; the rest of the allocation table (addresses, sizes, names) must not.
  without_owners platform/mmz/table >dump/mmz_table_without_owners.bin
  rm platform/mmz/table
  find . -name '*.lock' -delete
}
# The allocation table with each entry's owner (process id at byte 24, start time
# at byte 32 of its 72 bytes, after the 16-byte header) set to zero.
without_owners() {
  perl -e 'local $/; my $t = <STDIN>; my $n = unpack("V", substr($t, 8, 4));
           for my $i (0 .. $n - 1) { my $at = 16 + 72 * $i; substr($t, $at + 24, 4) = "\0" x 4;
                                     substr($t, $at + 32, 8) = "\0" x 8; }
           print $t' <"$1"
}
cases=(avsp_tuned_high avsp_tuned_low_ellipse ptgui_high ptgui_low_ellipse hugin_high hugin_low_ellipse
       rectilinear_high rectilinear_low_ellipse mixed_lenses_high mixed_lenses_low_ellipse fine_tuning)

run_case() {
  local side=$1 name=$2
  mkdir -p "$work/$side/$name"
  cd "$work/$side/$name"
  ln -s "$(side_tree "$side")/bin" bin
  mapfile -t launcher < <(side_launcher "$side")
  "case_$name"
}

# Every case on every side, as many at a time as there are processors.
jobs=$(nproc)
running=0
for name in "${cases[@]}"; do
  for side in "${sides[@]}"; do
    (run_case "$side" "$name") &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
      wait -n
      running=$((running - 1))
    fi
  done
done
wait

# A file's differences: how many of its 8-byte words differ, and the first one.
describe_difference() {
  local size words first
  size=$(stat -c %s "$1")
  words=$(cmp -l "$1" "$2" 2>/dev/null | awk '{print int(($1 - 1) / 8)}' | uniq | wc -l)
  first=$(cmp "$1" "$2" 2>/dev/null | sed -n 's/.*differ: byte \([0-9]*\).*/\1/p')
  echo "$words of $((size / 8)) words differ, first at byte ${first:-?} (sizes $size and $(stat -c %s "$2"))"
}

passed=0
failed=0
for name in "${cases[@]}"; do
  reference=$work/x86_64/$name
  files=$(cd "$reference" && find . -type f | sort)
  # Only a run that did its work proves anything by matching.
  if grep -qv ' 0$' "$reference/status" || ! grep -q 'lut/\|dump/' <<<"$files"; then
    echo "identity: $name: the x86-64 run failed or wrote no LUT (status: $(tr '\n' ' ' <"$reference/status"))" >&2
    sed 's/^/  /' "$reference/stdout" "$reference/stderr" | tail -n 20 >&2
    failed=$((failed + ${#sides[@]} - 1))
    continue
  fi
  case_failed=0
  for side in "${sides[@]:1}"; do
    other=$work/$side/$name
    problems=()
    if [ "$files" != "$(cd "$other" && find . -type f | sort)" ]; then
      problems+=("other files: $(diff <(echo "$files") <(cd "$other" && find . -type f | sort) | grep '^[<>]' | tr '\n' ' ')")
    fi
    for file in $files; do
      if [ -f "$other/$file" ] && ! cmp -s "$reference/$file" "$other/$file"; then
        problems+=("${file#./}: $(describe_difference "$reference/$file" "$other/$file")")
      fi
    done
    if [ ${#problems[@]} -eq 0 ]; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      case_failed=1
      keep_work=1
      echo "identity: $name differs on $side:" >&2
      printf '  %s\n' "${problems[@]}" >&2
    fi
  done
  if [ "$case_failed" = 0 ]; then
    echo "identity: $name: $(wc -l <<<"$files") files, the same on ${sides[*]:1}"
  fi
done

if [ "$keep_work" = 1 ]; then
  echo "identity: the runs are kept in $work" >&2
fi
echo "identity: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
