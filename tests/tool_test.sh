#!/bin/sh
# The command-line tool, end to end on the real module:
#   tool_test.sh TOOL MODULE RULE-BREAKING-MODULE [large]
# RULE-BREAKING-MODULE is a module that handles its input against the host's
# rules, whose result the tool must refuse.
# With "large", also a result too long for a host string (about 4 GiB of
# memory; skipped when KOVA_SKIP_LARGE_TESTS is set). KOVA_TOOL_RUNNER runs
# a tool built for another system (wine for the Windows one); KOVA_TEST_VERBOSE
# names every case that passes.
set -u
. "$(dirname "$0")/script_support.sh"
tool=$(absolute "$1")
module=$(absolute "$2")
rule_breaking_module=$(absolute "$3")
large=${4:-}
runner=${KOVA_TOOL_RUNNER:-}
here=$(cd "$(dirname "$0")" && pwd)
version=$(head -1 "$here/../VERSION")

# Every case calls "$tool"; under a runner that is a small script that
# hands its words to the runner and the real program.
real_tool=$tool
if [ -n "$runner" ]; then
  export WINEDEBUG="${WINEDEBUG:--all}"
  # Wine takes a command line's bytes in the locale's character set: in a
  # UTF-8 one, as the names below are written.
  runner="env LC_ALL=C.UTF-8 $runner"
  tool=$work/kovacodec-run
  launcher "$tool" "$real_tool" "$runner"
fi
case $module in
*.dll) module_name=kovacodecs.dll ;;
*) module_name=libkovacodecs.so ;;
esac

# A Windows program's text streams end lines with CR LF; its results are
# binary and compared as they are.
text_lines() {  # text_lines FILE
  if [ -n "$runner" ]; then tr -d '\r' <"$1" >"$1.lf" && mv "$1.lf" "$1"; fi
}

check() {  # check NAME EXPECTED-STATUS EXPECTED-STDOUT-FILE STDERR-PATTERN -- COMMAND...
  name=$1 status=$2 want=$3 pattern=$4
  shift 5
  "$@" >"$work/out" 2>"$work/err"
  got=$?
  text_lines "$work/err"
  if [ "$got" -ne "$status" ]; then
    fail "$name: exit $got, want $status; stderr: $(cat "$work/err")"; return
  fi
  if [ -n "$want" ] && ! cmp -s "$work/out" "$want"; then
    fail "$name: output $(od -c "$work/out" | head -3)"; return
  fi
  if [ -z "$want" ] && [ -s "$work/out" ]; then
    fail "$name: wrote to standard output: $(head -c 200 "$work/out")"; return
  fi
  if [ -n "$pattern" ] && ! grep -qE -- "$pattern" "$work/err"; then
    fail "$name: stderr does not match /$pattern/: $(cat "$work/err")"; return
  fi
  if [ "$status" -ne 0 ] && [ "$(wc -l <"$work/err")" -ne 1 ]; then
    fail "$name: error is not one line: $(cat "$work/err")"; return
  fi
  passes=$((passes + 1))
  [ -z "${KOVA_TEST_VERBOSE:-}" ] || echo "ok $name"
}

# Standard output against a pattern, for text whose exact bytes vary.
check_text() {  # check_text NAME STDOUT-PATTERN -- COMMAND...
  name=$1 pattern=$2
  shift 3
  "$@" >"$work/out" 2>"$work/err"
  got=$?
  text_lines "$work/out"
  if [ "$got" -ne 0 ] || ! grep -qE -- "$pattern" "$work/out"; then
    fail "$name: exit $got, stdout $(head -c 300 "$work/out"), stderr $(cat "$work/err")"; return
  fi
  passes=$((passes + 1))
  [ -z "${KOVA_TEST_VERBOSE:-}" ] || echo "ok $name"
}

