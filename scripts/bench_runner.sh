# Sourced by the benchmark scripts: how to start a program built in
# build/TREE/bench on this machine (the DLLs' programs under wine, in their
# tree's test prefix), and one name for the machine on every target, since
# wine does not show the processor's.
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
