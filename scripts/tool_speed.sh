#!/bin/sh
# kovacodec beside coreutils base64 on one large file of random bytes, read
# as a file and through a pipe (cat FILE | ...), and the peak memory of
# each command (maximum resident set size, MiB):
#   tool_speed.sh [TOOL...]      (default build/linux-x86_64/tools/kovacodec)
# The commands run interleaved, one of each per round in a new order every
# round, so that a busy machine slows them alike; each row gives the median
# of the rounds and the range. TOOL_SPEED_MB sets the file's size (default
# 300), TOOL_SPEED_RUNS the rounds (default 11). Output goes to /dev/null.
set -eu
[ $# -gt 0 ] || set -- build/linux-x86_64/tools/kovacodec
megabytes=${TOOL_SPEED_MB:-300}
runs=${TOOL_SPEED_RUNS:-11}
for needed in python3 base64 /usr/bin/time; do
  command -v "$needed" >/dev/null || { echo "tool_speed.sh: $needed is missing (sh scripts/install-deps.sh)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c $((megabytes * 1000000)) /dev/urandom >"$work/random"
base64 "$work/random" >"$work/coreutils.b64"
base64 -w0 "$work/random" >"$work/coreutils.flat"
processor=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
echo "input: $megabytes MB of random bytes; ${processor:-unknown processor}, $(nproc) cores; $(base64 --version | head -1)"

for tool in "$@"; do
  "$tool" EncodeBase64 "$work/random" >"$work/ours.b64"
  "$tool" DecodeBase64 "$work/ours.b64" | cmp -s - "$work/random" ||
    { echo "tool_speed.sh: $tool does not decode its own Base64 back" >&2; exit 1; }
  cat "$work/random" | "$tool" -a 0 EncodeBase64 | cmp -s - "$work/coreutils.flat" ||
    { echo "tool_speed.sh: $tool reads a pipe wrong" >&2; exit 1; }
  echo
  echo "== $tool ($("$tool" --version | head -1)), $runs rounds"
  # OURS|THEIRS, each a shell command; F the random bytes, B and C the Base64
  # of the tool and of coreutils.
  python3 - "$runs" "$tool" "$work/random" "$work/ours.b64" "$work/coreutils.b64" <<'EOF'
import random, statistics, subprocess, sys, time

runs, tool, f, b, c = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
rows = [
    (f"{tool} EncodeBase64 {f}", f"base64 {f}"),
    (f"cat {f} | {tool} EncodeBase64", f"cat {f} | base64"),
    (f"{tool} -a 0 EncodeBase64 {f}", f"base64 -w0 {f}"),
    (f"cat {f} | {tool} -a 0 EncodeBase64", f"cat {f} | base64 -w0"),
    (f"{tool} DecodeBase64 {b}", f"base64 -d {c}"),
    (f"cat {b} | {tool} DecodeBase64", f"cat {c} | base64 -d"),
    (f"{tool} --strict DecodeBase64 {b}", f"{tool} DecodeBase64 {b}"),
]
commands = sorted({command for row in rows for command in row})
times = {command: [] for command in commands}
order = random.Random(1)
for command in commands:  # one warm-up each: the page cache, the module file
    subprocess.run(command, shell=True, stdout=subprocess.DEVNULL, check=True)
for _ in range(runs):
    order.shuffle(commands)
    for command in commands:
        start = time.perf_counter()
        subprocess.run(command, shell=True, stdout=subprocess.DEVNULL, check=True)
        times[command].append(time.perf_counter() - start)

def peak(command):
    # GNU time's maximum resident set size: the largest process of the pipe.
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "sh", "-c", command],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(done.stderr.strip().splitlines()[-1]) / 1024

def shown(command):
    return command.replace(f, "F").replace(b, "B").replace(c, "C").replace(tool, "kovacodec")

for ours, theirs in rows:
    a, t = times[ours], times[theirs]
    ma, mt = statistics.median(a), statistics.median(t)
    print(f"{shown(ours)}  |  {shown(theirs)}")
    print(f"  median {ma * 1000:.0f} ms ({min(a) * 1000:.0f}-{max(a) * 1000:.0f})"
          f"  against {mt * 1000:.0f} ms ({min(t) * 1000:.0f}-{max(t) * 1000:.0f}):"
          f"  {ma / mt:.2f}x the time;"
          f"  peak memory {peak(ours):.1f} MiB against {peak(theirs):.1f} MiB")
EOF
done
