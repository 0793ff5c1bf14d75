#!/bin/sh
# Packs the release from built trees and checks what a user gets:
#   check_release.sh WORKDIR BUILDROOT
# Each archive holds exactly its folder of six files, with fixed modes and
# times; its module passes the module-file check for its target and its
# tool is built for that target; SHA256SUMS matches the archives; a second
# packing, under another umask, gives the same bytes, and one without
# SOURCE_DATE_EPOCH is dated by the last commit; the Linux tools run
# from an unpacked archive with the module beside them, and need no newer
# glibc than the README states.
set -eu
work=$1
build=$2
root=$(cd "$(dirname "$0")/.." && pwd)
version=$(head -n 1 "$root/VERSION")
fail() { echo "FAIL: release: $*" >&2; exit 1; }
export TZ=UTC LC_ALL=C
glibc=

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
pack() { sh "$root/scripts/release.sh" "$work/$1" "$build" >/dev/null; }
# A time far from now, so that a file left with its own time shows.
epoch=946684800
SOURCE_DATE_EPOCH=$epoch pack first
(umask 077 && SOURCE_DATE_EPOCH=$epoch pack second)
# Without SOURCE_DATE_EPOCH, the last commit's time.
if commit=$(git -C "$root" log -1 --format=%ct 2>/dev/null); then
  (unset SOURCE_DATE_EPOCH && pack default)
  SOURCE_DATE_EPOCH=$commit pack commit
  cmp -s "$work/default/SHA256SUMS" "$work/commit/SHA256SUMS" ||
    fail "without SOURCE_DATE_EPOCH the archives are not dated by the last commit"
fi
cd "$work/first"

archives="kova-codecs-$version-linux-i686.tar.gz kova-codecs-$version-linux-x86_64.tar.gz
kova-codecs-$version-windows-i686.zip kova-codecs-$version-windows-x86_64.zip"
listed=$(awk '{print $2}' SHA256SUMS)
[ "$listed" = "$(printf '%s\n' $archives)" ] || fail "SHA256SUMS lists [$listed]"
sha256sum --quiet -c SHA256SUMS || fail "SHA256SUMS does not match the archives"
# Reproducible: another umask and another packing, the same bytes.
cmp -s SHA256SUMS ../second/SHA256SUMS || fail "a second packing differs: $(diff SHA256SUMS ../second/SHA256SUMS)"
stamp=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M')