export KOVA_MODULE="$module"
printf 'Man' >"$work/man"
printf 'TWFu' >"$work/man.b64"
cp "$work/man" "$work/-dash"
head -c 57 /dev/zero | tr '\0' 'a' >"$work/a57"
{ printf 'YWFh%.0s' $(seq 19); printf '\r\n'; } >"$work/a57.b64"
printf 'YWFh%.0s' $(seq 19) >"$work/a57.flat"
printf 'caf\303\251' >"$work/cafe"
mkdir "$work/directory"
: >"$work/empty"

"$tool" list >"$work/list" 2>"$work/err"
[ "$(wc -l <"$work/list")" -ge 2 ] && head -1 "$work/list" | grep -q '^EncodeBase64(data As String, lineWrap As Integer = 76) As String' \
  && passes=$((passes + 1)) || fail "list: $(cat "$work/list" "$work/err")"

# --- What each method gives, and the forms of the command line ---------------
check encode-file 0 "$work/man.b64" "" -- "$tool" EncodeBase64 "$work/man"
check encode-stdin 0 "$work/man.b64" "" -- sh -c "\"$tool\" EncodeBase64 <\"$work/man\""
check encode-dash-stdin 0 "$work/man.b64" "" -- sh -c "\"$tool\" EncodeBase64 - <\"$work/man\""
printf 'XMan' >"$work/xman"
check encode-rest-of-stdin 0 "$work/man.b64" "" -- sh -c "{ dd bs=1 count=1 >/dev/null 2>&1; \"$tool\" EncodeBase64; } <\"$work/xman\""
check encode-pipe 0 "$work/a57.b64" "" -- sh -c "cat \"$work/a57\" | \"$tool\" EncodeBase64"
check encode-empty-file 0 "$work/empty" "" -- "$tool" EncodeBase64 "$work/empty"
check encode-default-width 0 "$work/a57.b64" "" -- "$tool" EncodeBase64 "$work/a57"
check decode-encoding 0 "$work/man" "" -- "$tool" DecodeBase64 --arg UTF-8 "$work/man.b64"
check method-any-case 0 "$work/man.b64" "" -- "$tool" encodebase64 "$work/man"
check trace 0 "$work/man.b64" "trace: .*KOVABuildString" -- "$tool" --trace EncodeBase64 "$work/man"
check checked-strings 0 "$work/a57.b64" "" -- "$tool" --checked EncodeBase64 "$work/a57"
while IFS='|' read -r name words; do
  # shellcheck disable=SC2086
  check "$name" 0 "$work/a57.flat" "" -- "$tool" $words
done <<EOF
arg-separate|-a 0 EncodeBase64 $work/a57
arg-attached|-a0 EncodeBase64 $work/a57
arg-long-equals|--arg=0 EncodeBase64 $work/a57
arg-long-separate|--arg 0 EncodeBase64 $work/a57
arg-long-abbreviated|--ar=0 EncodeBase64 $work/a57
arg-after-the-words|EncodeBase64 $work/a57 -a 0
flags-together|-ta0 EncodeBase64 $work/a57
module-long-equals|--module=$module -a0 EncodeBase64 $work/a57
module-attached|-m$module -a0 EncodeBase64 $work/a57
options-ended|-a 0 -- EncodeBase64 $work/a57
EOF
check dash-file-after-end 0 "$work/man.b64" "" -- sh -c "cd \"$work\" && \"$tool\" EncodeBase64 -- -dash"
check help 0 "" "" -- sh -c "\"$tool\" --help | grep -q '^Exit status:' && \"$tool\" -h | grep -q -- '--strict'"
check help-ignores-words 0 "" "" -- sh -c "\"$tool\" list extra --help | grep -q '^Usage: kovacodec'"
check_text version "^kovacodec \\(kova-codecs\\) $version\$" -- "$tool" --version
check_text version-of-module "^module .*: kova-codecs $version\$" -- "$tool" --version
check_text version-of-named-module "^module .*: kova-codecs $version\$" -- "$tool" -m "$module" --version

