#!/bin/sh
# Packs the built module and tool of each target into one archive, and
# writes their SHA256SUMS:
#   release.sh OUTDIR BUILDROOT
# BUILDROOT holds one built tree per target (linux-x86_64, linux-i686,
# windows-i686, windows-x86_64); each archive holds that tree's module and
# tool as built and tested, and a Linux one the tool's manual. The same
# trees give the same archives, byte
# for byte: names sorted, owners, modes and times fixed (SOURCE_DATE_EPOCH,
# else the last commit's time).
set -eu
out=$1
build=$2
root=$(cd "$(dirname "$0")/.." && pwd)
version=$(head -n 1 "$root/VERSION")
targets="linux-i686 linux-x86_64 windows-i686 windows-x86_64"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)
fi
# A zip file's times start in 1980.
[ "$SOURCE_DATE_EPOCH" -ge 315532800 ] || SOURCE_DATE_EPOCH=315532800
export TZ=UTC LC_ALL=C

mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d "$out/.stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
umask 022

# What the tool says of itself, the same on every target.
help=$("$build/linux-x86_64/tools/kovacodec" --help)

usage() {  # usage TARGET TOOL MODULE RUNNING
  cat <<EOF
kova-codecs $version for $1

$3
    The module, a plugin for the KOVA scripting host. The host loads it
    and calls its one export, KOVAPluginMain, and it registers six
    methods: EncodeBase64, DecodeBase64, EncodeQuotedPrintable,
    DecodeQuotedPrintable, EncodeURLComponent, DecodeURLComponent.

$2
    The command-line tool, built for $1 like the module beside it
    (a tool loads only a module of its own target). It calls the
    module's methods through a stand-in host, as a host program would,
    and finds the module beside its own file, whatever the folder it
    runs in. From the folder that holds $5/:

$4

$help

README.md tells more; LICENSE is the MIT licence; CHANGELOG.md lists what
each release brought.
EOF
}

# How to run the tool of a target, from the folder it was unpacked in.
running() {  # running TARGET FOLDER
  case $1 in
  linux-*)
    cat <<EOF
    $2/kovacodec list
    $2/kovacodec EncodeBase64 picture.png > picture.b64
    $2/kovacodec -a UTF-8 DecodeBase64 picture.b64 > picture.png
    man $2/kovacodec.1
EOF
    return
    ;;
  esac
  cat <<EOF
    $2\\kovacodec.exe list
    $2\\kovacodec.exe EncodeBase64 picture.png > picture.b64
    $2\\kovacodec.exe -a UTF-8 DecodeBase64 picture.b64 > picture.png

EOF
  case $1 in
  windows-i686)
    cat <<EOF
    Under wine on Linux (WINEDEBUG=-all keeps wine's own notes quiet):

    WINEDEBUG=-all wine $2/kovacodec.exe list
EOF
    ;;
  windows-x86_64)
    cat <<EOF
    Under wine on Linux: wine's 64-bit loader (on Debian off PATH, as
    /usr/lib/wine/wine64), in a prefix of its own, as one that 32-bit
    wine made refuses 64-bit programs (WINEDEBUG=-all keeps wine's own
    notes quiet):

    WINEPREFIX=~/.wine64 WINEARCH=win64 WINEDEBUG=-all /usr/lib/wine/wine64 $2/kovacodec.exe list
EOF
    ;;
  esac
}

sums=""
for target in $targets; do
  tree=$build/$target
  case $target in
  linux-*) module=libkovacodecs.so tool=kovacodec suffix=tar.gz manual=$root/docs/kovacodec.1 ;;
  windows-*) module=kovacodecs.dll tool=kovacodec.exe suffix=zip manual= ;;
  esac
  name=kova-codecs-$version-$target
  dir=$stage/$name
  mkdir "$dir"
  for file in "$tree/$module" "$tree/tools/$tool"; do
    [ -f "$file" ] || { echo "release.sh: $file is not built" >&2; exit 1; }
  done
  install -m 0755 "$tree/$module" "$dir/$module"
  install -m 0755 "$tree/tools/$tool" "$dir/$tool"
  # shellcheck disable=SC2086
  install -m 0644 "$root/README.md" "$root/LICENSE" "$root/CHANGELOG.md" $manual "$dir/"
  usage "$target" "$tool" "$module" "$(running "$target" "$name")" "$name" >"$dir/USAGE.txt"
  chmod 0644 "$dir/USAGE.txt"
  chmod 0755 "$dir"
  find "$dir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

  archive=$out/$name.$suffix
  rm -f "$archive" "$archive.part"
  case $suffix in
  tar.gz)
    tar -C "$stage" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
      --mtime="@$SOURCE_DATE_EPOCH" -cf - "$name" | gzip -9 -n >"$archive.part"
    ;;
  zip)
    # -X: no owners or extra time fields; -D: no folder entries.
    (cd "$stage" && find "$name" -type f | sort | zip -q -X -D -9 -@ "$archive.part")
    ;;
  esac
  mv "$archive.part" "$archive"
  sums="$sums $name.$suffix"
done

# shellcheck disable=SC2086
(cd "$out" && sha256sum $sums >SHA256SUMS.part && mv SHA256SUMS.part SHA256SUMS)
echo "release $version in $out:"
(cd "$out" && ls -l $sums SHA256SUMS)
