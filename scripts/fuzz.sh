#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (the preset "fuzz": they are
# part of the sanitizer build) and runs them.
#
# Usage: scripts/fuzz.sh [TARGET|all] [SECONDS]
#   TARGET   avsp_generate, project_face, record, options, lutgen_options, or all
#            (the default); SECONDS is the run time of each target (default 60).
# Environment:
#   AVS_FUZZ_BUILD_DIR  build directory (default build-sanitize)
#   AVS_FUZZ_WORK_DIR   where each target keeps the inputs it found and its
#                       findings (default <build>/work); reused by later runs
#   AVS_FUZZ_PARALLEL   targets run at once (default 1); each uses one core
# Each target starts from its seed corpus in tests/fuzz/corpus and its dictionary.
# A finding stops that target; its reproducer is left in <work>/<target>/findings
# and the script ends with status 1 once all targets are done.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
which=${1:-all}
seconds=${2:-60}
build=${AVS_FUZZ_BUILD_DIR:-$root/build-sanitize}
work=${AVS_FUZZ_WORK_DIR:-$build/work}
parallel=${AVS_FUZZ_PARALLEL:-1}
all_targets=(avsp_generate project_face record options lutgen_options)

if [ "$which" = all ]; then
  targets=("${all_targets[@]}")
else
  case " ${all_targets[*]} " in
    *" $which "*) targets=("$which") ;;
    *) echo "fuzz: unknown target '$which'; targets: ${all_targets[*]} all" >&2; exit 2 ;;
  esac
fi
case "$seconds" in
  ''|*[!0-9]*) echo "fuzz: SECONDS must be a whole number, got '$seconds'" >&2; exit 2 ;;
esac

bash "$root/scripts/configure.sh" fuzz "$build" >/dev/null
cmake --build "$build" --target avs_fuzzers -j "$(nproc)" >/dev/null

# Per target: the program, its inputs' largest size and the time one input may take.
# Calibration inputs may run one byte past the 22528-byte block, to try the cut.
program_of() {
  case "$1" in
    lutgen_options) echo "$build/tests/lutgen_cli/lutgen_options_fuzz" ;;
    *) echo "$build/tests/fuzz/fuzz_$1" ;;
  esac
}
options_of() {
  case "$1" in
    avsp_generate) echo "-max_len=22529 -timeout=60 -rss_limit_mb=4096" ;;
    project_face) echo "-max_len=22529 -timeout=30" ;;
    record) echo "-max_len=65536 -timeout=30" ;;
    *) echo "-max_len=4096 -timeout=10" ;;
  esac
}

run_target() {
  local target=$1
  local corpus="$work/$target/corpus" findings="$work/$target/findings"
  mkdir -p "$corpus" "$findings"
  local seeds=()
  [ -d "$root/tests/fuzz/corpus/$target" ] && seeds+=("$root/tests/fuzz/corpus/$target")
  [ -d "$root/tests/fuzz/regressions/$target" ] && seeds+=("$root/tests/fuzz/regressions/$target")
  local dict=()
  [ -f "$root/tests/fuzz/dict/$target.dict" ] && dict+=("-dict=$root/tests/fuzz/dict/$target.dict")
  # shellcheck disable=SC2046
  if "$(program_of "$target")" $(options_of "$target") "${dict[@]}" -max_total_time="$seconds" \
       -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "${seeds[@]}" \
       >"$work/$target/log" 2>&1; then
    echo "fuzz: $target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$target/log" |
                          grep -o '[0-9]*$') inputs in ${seconds} s, no finding"
  else
    echo "fuzz: $target: FINDING, see $work/$target/log and $findings" >&2
    tail -n 40 "$work/$target/log" >&2
    return 1
  fi
}

# Targets of areas that are not part of this checkout are left out of "all".
present=()
for target in "${targets[@]}"; do
  if [ -x "$(program_of "$target")" ]; then
    present+=("$target")
  elif [ "$which" = all ]; then
    echo "fuzz: $target: not built in this checkout, left out"
  else
    echo "fuzz: $target: $(program_of "$target") was not built" >&2
    exit 2
  fi
done

failed=0
running=0
pids=()
for target in "${present[@]}"; do
  run_target "$target" &
  pids+=($!)
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