# --- Errors: one line, nothing on standard output, the documented status ------
truncate -s 2147483648 "$work/big"  # sparse: one byte over, refused before a byte is read
while IFS='|' read -r name status pattern words; do
  # shellcheck disable=SC2086
  check "$name" "$status" "" "$pattern" -- "$tool" $words
done <<EOF
unknown-method|2|^kovacodec: unknown method 'Nope'; known: EncodeBase64, DecodeBase64|Nope $work/man
bad-integer|2|lineWrap must be a 32-bit integer, not '7x'|EncodeBase64 -a 7x $work/man
integer-too-big|2|lineWrap must be a 32-bit integer|EncodeBase64 -a 4294967296 $work/man
bad-encoding|2|unknown encoding 'KOI9'|DecodeBase64 -a KOI9 $work/man.b64
no-second-argument|2|EncodeQuotedPrintable takes no second argument|-a 1 EncodeQuotedPrintable $work/man
no-file|1|^kovacodec: $work/missing: No such file or directory\$|EncodeBase64 $work/missing
directory|1|^kovacodec: $work/directory: Is a directory\$|EncodeBase64 $work/directory
too-long|1|^kovacodec: $work/big: longer than 2147483647 bytes|EncodeBase64 $work/big
no-module|1|^kovacodec: cannot load module $work/missing.so: No such file or directory\$|-m $work/missing.so list
module-directory|1|^kovacodec: cannot load module $work/directory: Is a directory\$|-m $work/directory list
no-words|2|^kovacodec: expected 'list' or a method name|
only-options|2|expected 'list' or a method name|-a 0
list-extra|2|^kovacodec: extra operand 'extra' \\(see --help\\)\$|list extra
method-extra|2|extra operand '$work/man'|EncodeBase64 $work/man $work/man
list-with-arg|2|list takes no --arg|-a 0 list
bad-option|2|^kovacodec: unknown option '--frobnicate' \\(see --help\\)\$|--frobnicate list
bad-short-option|2|unknown option '-x'|-x list
bad-short-in-group|2|unknown option '-q'|-tq list
arg-without-value|2|option '--arg' needs a value|EncodeBase64 --arg
short-without-value|2|option '-a' needs a value|EncodeBase64 -a
module-without-value|2|option '--module' needs a value|list --module
flag-with-value|2|option '--trace' takes no value|--trace=1 list
strict-on-encoder|2|--strict checks a decoder's input|--strict EncodeBase64 $work/man
strict-on-list|2|--strict checks a decoder's input|--strict list
EOF
# A name the shell cannot show bare is quoted, the empty one included.
check empty-file-name 1 "" "^kovacodec: '': No such file or directory\$" -- "$tool" EncodeBase64 ""
check empty-module-name 1 "" "^kovacodec: cannot load module '': No such file or directory\$" -- "$tool" -m "" list
check quoted-file-name 1 "" "^kovacodec: '$work/no such': No such file or directory\$" -- "$tool" EncodeBase64 "$work/no such"
# Every name in a message as coreutils quotes it, on one line: NAME (printf
# %b)|as shown|where ("native": a name a Windows command line or file
# system cannot carry). Natively the table is held to coreutils base64's
# own messages too, where this system has a UTF-8 locale.
mkdir "$work/names"
utf8=$(locale -a 2>/dev/null | grep -i -m 1 '^c\.utf-*8$')
while IFS='|' read -r file shown where; do
  [ "$where" = native ] && [ -n "$runner" ] && continue
  file=$(printf '%bx' "$file") && file=${file%x}
  check "quoted name $shown" 1 "" "" -- sh -c 'cd "$1" && shift && exec "$@"' - "$work/names" "$tool" EncodeBase64 -- "$file"
  [ "$(cat "$work/err")" = "kovacodec: $shown: No such file or directory" ] ||
    fail "quoted name $shown: $(cat "$work/err")"
  if [ -z "$runner" ] && [ -n "$utf8" ]; then
    theirs=$(cd "$work/names" && LC_ALL=$utf8 base64 -- "$file" 2>&1 >/dev/null)
    [ "$theirs" = "base64: $shown: No such file or directory" ] || fail "quoted name $shown: coreutils says [$theirs]"
  fi
