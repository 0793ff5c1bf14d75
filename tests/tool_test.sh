#!/bin/sh
# The command-line tool, end to end on the real module:
#   tool_test.sh TOOL MODULE [large]
# With "large", also a result too long for a host string (about 4 GiB of
# memory; skipped when KOVA_SKIP_LARGE_TESTS is set).
set -u
tool=$1
module=$2
large=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0

check() {  # check NAME EXPECTED-STATUS EXPECTED-STDOUT-FILE STDERR-PATTERN -- COMMAND...
  name=$1 status=$2 want=$3 pattern=$4
  shift 5
  "$@" >"$work/out" 2>"$work/err"
  got=$?
  if [ "$got" -ne "$status" ]; then
    echo "FAIL $name: exit $got, want $status; stderr: $(cat "$work/err")"
    failures=$((failures + 1)); return
  fi
  if [ -n "$want" ] && ! cmp -s "$work/out" "$want"; then
    echo "FAIL $name: output $(od -c "$work/out" | head -3)"
    failures=$((failures + 1)); return
  fi
  if [ -z "$want" ] && [ -s "$work/out" ]; then
    echo "FAIL $name: wrote to standard output: $(head -c 200 "$work/out")"
    failures=$((failures + 1)); return
  fi
  if [ -n "$pattern" ] && ! grep -qE "$pattern" "$work/err"; then
    echo "FAIL $name: stderr does not match /$pattern/: $(cat "$work/err")"
    failures=$((failures + 1)); return
  fi
  if [ "$status" -ne 0 ] && [ "$(wc -l <"$work/err")" -ne 1 ]; then
    echo "FAIL $name: error is not one line: $(cat "$work/err")"
    failures=$((failures + 1)); return
  fi
  passes=$((passes + 1))
}

export KOVA_MODULE="$module"
printf 'Man' >"$work/man"
printf 'TWFu' >"$work/man.b64"
head -c 57 /dev/zero | tr '\0' 'a' >"$work/a57"
{ printf 'YWFh%.0s' $(seq 19); printf '\r\n'; } >"$work/a57.b64"
printf 'YWFh%.0s' $(seq 19) >"$work/a57.flat"
printf 'caf\303\251' >"$work/cafe"

"$tool" list >"$work/list" 2>"$work/err"
[ "$(wc -l <"$work/list")" -ge 2 ] && head -1 "$work/list" | grep -q '^EncodeBase64(data As String, lineWrap As Integer = 76) As String$' \
  && passes=$((passes + 1)) || { echo "FAIL list: $(cat "$work/list" "$work/err")"; failures=$((failures + 1)); }

check encode-file 0 "$work/man.b64" "" -- "$tool" EncodeBase64 "$work/man"
check encode-stdin 0 "$work/man.b64" "" -- sh -c "\"$tool\" EncodeBase64 <\"$work/man\""
check encode-default-width 0 "$work/a57.b64" "" -- "$tool" EncodeBase64 "$work/a57"
check encode-width-0 0 "$work/a57.flat" "" -- "$tool" -a 0 EncodeBase64 "$work/a57"
check decode-encoding 0 "$work/man" "" -- "$tool" DecodeBase64 --arg UTF-8 "$work/man.b64"
check method-any-case 0 "$work/man.b64" "" -- "$tool" encodebase64 "$work/man"
check trace 0 "$work/man.b64" "trace: .*KOVABuildString" -- "$tool" --trace EncodeBase64 "$work/man"
check unknown-method 2 "" "unknown method 'Nope'; known: EncodeBase64, DecodeBase64" -- "$tool" Nope "$work/man"
check bad-integer 2 "" "lineWrap must be a 32-bit integer" -- "$tool" EncodeBase64 -a 7x "$work/man"
check integer-too-big 2 "" "lineWrap must be a 32-bit integer" -- "$tool" EncodeBase64 -a 4294967296 "$work/man"
check bad-encoding 2 "" "unknown encoding 'KOI9'" -- "$tool" DecodeBase64 -a KOI9 "$work/man.b64"
check no-file 1 "" "cannot read '$work/missing'" -- "$tool" EncodeBase64 "$work/missing"
check no-module 1 "" "cannot load module '$work/missing.so': .*missing.so" -- "$tool" -m "$work/missing.so" list
check no-words 2 "" "expected 'list' or a method name" -- "$tool"
check bad-option 2 "" "unknown option '--frobnicate'" -- "$tool" --frobnicate list
# A sparse file one byte over the limit: refused before a byte is read.
truncate -s 2147483648 "$work/big"
check too-long 1 "" "longer than 2147483647 bytes" -- "$tool" EncodeBase64 "$work/big"

if [ "$large" = large ] && [ -z "${KOVA_SKIP_LARGE_TESTS:-}" ]; then
  # 1,610,612,734 bytes encode to 2,147,483,648 characters: one too many.
  truncate -s 1610612734 "$work/over"
  check null-result 1 "" "EncodeBase64 returned null" -- "$tool" -a 0 EncodeBase64 "$work/over"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
