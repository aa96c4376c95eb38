#!/usr/bin/env bash
# Builds the benchmarks in the Release configuration (the preset "release") and
# runs every benchmark program on one core, printing the median of several
# repetitions per benchmark.
#   scripts/bench.sh [--json] [--filter REGEX]
#   --json          one JSON document instead of the table
#   --filter REGEX  only the benchmarks whose name matches
# Environment:
#   AVS_BENCH_BUILD_DIR    build directory (default: build-release)
#   AVS_BENCH_CPU          the core to run on (default: 1)
#   AVS_BENCH_REPETITIONS  repetitions per benchmark (default: 9)
#   AVS_BENCH_NATIVE=1     build for this machine's processor (AVS_NATIVE_ARCH)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${AVS_BENCH_BUILD_DIR:-$root/build-release}
cpu=${AVS_BENCH_CPU:-1}
repetitions=${AVS_BENCH_REPETITIONS:-9}
native=${AVS_BENCH_NATIVE:-0}

json=0
filter=.
while [ $# -gt 0 ]; do
  case "$1" in
    --json) json=1 ;;
    --filter)
      [ $# -ge 2 ] || { echo "bench: --filter needs a regular expression" >&2; exit 2; }
      filter=$2
      shift
      ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

native_flag=OFF
[ "$native" = 1 ] && native_flag=ON
echo "bench: building the Release configuration in $build" >&2
bash "$root/scripts/configure.sh" release "$build" -DAVS_NATIVE_ARCH="$native_flag" >/dev/null
cmake --build "$build" --target avs_benchmarks -j 4 >/dev/null

pin=()
if command -v taskset >/dev/null 2>&1; then
  pin=(taskset -c "$cpu")
fi

# Rows "name,median ms,counters" (or "name,skipped: reason,"), the counters
# being the benchmark's own figures as "name=value" separated by spaces.
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for program in "$build"/bench/*_bench; do
  [ -x "$program" ] || continue
  echo "bench: running ${program##*/}" >&2
  "${pin[@]}" "$program" --benchmark_filter="$filter" --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '
      /^name,/ {
        for (i = 1; i <= NF; ++i) { gsub(/"/, "", $i); column[$i] = i; heading[i] = $i }
        first_counter = column["error_message"] + 1
        next
      }
      {
        name = $1; gsub(/"/, "", name)
        sub(/\/manual_time/, "", name)
        if ($column["error_occurred"] == "true") {
          message = $column["error_message"]; gsub(/"/, "", message)
          sub(/_median$|_mean$|_stddev$|_cv$/, "", name)
          if (!(name in seen)) { seen[name] = 1; print name ",skipped: " message "," }
          next
        }
        if (name !~ /_median$/) next
        sub(/_median$/, "", name)
        unit = $column["time_unit"]; time = $column["real_time"]
        scale = unit == "ns" ? 1e-6 : unit == "us" ? 1e-3 : unit == "s" ? 1e3 : 1
        counters = ""
        for (i = first_counter; i <= NF; ++i) {
          if ($i != "") counters = counters (counters == "" ? "" : " ") heading[i] "=" sprintf("%.1f", $i)
        }
        printf "%s,%.3f,%s\n", name, time * scale, counters
      }' >>"$results"
done

if [ "$json" = 1 ]; then
  awk -F, -v cpu="$cpu" -v repetitions="$repetitions" -v native="$native" '
    BEGIN { printf "{\n  \"cpu\": %s,\n  \"repetitions\": %s,\n  \"native\": %s,\n  \"benchmarks\": [", cpu, repetitions, (native == 1 ? "true" : "false") }
    {
      printf "%s\n    {\"name\": \"%s\", ", (NR > 1 ? "," : ""), $1
      if ($2 ~ /^skipped/) { printf "\"skipped\": \"%s\"}", substr($2, 10); next }
      printf "\"median_ms\": %s", $2
      n = split($3, counters, " ")
      for (i = 1; i <= n; ++i) { split(counters[i], pair, "="); printf ", \"%s\": %s", pair[1], pair[2] }
      printf "}"
    }
    END { print "\n  ]\n}" }' "$results"
else
  printf '%-34s %12s  %s\n' "benchmark" "median ms" "other figures"
  awk -F, '{ printf "%-34s %12s  %s\n", $1, $2, $3 }' "$results"
fi
