# Sourced by the shell checks: absolute paths, a work directory removed on
# exit, the pass and fail tally, and a launcher that starts a tool by a
# name of its own, through a runner (wine) when one is given.
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}
pass() { passes=$((passes + 1)); }
launcher() {  # launcher PATH TOOL [RUNNER]
  if [ -n "${3:-}" ]; then
    printf '#!/bin/sh\nexec %s "%s" "$@"\n' "$3" "$2" >"$1"
  else
    printf '#!/bin/sh\nexec "%s" "$@"\n' "$2" >"$1"
  fi
  chmod +x "$1"
}
tally() {  # the summary line; fails when a case failed
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ]
}
