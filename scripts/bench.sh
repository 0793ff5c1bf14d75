#!/bin/sh
# Runs the benchmark built in build/TREE for each TREE named (linux-x86_64,
# linux-i686, windows-i686, windows-x86_64; the DLLs under wine), writing its
# table and chart to bench/results/, then prints the targets side by side when
# more than one has results there. Extra arguments after "--" go to every run.
#
#   sh scripts/bench.sh linux-x86_64
#   sh scripts/bench.sh linux-x86_64 linux-i686 windows-i686 -- --quick
set -eu

cd "$(dirname "$0")/.."
build=${BUILD:-build}
out=bench/results
mkdir -p "$out"

trees=""
while [ $# -gt 0 ]; do
  case $1 in
  --) shift; break ;;
  *) trees="$trees $1"; shift ;;
  esac
done
[ -n "$trees" ] || trees=linux-x86_64

# One name for the machine on every target: wine does not show the CPU's.
machine=$(lscpu 2>/dev/null | sed -n 's/^Model name:[[:space:]]*//p' | head -n 1)
[ -n "$machine" ] || machine=$(uname -m)
slug=$(printf '%s' "$machine" | tr 'A-Z' 'a-z' | sed 's/[^a-z0-9][^a-z0-9]*/-/g; s/^-//; s/-$//')

export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# The 64-bit loader, in the prefix of the tree's tests.
wine64_run() { echo "env WINEPREFIX=$PWD/$build/$1/wine64-prefix sh scripts/wine64.sh"; }

tsvs=""
for tree in $trees; do
  case $tree in
  windows-x86_64) run="$(wine64_run "$tree") $build/$tree/bench/kova_bench.exe" ;;
  windows-*) run="env WINEPREFIX=$PWD/$build/$tree/wine-prefix wine $build/$tree/bench/kova_bench.exe" ;;
  *) run="$build/$tree/bench/kova_bench" ;;
  esac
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
  case $first in
  windows-x86_64) compare="$(wine64_run "$first") $build/$first/bench/kova_bench.exe" ;;
  windows-*) compare="env WINEPREFIX=$PWD/$build/$first/wine-prefix wine $build/$first/bench/kova_bench.exe" ;;
  *) compare="$build/$first/bench/kova_bench" ;;
  esac
  echo
  echo "=== the targets side by side (GB/s of input; ratios to the first)"
  $compare --compare "$@" | tee "$out/$slug.targets.md"
fi
