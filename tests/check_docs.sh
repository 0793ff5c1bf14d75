#!/bin/sh
# The tool's documents held to the tool:
#   check_docs.sh TOOL MODULE
# The manual (docs/kovacodec.1) renders without a warning; --help, the
# manual and the README list the same options, the methods the module
# registers and every text encoding the tool takes; the manual's examples
# run as they stand and give the bytes back; and one release number stands
# in VERSION, --version, the manual, the README and the top of CHANGELOG.md.
# KOVA_TOOL_RUNNER runs a tool built for another system (wine).
set -u
. "$(dirname "$0")/script_support.sh"
tool=$(absolute "$1")
module=$(absolute "$2")
runner=${KOVA_TOOL_RUNNER:-}
root=$(cd "$(dirname "$0")/.." && pwd)
manual=$root/docs/kovacodec.1
version=$(head -n 1 "$root/VERSION")
export LC_ALL=C KOVA_MODULE="$module"
[ -z "$runner" ] || export WINEDEBUG="${WINEDEBUG:--all}"

# The tool by its name, as the manual's examples call it; a Windows one
# through its runner, its text output's CR LF made LF.
mkdir "$work/bin"
launcher "$work/bin/kovacodec" "$tool" "$runner"
PATH=$work/bin:$PATH
text() { "$@" | tr -d '\r'; }

# --- The manual renders cleanly ------------------------------------------------
if ! command -v mandoc >/dev/null 2>&1; then
  fail "no mandoc to check the manual (sh scripts/install-deps.sh installs it)"
else
  lint=$(mandoc -Tlint -W warning "$manual" 2>&1) && [ -z "$lint" ] && pass || fail "mandoc -Tlint: $lint"
fi
if command -v groff >/dev/null 2>&1; then
  warnings=$(groff -ww -mandoc -Tutf8 "$manual" 2>&1 >/dev/null) && [ -z "$warnings" ] && pass ||
    fail "groff -ww: $warnings"
fi
# The rendered text, overstrikes (bold, underline) removed.
bs=$(printf '\b')
man_text=$(mandoc -Tascii "$manual" 2>/dev/null | sed "s/.$bs//g")
help=$(text kovacodec --help)
readme=$(cat "$root/README.md")

# --- One set of options --------------------------------------------------------
# Long options: --help's option lines, the manual's OPTIONS list, the
# README's option table.
help_options=$(printf '%s\n' "$help" | sed -n 's/^ \{2,6\}\(-[a-z], \)\{0,1\}\(--[a-z]*\).*/\2/p' | sort -u)
man_options=$(printf '%s\n' "$man_text" | sed -n '/^OPTIONS/,/^[A-Z]/p' |
  sed -n 's/^     \(-[a-z][^,]*, \)\{0,1\}\(--[a-z][a-z]*\).*/\2/p' | sort -u)
readme_options=$(printf '%s\n' "$readme" | sed -n 's/^| `\(-[a-z]`, `\)\{0,1\}\(--[a-z]*\).*/\2/p' | sort -u)
[ "$(echo $help_options)" = "--arg --checked --help --module --strict --trace --version" ] && pass ||
  fail "--help lists [$(echo $help_options)]"
[ "$man_options" = "$help_options" ] && pass || fail "the manual lists [$(echo $man_options)], --help [$(echo $help_options)]"
[ "$readme_options" = "$help_options" ] && pass || fail "the README lists [$(echo $readme_options)], --help [$(echo $help_options)]"
# The short forms beside them.
for short in -a -m -t -h; do
  printf '%s\n' "$help" | grep -qE "^  $short, --" && printf '%s\n' "$man_text" | grep -qE "^     $short[ ,]" &&
    printf '%s\n' "$readme" | grep -qF "| \`$short\`, " && pass || fail "$short is not in all three"
done

# --- The methods the module registers, in all three ----------------------------
methods=$(text kovacodec list | sed -n 's/^\([A-Za-z0-9]*\)(.*/\1/p')
[ "$(echo "$methods" | wc -w)" -eq 6 ] && pass || fail "the module registers [$(echo $methods)]"
for method in $methods; do
  for doc in help man_text readme; do
    eval "body=\$$doc"
    printf '%s\n' "$body" | grep -qw "$method" && pass || fail "$doc does not name $method"
  done
