#!/bin/sh
# Runs a 64-bit Windows program under wine's 64-bit loader, which Debian
# keeps off PATH:  wine64.sh PROGRAM.exe [ARGS...]
# WINEPREFIX must name a prefix of its own: one that 32-bit wine made
# refuses 64-bit programs. It is made on first use.
set -eu
for loader in "${KOVA_WINE64:-}" /usr/lib/wine/wine64 /usr/lib64/wine/wine64 \
  "$(command -v wine64 2>/dev/null || true)"; do
  [ -n "$loader" ] && [ -x "$loader" ] && break
  loader=""
done
if [ -z "$loader" ]; then
  echo "wine64.sh: no 64-bit wine loader (install the wine64 package)" >&2
  exit 127
fi
: "${WINEPREFIX:?wine64.sh: WINEPREFIX must name a 64-bit prefix}"
export WINEPREFIX WINEARCH=win64 WINELOADER="$loader"
export WINEDEBUG="${WINEDEBUG:--all}"
exec "$loader" "$@"