for archive in $archives; do
  name=${archive%.tar.gz}
  name=${name%.zip}
  target=${name#kova-codecs-$version-}
  case $target in
  linux-*) module=libkovacodecs.so tool=kovacodec manual=kovacodec.1 ;;
  windows-*) module=kovacodecs.dll tool=kovacodec.exe manual= ;;
  esac
  want=$(printf '%s\n' CHANGELOG.md LICENSE README.md USAGE.txt "$module" "$tool" $manual | sort)
  # Members, with mode and time: "MODE YYYY-MM-DD HH:MM NAME".
  case $archive in
  *.tar.gz)
    members=$(tar -tvzf "$archive" | awk '{print $1, $2, $4, $5, $6}')
    owners=$(tar -tvzf "$archive" | awk '{print $2}' | sort -u)
    [ "$owners" = "0/0" ] || fail "$archive: owners [$owners], want 0/0"
    members=$(printf '%s\n' "$members" | awk '{print $1, $3, $4, $5}')
    first=$(printf '%s\n' "$members" | head -n 1)
    [ "$first" = "drwxr-xr-x $stamp $name/" ] || fail "$archive: first member [$first], want its folder"
    members=$(printf '%s\n' "$members" | sed 1d)
    ;;
  *.zip)
    # zipinfo: mode, version, system, size, type, method, YYYYMMDD.hhmmss, name.
    members=$(unzip -Z -T "$archive" | awk 'NF == 8 && $1 ~ /^[-d]/ { t = $7
      print $1, substr(t, 1, 4) "-" substr(t, 5, 2) "-" substr(t, 7, 2), substr(t, 10, 2) ":" substr(t, 12, 2), $8 }')
    ;;
  esac
  names=$(printf '%s\n' "$members" | awk '{print $4}')
  [ "$names" = "$(printf '%s\n' "$want" | sed "s|^|$name/|")" ] ||
    fail "$archive holds [$(echo $names)], want $name/ with [$(echo $want)] in that order"
  printf '%s\n' "$members" | while read -r mode day time member; do
    case ${member#$name/} in
    "$module" | "$tool") wantMode=-rwxr-xr-x ;;
    *) wantMode=-rw-r--r-- ;;
    esac
    [ "$mode" = "$wantMode" ] || fail "$archive: $member has mode $mode, want $wantMode"
    [ "$day $time" = "$stamp" ] || fail "$archive: $member is dated $day $time, want $stamp"
  done

  unpacked=$work/unpacked/$target
  mkdir -p "$unpacked"
  case $archive in
  *.tar.gz) tar -C "$unpacked" -xzf "$archive" ;;
  *.zip) unzip -q -d "$unpacked" "$archive" ;;
  esac
  dir=$unpacked/$name
  for doc in README.md LICENSE CHANGELOG.md ${manual:+docs/$manual}; do
    cmp -s "$dir/${doc#docs/}" "$root/$doc" || fail "$archive: ${doc#docs/} is not the project's $doc"
  done
  grep -qF "kova-codecs $version for $target" "$dir/USAGE.txt" || fail "$archive: USAGE.txt names no release and target"
  # USAGE.txt runs the tool by its path from the folder above, which finds
  # the module beside it: no -m that works only inside the folder.
  ! grep -qE -- "$tool.* -m " "$dir/USAGE.txt" || fail "$archive: USAGE.txt names the module with -m"
  case $target in
  linux-*) run=$(grep -m 1 -E "^ +$name/$tool list\$" "$dir/USAGE.txt") ;;
  windows-i686) run=$(grep -m 1 -E "^ +WINEDEBUG=-all wine $name/$tool list\$" "$dir/USAGE.txt") ;;
  windows-x86_64) run=$(grep -m 1 -E "^ +WINEPREFIX=.*wine64 $name/$tool list\$" "$dir/USAGE.txt") ;;
  esac
  [ -n "$run" ] || fail "$archive: USAGE.txt shows no use of $tool"
  # Run as it stands, from the folder above, with no KOVA_MODULE; wine in the
  # prefix the tests made (a fresh one takes a minute to make), which for
  # the 64-bit tool is ~/.wine64 of a stand-in home.
  prefix=
  case $target in
  windows-i686) prefix=$build/windows-i686/wine-prefix ;;
  windows-x86_64) prefix=$build/windows-x86_64/wine64-prefix ;;
  esac
  if [ -z "$prefix" ] || [ -d "$prefix" ]; then
    mkdir -p "$work/home"
    [ -z "$prefix" ] || ln -sfn "$(cd "$prefix" && pwd)" "$work/home/.wine64"
    (cd "$unpacked" && env -u KOVA_MODULE HOME="$work/home" ${prefix:+WINEPREFIX="$prefix"} sh -c "$run") >"$work/list" 2>&1 ||
      fail "$archive: USAGE.txt's [$run] fails: $(cat "$work/list")"
    [ "$(grep -c '^[A-Za-z0-9]*(' "$work/list")" -eq 6 ] ||
      fail "$archive: USAGE.txt's [$run] lists [$(cat "$work/list")], want six methods"
    rm -f "$work/home/.wine64"
  fi
  sh "$root/tests/check_module_file.sh" "$target" "$dir/$module" "$version" >/dev/null ||
    fail "$archive: its module fails the module-file check"
  # The module is of its target (checked above); the tool must be of the same.
  format() { objdump -f "$1" | sed -n 's/.*file format //p'; }
  [ "$(format "$dir/$tool")" = "$(format "$dir/$module")" ] ||
    fail "$archive: $tool is $(format "$dir/$tool"), its module $(format "$dir/$module")"
  case $target in
  linux-*)
    # The oldest C library each file starts on: the tools glibc 2.34
    # (Ubuntu 22.04, RHEL 9), the modules 2.14, as the README states; and
    # no C++ runtime of the machine's, which older systems lack in the
    # version the build's compiler made.
    for bound in "$tool 2.34" "$module 2.14"; do
      set -- $bound
      needed=$(objdump -T "$dir/$1" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/^GLIBC_//' | sort -uV | tail -n 1)
      [ -n "$needed" ] && [ "$(printf '%s\n' "$needed" "$2" | sort -V | tail -n 1)" = "$2" ] ||
        fail "$archive: $1 needs glibc ${needed:-(none found)}, want at most $2"
      glibc="${glibc:+$glibc, }$1 glibc $needed"
    done
    libraries=$(objdump -p "$dir/$tool" | awk '$1 == "NEEDED" {print $2}' | sort | tr '\n' ' ')
    case $libraries in
    "ld-linux-x86-64.so.2 libc.so.6 libgcc_s.so.1 " | "ld-linux.so.2 libc.so.6 libgcc_s.so.1 ") ;;
    *) fail "$archive: $tool needs [$libraries], want only the C library and libgcc_s.so.1" ;;
    esac
    # Away from the build tree, the tool loads the module beside it.
    (cd "$dir" && ./kovacodec -m ./libkovacodecs.so list) >"$work/list" 2>&1 ||
      fail "$archive: its tool does not run with its module: $(cat "$work/list")"
    [ "$(grep -c '^[A-Za-z0-9]*(' "$work/list")" -eq 6 ] ||
      fail "$archive: its tool lists [$(cat "$work/list")], want six methods"
    ;;
  esac
  echo "ok: $archive: $(echo $names | sed "s|$name/||g")${glibc:+; needs $glibc}"
  glibc=
done
echo "ok: SHA256SUMS matches; packing again, under another umask, gives the same bytes; dated by the last commit unless SOURCE_DATE_EPOCH is set"
