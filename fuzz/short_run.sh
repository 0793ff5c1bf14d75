#!/bin/sh
# One short, bounded fuzzing run for ctest:
#   short_run.sh FUZZER SEEDS WORK SECONDS
# WORK is emptied and filled with a copy of SEEDS; the run grows that copy
# and leaves any crash file there too. Fails when the fuzzer finds anything.
set -eu
fuzzer=$1
seeds=$2
work=$3
seconds=$4

rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
cp "$seeds"/* "$work/corpus/"
exec "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus"
