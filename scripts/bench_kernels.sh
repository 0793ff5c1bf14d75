#!/bin/sh
# Two kernels side by side (kova_bench_kernels) on each target built in
# build/TREE, the targets at once, each pinned to a core of its own where
# the machine has enough; the tables into bench/results/<machine>.kernels.md.
# Extra arguments after "--" go to every run (default: avx2 against avx512,
# 16 bytes to 64 KiB).
#
#   sh scripts/bench_kernels.sh linux-x86_64 linux-i686 windows-i686
#   sh scripts/bench_kernels.sh linux-x86_64 -- --kernels ssse3,avx2 --only Base64
set -eu
. "$(dirname "$0")/bench_runner.sh"
[ $# -gt 0 ] || set -- --sizes 16,64,256,65536

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count=$(echo $trees | wc -w)
cores=$(nproc)
core=$((cores - 1))
for tree in $trees; do
  run=$(bench_runner "$tree" kova_bench_kernels)
  pin=""
  if [ "$cores" -gt "$count" ] && command -v taskset >/dev/null; then
    pin="taskset -c $core"
    core=$((core - 1))
  fi
  echo "=== kernels side by side: $tree"
  $pin $run --machine "$machine" "$@" >"$work/$tree.md" 2>"$work/$tree.err" &
  pids="${pids:-} $!"
done
failed=0
for pid in $pids; do wait "$pid" || failed=1; done
{
  echo "# Kernels side by side: $machine"
  echo
  echo "kova_bench_kernels on each target at once, each pinned to a core of its own."
  for tree in $trees; do
    echo
    echo "## $tree"
    echo
    tr -d '\r' <"$work/$tree.md"
  done
} >"$out/$slug.kernels.md"
for tree in $trees; do
  errors=$(run_errors "$work/$tree.err")
  if [ -n "$errors" ]; then
    echo "$tree:" >&2
    printf '%s\n' "$errors" >&2
    failed=1
  fi
done
cat "$out/$slug.kernels.md"
echo "wrote $out/$slug.kernels.md"
[ "$failed" -eq 0 ]
