# Sourced by the benchmark scripts, which take the trees to run and then,
# after "--", the arguments of every run: it moves to the project's root,
# takes the trees into $trees (default linux-x86_64) and leaves the rest in
# "$@"; it says how to start a program built in build/TREE/bench (the DLLs'
# under wine, in their tree's test prefix), and gives one name for the
# machine on every target, since wine does not show the processor's.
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

export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

bench_runner() {  # bench_runner TREE PROGRAM: the command line that runs it
  case $1 in
  windows-x86_64)
    echo "env WINEPREFIX=$PWD/$build/$1/wine64-prefix sh scripts/wine64.sh $build/$1/bench/$2.exe" ;;
  windows-*) echo "env WINEPREFIX=$PWD/$build/$1/wine-prefix wine $build/$1/bench/$2.exe" ;;
  *) echo "$build/$1/bench/$2" ;;
  esac
}

machine=$(lscpu 2>/dev/null | sed -n 's/^Model name:[[:space:]]*//p' | head -n 1)
[ -n "$machine" ] || machine=$(uname -m)
slug=$(printf '%s' "$machine" | tr 'A-Z' 'a-z' | sed 's/[^a-z0-9][^a-z0-9]*/-/g; s/^-//; s/-$//')

# A run's error output without wine's notes that it made a prefix, which
# the first run in a fresh tree prints:  run_errors FILE
run_errors() {
  grep -v -e '^wine: created the configuration directory ' \
    -e '^wine: configuration in .* has been updated\.' "$1" || true
}
