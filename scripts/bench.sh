#!/bin/sh
# Runs the benchmark built in build/TREE for each TREE named (linux-x86_64,
# linux-i686, windows-i686, windows-x86_64; the DLLs under wine), writing its
# table and chart to bench/results/, then prints the targets side by side when
# more than one has results there. Extra arguments after "--" go to every run.
#
#   sh scripts/bench.sh linux-x86_64
#   sh scripts/bench.sh linux-x86_64 linux-i686 windows-i686 -- --quick
set -eu
. "$(dirname "$0")/bench_runner.sh"


tsvs=""
for tree in $trees; do
  run=$(bench_runner "$tree" kova_bench)
  echo "=== benchmark: $tree"
  $run --out "$out" --machine "$machine" "$@"
  case $tree in
  linux-x86_64) tsvs="$tsvs $out/$slug.tsv" ;;
  *) tsvs="$tsvs $out/$slug.$tree.tsv" ;;
  esac
done

# Side by side with the x86_64 figures when this run did not make them but
# an earlier one did.
case " $tsvs " in
*" $out/$slug.tsv "*) ;;
*) [ -f "$out/$slug.tsv" ] && tsvs="$out/$slug.tsv $tsvs" ;;
esac
set -- $tsvs
if [ $# -gt 1 ]; then
  first=$(echo $trees | cut -d' ' -f1)
  compare=$(bench_runner "$first" kova_bench)
  echo
  echo "=== the targets side by side (GB/s of input; ratios to the first)"
  $compare --compare "$@" | tee "$out/$slug.targets.md"
fi
