#!/bin/sh
# The main job: every method of the real module, called through the
# stand-in host by the command-line tool, on one sample.
#   demo.sh TOOL SAMPLE
set -eu
tool=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== Methods the module registers"
"$tool" list
echo
echo "== Sample ($sample, $(wc -c <"$sample") bytes, CR LF lines)"
cat "$sample"
echo

roundtrip() {  # roundtrip ENCODER DECODER [ENCODER-ARG]
  encoder=$1 decoder=$2
  shift 2
  if ! "$tool" list | grep -q "^$encoder("; then
    echo "== $encoder: not registered by this module"
    echo
    return
  fi
  echo "== $encoder $*"
  "$tool" "$@" "$encoder" "$sample" >"$work/encoded"
  cat "$work/encoded"
  echo
  "$tool" -a UTF-8 "$decoder" "$work/encoded" >"$work/decoded"
  if cmp -s "$sample" "$work/decoded"; then
    echo "-- $decoder gives back the sample, byte for byte ($(wc -c <"$work/encoded") bytes encoded)"
  else
    echo "-- $decoder does NOT give back the sample" >&2
    exit 1
  fi
  echo
}

roundtrip EncodeBase64 DecodeBase64
roundtrip EncodeBase64 DecodeBase64 -a 40
roundtrip EncodeQuotedPrintable DecodeQuotedPrintable
roundtrip EncodeURLComponent DecodeURLComponent

echo "== DecodeBase64 is lenient: foreign bytes skipped, stops at the first \"=\""
printf 'Q U J D\r\n-R-E-V-G=ignored' | "$tool" DecodeBase64
echo
