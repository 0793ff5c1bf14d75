#!/bin/sh
# Installs a built Linux tree into a fresh prefix, as `make install` does,
# and checks the layout the tool relies on: bin/kovacodec, lib/libkovacodecs.so
# (found from the tool as ../lib), the manual as share/man/man1/kovacodec.1
# (man kovacodec), the licence and notes under share/doc/.
#   check_install.sh WORKDIR TREE
set -eu
work=$1
tree=$2
fail() { echo "FAIL: install: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
cmake --install "$tree" --prefix "$work/prefix" >/dev/null
# DESTDIR puts the same tree below a staging folder.
DESTDIR=$work/stage cmake --install "$tree" --prefix /opt/kova >/dev/null

want="bin/kovacodec
lib/libkovacodecs.so
share/doc/kova-codecs/CHANGELOG.md
share/doc/kova-codecs/LICENSE
share/doc/kova-codecs/README.md
share/man/man1/kovacodec.1"
for root in "$work/prefix" "$work/stage/opt/kova"; do
  got=$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  [ "$got" = "$want" ] || fail "$root holds [$(echo $got)], want [$(echo $want)]"
done
[ -x "$work/prefix/bin/kovacodec" ] || fail "bin/kovacodec is not executable"
source=$(cd "$(dirname "$0")/.." && pwd)
cmp -s "$work/prefix/share/man/man1/kovacodec.1" "$source/docs/kovacodec.1" || fail "the installed manual is not docs/kovacodec.1"
if command -v man >/dev/null 2>&1; then
  # What `man kovacodec` opens, with the prefix's manuals on the search path.
  found=$(MANPATH="$work/prefix/share/man" man -w kovacodec 2>&1) &&
    [ "$found" = "$work/prefix/share/man/man1/kovacodec.1" ] || fail "man -w kovacodec finds [$found]"
fi
# The installed pair works together, the module found as ../lib from bin/.
(cd "$work/prefix/bin" && ./kovacodec -m ../lib/libkovacodecs.so list) >"$work/list" 2>&1 ||
  fail "the installed tool does not run with the installed module: $(cat "$work/list")"
[ "$(grep -c '^[A-Za-z0-9]*(' "$work/list")" -eq 6 ] || fail "the installed tool lists [$(cat "$work/list")]"
printf 'Man' | "$work/prefix/bin/kovacodec" -m "$work/prefix/lib/libkovacodecs.so" EncodeBase64 >"$work/man.b64"
[ "$(cat "$work/man.b64")" = "TWFu" ] || fail "the installed tool encodes 'Man' as [$(cat "$work/man.b64")]"
echo "ok: make install lays out $(echo $want)"
