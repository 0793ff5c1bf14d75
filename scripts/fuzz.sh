#!/bin/sh
# Runs every fuzzer of a fuzz tree at once, spread over the cores, then
# prints per fuzzer what it reached:
#   scripts/fuzz.sh [BUILD_DIR]        (default build/fuzz; `make fuzz`)
#   FUZZ_SECONDS  seconds each fuzzer runs (default 300)
#   FUZZ_CORES    cores to use (default: all)
# Each fuzzer grows its own corpus in BUILD_DIR/corpus/<fuzzer>, starting
# from the committed seeds, which are only read. Logs and anything found
# (crash-*, timeout-*, oom-*, leak-*) go to BUILD_DIR/runs/<fuzzer>. Fails
# when anything was found.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/fuzz}" && pwd)
seconds=${FUZZ_SECONDS:-300}
cores=${FUZZ_CORES:-$(nproc)}
# The fuzz tree lists what it builds.
list=$build/fuzz/fuzzers.txt
[ -f "$list" ] || {
  echo "no $list: configure and build the fuzz tree first (make build-fuzz)" >&2
  exit 1
}
fuzzers=$(cat "$list")

count=0
for fuzzer in $fuzzers; do
  [ -x "$build/fuzz/$fuzzer" ] || {
    echo "no $build/fuzz/$fuzzer: build the fuzz tree first (make build-fuzz)" >&2
    exit 1
  }
  count=$((count + 1))
done
# Whole cores per fuzzer, at least one each.
workers=$((cores / count))
[ "$workers" -ge 1 ] || workers=1

echo "=== fuzzing: $count fuzzers x $workers processes, ${seconds}s each"
for fuzzer in $fuzzers; do
  corpus=$build/corpus/$fuzzer
  run=$build/runs/$fuzzer
  mkdir -p "$corpus" "$run"
  rm -f "$run"/fuzz-*.log
  # -jobs: each process logs to fuzz-<n>.log in the current directory.
  (cd "$run" && exec "$build/fuzz/$fuzzer" -jobs="$workers" -workers="$workers" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$run/" "$corpus" "$root/fuzz/corpus/$fuzzer" >"$run/jobs.log" 2>&1) &
done
wait

found=0
printf '\n%-29s %12s %8s  %-19s %7s  %-19s %s\n' fuzzer runs exec/s "best process" corpus \
  "corpus replay" findings
for fuzzer in $fuzzers; do
  run=$build/runs/$fuzzer
  corpus=$build/corpus/$fuzzer
  # "#123456 DONE cov: 718 ft: 1057 corp: ..." from each process.
  done_lines=$(cat "$run"/fuzz-*.log 2>/dev/null | grep -E '^#[0-9]+[[:space:]]+DONE' || true)
  runs=$(printf '%s\n' "$done_lines" | awk '{gsub("#", "", $1); s += $1} END {print s + 0}')
  best=$(printf '%s\n' "$done_lines" | awk '{for (i = 1; i < NF; ++i) {
      if ($i == "cov:" && $(i + 1) > c) c = $(i + 1); if ($i == "ft:" && $(i + 1) > f) f = $(i + 1)}}
    END {printf "cov %d ft %d", c, f}')
  rate=$(cat "$run"/fuzz-*.log 2>/dev/null |
    awk '/stat::average_exec_per_sec/ {s += $2} END {print s + 0}')
  # Seeds and grown corpus read once: the coverage of everything together.
  replay=$("$build/fuzz/$fuzzer" -runs=0 "$corpus" "$root/fuzz/corpus/$fuzzer" 2>&1 | awk '/INITED/ {for (i = 1; i < NF; ++i) {
      if ($i == "cov:") c = $(i + 1); if ($i == "ft:") f = $(i + 1)}}
    END {printf "cov %d ft %d", c, f}')
  files=$(find "$corpus" -type f | wc -l)
  findings=$(find "$run" -maxdepth 1 -type f \
    \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' \) | wc -l)
  [ "$findings" -eq 0 ] || found=1
  printf '%-29s %12s %8s  %-19s %7s  %-19s %s\n' "$fuzzer" "$runs" "$rate" "$best" "$files" \
    "$replay" "$findings"
done

if [ "$found" -ne 0 ]; then
  echo "=== findings: see $build/runs/*/ (crash-*, timeout-*, oom-*, leak-*) and their fuzz-*.log" >&2
  exit 1
fi
echo "=== nothing found"