done

# --- Every encoding name the tool takes, in all three ---------------------------
# NAME|taken: the names and aliases of the stand-in host's encodings (what
# the tool's error lists, with their other names), in any case.
printf 'TWFu' >"$work/man.b64"
known=$(kovacodec -a none DecodeBase64 "$work/man.b64" 2>&1 | tr -d '\r' | sed -n 's/.*; known: //p' | tr -d ',')
[ "$(echo $known)" = "US-ASCII UTF-8 ISO-8859-1 Windows-1252 nil" ] && pass || fail "the tool knows [$known]"
for name in $known UTF8 utf8 ASCII Latin1 latin1 ISO-Latin-1 CP1252 WindowsLatin1 windows-1252; do
  out=$(kovacodec -a "$name" DecodeBase64 "$work/man.b64" 2>&1) && [ "$out" = Man ] && pass ||
    fail "-a $name: $out"
  lower=$(printf '%s' "$name" | tr 'A-Z' 'a-z')
  for doc in help man_text readme; do
    eval "body=\$$doc"
    printf '%s\n' "$body" | tr 'A-Z' 'a-z' | grep -qE "(^|[^a-z0-9-])$lower([^a-z0-9-]|\$)" && pass ||
      fail "$doc does not list the encoding $name"
  done
done

# --- Exit status ---------------------------------------------------------------
for status in 0 1 2; do
  printf '%s\n' "$help" | grep -qE "^  $status  " && printf '%s\n' "$man_text" | grep -qE "^     $status  " &&
    printf '%s\n' "$readme" | grep -qF "**$status**" && pass || fail "exit status $status is not in all three"
done

# --- The manual's examples, as they stand --------------------------------------
# Each command line of its EXAMPLES (not a "$ " prompt or its output) runs in
# a folder of sample files and succeeds; after each, picture.png holds its
# bytes again.
cd "$work" || exit 1
i=0
while [ $i -lt 3000 ]; do printf "\\$(printf %o $(((i * 167 + 13) % 256)))"; i=$((i + 1)); done >original.png
cp original.png picture.png
cp "$root/samples/letter.txt" letter.txt
printf 'caf%%C3%%A9%%20%%26%%20more' >query.txt
printf 'a=3Db\r\nsoft=\r\nbreak\r\n' >body.qp
sed -n '/^\.Sh EXAMPLES/,/^\.Sh SEE/p' "$manual" | sed -n '/^\.Bd -literal/,/^\.Ed/p' |
  grep -E '^(kovacodec|base64|tr|printf) ' | sed 's/\\e/\\/g' >examples
[ "$(wc -l <examples)" -ge 8 ] && pass || fail "the manual's examples: [$(cat examples)]"
while IFS= read -r line; do
  if sh -c "$line" >"$work/out" 2>"$work/err" </dev/null; then
    cmp -s picture.png original.png && pass || fail "example [$line]: picture.png changed"
  else
    fail "example [$line]: $(cat "$work/err")"
  fi
done <examples
# What they made: LF line ends where tr took the CRs out.
grep -q "$(printf '\r')" letter.qp && fail "example: letter.qp keeps its CRs" || pass

# --- One release number --------------------------------------------------------
first=$(text kovacodec --version | head -n 1)
[ "$first" = "kovacodec (kova-codecs) $version" ] && pass || fail "--version says [$first], VERSION $version"
top=$(sed -n 's/^## //p' "$root/CHANGELOG.md" | head -n 1)
case $top in
"$version ("*) pass ;;
*) fail "CHANGELOG.md's top section is [$top], VERSION $version" ;;
esac
grep -qxF ".Os kova-codecs $version" "$manual" && pass || fail "the manual's .Os is not kova-codecs $version"
others=$(grep -oE 'kova-codecs[ -][0-9]+\.[0-9]+\.[0-9]+' "$root/README.md" | grep -vE "[ -]$version\$" | sort -u)
[ -z "$others" ] && pass || fail "the README names [$(echo $others)], VERSION $version"

tally
