#!/bin/sh
# kovacodec beside coreutils base64 on one large file of random bytes, each
# pair timed side by side in one hyperfine run, and the peak memory of each
# command (maximum resident set size, MiB):
#   tool_speed.sh [TOOL...]      (default build/linux-x86_64/tools/kovacodec)
# TOOL_SPEED_MB sets the file's size (default 200), TOOL_SPEED_RUNS the runs
# per command (default 10). Results go to standard output as they come.
set -eu
[ $# -gt 0 ] || set -- build/linux-x86_64/tools/kovacodec
megabytes=${TOOL_SPEED_MB:-200}
runs=${TOOL_SPEED_RUNS:-10}
for needed in hyperfine base64 /usr/bin/time; do
  command -v "$needed" >/dev/null || { echo "tool_speed.sh: $needed is missing (sh scripts/install-deps.sh)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c $((megabytes * 1000000)) /dev/urandom >"$work/random"
base64 "$work/random" >"$work/coreutils.b64"
echo "input: $megabytes MB of random bytes; $(nproc) cores, $(base64 --version | head -1)"

peak() {  # peak COMMAND...: the command's peak resident memory in MB
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.1f MiB", $1 / 1024 }'
}

for tool in "$@"; do
  "$tool" EncodeBase64 "$work/random" >"$work/ours.b64"
  "$tool" DecodeBase64 "$work/ours.b64" | cmp -s - "$work/random" ||
    { echo "tool_speed.sh: $tool does not decode its own Base64 back" >&2; exit 1; }
  echo
  echo "== $tool ($("$tool" --version | head -1))"
  while IFS='|' read -r ours theirs; do
    hyperfine -N --warmup 2 --runs "$runs" --output=null --style basic "$ours" "$theirs" |
      grep -E '^Benchmark|Time \(mean|faster than|^ *[0-9.]+ ± [0-9.]+ times|ran$'
    echo "peak memory: $(peak $ours) against $(peak $theirs)"
  done <<EOF
$tool EncodeBase64 $work/random|base64 $work/random
$tool -a 0 EncodeBase64 $work/random|base64 -w0 $work/random
$tool DecodeBase64 $work/ours.b64|base64 -d $work/coreutils.b64
$tool --strict DecodeBase64 $work/ours.b64|$tool DecodeBase64 $work/ours.b64
EOF
done