done <<'EOF'
letter.txt|letter.txt|
-dash,a%b+c@d_e]|-dash,a%b+c@d_e]|
no such|'no such'|
a=b|'a=b'|
~home|'~home'|
x~#{}|x~#{}|
it\047s|"it's"|
it\047s $HOME|'it'\''s $HOME'|
back\\slash|'back\slash'|
a:b|'a:b'|native
new\nline|'new'$'\n''line'|native
\377\376.bin|''$'\377\376''.bin'|native
tab\there|'tab'$'\t''here'|native
\033[1m|''$'\033''[1m'|native
J\0303\0266rg|Jörg|
\0316\0251mega.txt|Ωmega.txt|
\0346\0227\0245\0346\0234\0254.txt|日本.txt|
caf\0303|'caf'$'\303'|native
\0302\0205x|''$'\302\205''x'|native
EOF
# Words echoed in messages are quoted the same way, always.
check quoted-extra-operand 2 "" "^kovacodec: extra operand 'two words' \\(see --help\\)\$" -- "$tool" list "two words"
check quoted-unknown-method 2 "" "^kovacodec: unknown method 'No'\\\$'\\\\n''pe'; known: " -- "$tool" "No
pe" "$work/man"
check quoted-unknown-option 2 "" "^kovacodec: unknown option \"--it's\" \\(see --help\\)\$" -- "$tool" "--it's" list
# (A tab in a name is a Windows file system's "Invalid argument".)
[ -n "$runner" ] || check quoted-module-name 1 "" "^kovacodec: cannot load module 'no'\\\$'\\\\t''such.so': No such file or directory\$" -- "$tool" -m "no	such.so" list

# A module that broke the host's rules: nothing on standard output, and the
# host's own note of what it did.
check rule-breaking-module 1 "" \
  "^kovacodec: EncodeBase64 broke the host's rules: KOVAUnlockString\\(s1\\): " \
  -- "$tool" -m "$rule_breaking_module" EncodeBase64 "$work/man"

# A failed write of any output fails the run.
for words in "list" "--help" "--version" "EncodeBase64 $work/man"; do
  check "full-disk: $words" 1 "" "^kovacodec: write error: " -- sh -c "\"$tool\" $words >/dev/full"
done

# --- The module file, checked before the loader sees it ------------------------
head -c 1000 "$module" >"$work/cut-1000"
head -c "$(($(wc -c <"$module") - 1))" "$module" >"$work/cut-last-byte"
: >"$work/zero-length"
echo 'not a library' >"$work/text"
# The same module marked as the other word size (ELF class, PE optional magic).
cp "$module" "$work/other-width"
if [ "$(head -c 4 "$module" | od -An -c | tr -d ' ')" = '177ELF' ]; then
  class=$(od -An -tu1 -j4 -N1 "$module" | tr -d ' ')
  printf "\\$((3 - class))" | dd of="$work/other-width" bs=1 seek=4 conv=notrunc 2>/dev/null
  other_kind=ELF
else
  pe=$(od -An -tu4 -j60 -N4 "$module" | tr -d ' ')
  magic=$(od -An -tx2 -j$((pe + 24)) -N2 "$module" | tr -d ' ')
  [ "$magic" = 010b ] && byte='\002' || byte='\001'
  printf "$byte" | dd of="$work/other-width" bs=1 seek=$((pe + 25)) conv=notrunc 2>/dev/null
  other_kind=PE
fi
while IFS='|' read -r name pattern; do
  check "module-$name" 1 "" "^kovacodec: cannot load module $work/$name: $pattern" -- "$tool" -m "$work/$name" list
done <<EOF
cut-1000|truncated: 1000 bytes, and .* lies beyond them\$
cut-last-byte|truncated: 
zero-length|an empty file, not a shared library\$
text|not a (shared library|Windows DLL) \\(no (ELF|PE) header\\)\$
other-width|a .*, and this kovacodec is the .* build: it loads only modules of its own kind
EOF
[ -n "$other_kind" ] || fail "other-width: no module kind"
# The modules of the other trees, where they are built: a 32-bit module to a
# 64-bit tool, a Linux one to the Windows tool and the other way round.
tree=$(dirname "$module")
for other in "$tree"/../*/libkovacodecs.so "$tree"/../*/kovacodecs.dll; do
  [ -f "$other" ] && [ "$(cd "$(dirname "$other")" && pwd)" != "$(cd "$tree" && pwd)" ] || continue
  [ "$(od -An -tx1 -N20 "$other")" = "$(od -An -tx1 -N20 "$module")" ] && continue  # same kind
  check "module-of-$(basename "$(dirname "$other")")" 1 "" \
    "^kovacodec: cannot load module .*: a .*(module|DLL|shared library), and this kovacodec is the .* build" \
    -- "$tool" -m "$other" list
done

# --- Where the tool finds its module without -m or KOVA_MODULE -------------------
program=$(basename "$real_tool")
mkdir -p "$work/beside" "$work/prefix/bin" "$work/prefix/lib" "$work/lonely"
cp "$real_tool" "$work/beside/$program" && cp "$module" "$work/beside/$module_name"
cp "$real_tool" "$work/prefix/bin/$program" && cp "$module" "$work/prefix/lib/$module_name"
cp "$real_tool" "$work/lonely/$program"
check_text found-in-build-tree "^EncodeBase64\\(" -- env -u KOVA_MODULE $runner "$real_tool" list
check_text found-beside "^EncodeBase64\\(" -- env -u KOVA_MODULE $runner "$work/beside/$program" list
check_text found-in-lib "^EncodeBase64\\(" -- env -u KOVA_MODULE $runner "$work/prefix/bin/$program" list
check_text version-finds-beside "^module .*beside.*: kova-codecs $version\$" -- env -u KOVA_MODULE $runner "$work/beside/$program" --version
check_text empty-variable-is-unset "^EncodeBase64\\(" -- env KOVA_MODULE= $runner "$work/beside/$program" list
check_text option-over-variable "^EncodeBase64\\(" -- env KOVA_MODULE="$work/missing.so" $runner "$real_tool" -m "$module" list
check not-found 1 "" "^kovacodec: no module found \\(looked for .*lonely.*\\); name one with -m FILE or KOVA_MODULE\$" \
  -- env -u KOVA_MODULE $runner "$work/lonely/$program" list

# --- Names in any language: folders and files named in three scripts ----------
# The tool found beside its module in such a folder, the module named there by
# -m and by KOVA_MODULE, an input file named so, and messages that show the
# names as they were typed (on Windows all of it through the wide interfaces).
for word in Jörg Ωmega 日本; do
  folder=$work/$word
  mkdir -p "$folder" "$work/lonely-$word"
  cp "$real_tool" "$folder/$program" && cp "$module" "$folder/$module_name"
  cp "$real_tool" "$work/lonely-$word/$program"
  cp "$work/man" "$folder/$word.txt"
  check "$word: beside its module" 0 "$work/man.b64" "" \
    -- env -u KOVA_MODULE $runner "$folder/$program" EncodeBase64 "$folder/$word.txt"
  check "$word: -m" 0 "$work/man.b64" "" -- "$tool" -m "$folder/$module_name" EncodeBase64 "$folder/$word.txt"
  check "$word: KOVA_MODULE" 0 "$work/man.b64" "" \
    -- env KOVA_MODULE="$folder/$module_name" $runner "$real_tool" EncodeBase64 "$folder/$word.txt"
  check "$word: standard input" 0 "$work/man.b64" "" \
    -- sh -c "\"\$1\" -m \"\$2\" EncodeBase64 <\"\$3\"" - "$tool" "$folder/$module_name" "$folder/$word.txt"
  check_text "$word: --version names the module" "^module .*$word.*$module_name'?: kova-codecs $version\$" \
    -- env -u KOVA_MODULE $runner "$folder/$program" --version
  check "$word: no such file" 1 "" "^kovacodec: '?$folder/missing-$word.txt'?: No such file or directory\$" \
    -- "$tool" EncodeBase64 "$folder/missing-$word.txt"
  check "$word: no such module" 1 "" "^kovacodec: cannot load module '?$folder/missing.dll'?: No such file or directory\$" \
    -- "$tool" -m "$folder/missing.dll" list
  check "$word: no module found" 1 "" "^kovacodec: no module found \\(looked for .*lonely-$word.*\\); " \
    -- env -u KOVA_MODULE $runner "$work/lonely-$word/$program" list
done

# --- --strict: the decoders' input held to its encoding's rules ----------------
# METHOD|INPUT (printf %b)|LINE:COLUMN of the fault, empty when well-formed|message
while IFS='|' read -r method input where message; do
  printf '%b' "$input" >"$work/strict"
  if [ -z "$where" ]; then
    "$tool" "$method" "$work/strict" >"$work/lenient" 2>&1
    check "strict $method '$input'" 0 "$work/lenient" "" -- "$tool" --strict "$method" "$work/strict"
  else
    check "strict $method '$input'" 1 "" "" -- "$tool" "$method" --strict "$work/strict"
    [ "$(cat "$work/err")" = "kovacodec: $work/strict:$where: $message" ] ||
      fail "strict $method '$input': $(cat "$work/err")"
  fi
done <<'EOF'
DecodeBase64|TWFu\r\nTWE=\r\n||
DecodeBase64|TWFu\nTQ==\n||
DecodeBase64|||
DecodeBase64|TWFu\r\nTW!u|2:3|"!" is not in the Base64 alphabet
DecodeBase64|TWFu\r\nTWFu\rTWFu|2:5|CR not followed by LF
DecodeBase64|TWFu TWFu|1:5|space is not in the Base64 alphabet
DecodeBase64|TQ==TWFu|1:5|"T" after the padding "="
DecodeBase64|=TWF|1:1|"=" at the start of a quantum of 4 characters
DecodeBase64|TWFu\nTQ|2:3|the data ends without its padding "=="
DecodeBase64|QR==|1:2|"R" has bits set that the padding drops (not the canonical form)
DecodeQuotedPrintable|Caf=C3=A9 =3D 1=2E5\r\nsoft=\r\nbreak\r\n||
DecodeQuotedPrintable|a=\nb\n||
DecodeQuotedPrintable|line 1\r\nline 2\r\nx =4G|3:3|"=" not followed by two hexadecimal digits or a line end
DecodeQuotedPrintable|soft= \r\nbreak|1:5|"=" not followed by two hexadecimal digits or a line end
DecodeQuotedPrintable|end=|1:4|"=" at the end of the data
DecodeQuotedPrintable|trailing \r\nspace|1:9|space at the end of a line (the decoder drops it; write it as "=20")
DecodeQuotedPrintable|caf\0303\0251|1:4|byte 0xC3 must be written as an escape, "=C3"
DecodeQuotedPrintable|lone\rCR|1:5|CR not followed by LF
DecodeQuotedPrintable|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa|1:77|line longer than 76 characters
DecodeURLComponent|Hello%20World%21%c3%a9~||
DecodeURLComponent|100%|1:4|"%" not followed by two hexadecimal digits
DecodeURLComponent|%4z|1:1|"%" not followed by two hexadecimal digits
DecodeURLComponent|a b|1:2|space cannot stand in a URL unescaped (write "%20")
DecodeURLComponent|caf\0303\0251|1:4|byte 0xC3 cannot stand in a URL unescaped (write "%C3")
EOF
# What the encoders write, and what coreutils base64 writes, is well-formed:
# --strict lets it through and the decoder gives the bytes back. The bytes:
# every value three times, in three orders, and the sample letter.
for step in 167 29 1; do
  i=0
  while [ $i -lt 256 ]; do
    printf "\\$(printf %o $(((i * step + 11) % 256)))"
    i=$((i + 1))
  done
done >"$work/bytes"
cat "$here/../samples/letter.txt" >>"$work/bytes"
while IFS='|' read -r encoded decoder; do
  sh -c "$encoded" <"$work/bytes" >"$work/encoded"
  check "strict accepts: $encoded" 0 "$work/bytes" "" -- "$tool" --strict "$decoder" "$work/encoded"
done <<EOF
"$tool" EncodeBase64|DecodeBase64
"$tool" -a 0 EncodeBase64|DecodeBase64
"$tool" -a 4 EncodeBase64|DecodeBase64
base64|DecodeBase64
base64 -w 0|DecodeBase64
"$tool" EncodeQuotedPrintable|DecodeQuotedPrintable
"$tool" EncodeURLComponent|DecodeURLComponent
EOF

# --- Files of any kind: whatever the system says of their size, read to the end
# A FIFO, written while the tool reads it; /proc, whose files have no size
# (also on Windows under wine); a read that fails, after which nothing is
# written.
mkfifo "$work/fifo"
check_fifo() {  # as check, with the bytes fed to the FIFO meanwhile
  # Bounded: a writer whose reader never came must not hold the run.
  { timeout 60 sh -c 'cat "$1" >"$2"' - "$work/bytes" "$work/fifo" & } 2>/dev/null
  check "$@"
  wait
}
"$tool" -a 0 EncodeBase64 "$work/bytes" >"$work/bytes.b64" 2>/dev/null
check_fifo fifo 0 "$work/bytes.b64" "" -- "$tool" -a 0 EncodeBase64 "$work/fifo"
if [ -r /proc/version ]; then
  cat /proc/version >"$work/version"
  "$tool" EncodeBase64 "$work/version" >"$work/version.b64"
  check proc-file 0 "$work/version.b64" "" -- "$tool" EncodeBase64 /proc/version
  check proc-stdin 0 "$work/version.b64" "" -- sh -c "\"$tool\" EncodeBase64 </proc/version"
  check read-error 1 "" "^kovacodec: /proc/self/mem: read error: " -- "$tool" EncodeBase64 /proc/self/mem
fi

# A stream that its string grows for many times, to well past the 2 MiB where
# large pages begin, gives the same bytes as the file.
cp "$work/bytes" "$work/long"
while [ "$(wc -c <"$work/long")" -lt 40000000 ]; do
  cat "$work/long" "$work/long" "$work/bytes" >"$work/longer" && mv "$work/longer" "$work/long"
done
"$tool" -a 0 EncodeBase64 "$work/long" >"$work/long.b64"
check long-stream 0 "$work/long.b64" "" -- sh -c "cat \"$work/long\" | \"$tool\" -a 0 EncodeBase64"
check long-stream-back 0 "$work/long" "" -- sh -c "cat \"$work/long.b64\" | \"$tool\" DecodeBase64"
rm -f "$work/long" "$work/long.b64"

# Standard input is named "-" in the place of a fault.
printf 'TW!u' >"$work/bad.b64"
check strict-stdin 1 "" "^kovacodec: -:1:3: \"!\" is not in the Base64 alphabet\$" \
  -- sh -c "\"$tool\" --strict DecodeBase64 <\"$work/bad.b64\""
check strict-dash 1 "" "^kovacodec: -:1:3: " -- sh -c "\"$tool\" --strict DecodeBase64 - <\"$work/bad.b64\""
check strict-any-case 0 "$work/man" "" -- "$tool" --strict decodebase64 "$work/man.b64"

if [ "$large" = large ] && [ -z "${KOVA_SKIP_LARGE_TESTS:-}" ]; then
  # 1,610,612,734 bytes encode to 2,147,483,648 characters: one too many.
  truncate -s 1610612734 "$work/over"
  check null-result 1 "" "EncodeBase64 returned null" -- "$tool" -a 0 EncodeBase64 "$work/over"
fi

tally
