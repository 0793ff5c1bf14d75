#!/bin/sh
# Checks what a built module file is, exports and imports:
#   check_module_file.sh TARGET PATH VERSION
# TARGET is linux-x86_64, linux-i686, windows-i686 or windows-x86_64; the
# file must be of that format. It must export KOVAPluginMain and nothing
# else; a Linux module imports no allocator (the module allocates nothing of
# its own); a DLL imports only from system DLLs. The release VERSION is in
# the file: a Linux module's soname carries its major number, a DLL's
# version resource the whole of it.
set -eu
target=$1
module=$2
version=$3
fail() { echo "FAIL: $module: $*" >&2; exit 1; }

case $target in
linux-x86_64) format=elf64-x86-64 ;;
linux-i686) format=elf32-i386 ;;
windows-i686) format=pei-i386 ;;
windows-x86_64) format=pei-x86-64 ;;
*) fail "unknown target $target" ;;
esac
# The build machine's binutils read all four formats.
got=$(objdump -f "$module" | sed -n 's/.*file format //p')
[ "$got" = "$format" ] || fail "file format $got, want $format"

marker="@(#)kova-codecs $version"
grep -aqF "$marker" "$module" || fail "no release marker \"$marker\""

case $target in
linux-*)
  exports=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort -u)
  [ "$exports" = "KOVAPluginMain" ] || fail "exports [$exports], want only KOVAPluginMain"
  imports=$(nm -D --undefined-only "$module" | awk '{print $NF}')
  allocators=$(printf '%s\n' "$imports" | grep -E \
    '^(malloc|calloc|realloc|reallocarray|free|posix_memalign|aligned_alloc|memalign|valloc|pvalloc|strdup|strndup|mmap|mmap64|sbrk|brk|_Znw.*|_Zna.*|_Zdl.*|_Zda.*)(@.*)?$' || true)
  [ -z "$allocators" ] || fail "imports allocators: $allocators"
  soname=$(readelf -d "$module" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "libkovacodecs.so.${version%%.*}" ] || fail "soname [$soname], want libkovacodecs.so.${version%%.*}"
  echo "ok: $module ($format, soname $soname) exports only KOVAPluginMain; imports: $(printf '%s ' $imports)"
  ;;
windows-*)
  dump=$(objdump -p "$module")
  # The export table's name list: lines after "[Ordinal/Name Pointer] Table".
  exports=$(printf '%s\n' "$dump" | awk '/\[Ordinal\/Name Pointer\] Table/{on=1;next} on&&NF==0{on=0} on{print $NF}' | sort -u)
  [ "$exports" = "KOVAPluginMain" ] || fail "exports [$exports], want only KOVAPluginMain"
  dlls=$(printf '%s\n' "$dump" | awk '/DLL Name:/{print tolower($3)}' | sort -u)
  for dll in $dlls; do
    case $dll in
    kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|ntdll.dll|api-ms-win-*) ;;
    *) fail "imports from non-system DLL $dll" ;;
    esac
  done
  # The version resource, as Explorer's file properties show it.
  windres=${target#windows-}-w64-mingw32-windres
  resource=$("$windres" -i "$module" -O rc 2>&1) || fail "no version resource: $resource"
  numbers="$(printf '%s' "$version" | sed 's/\./, /g'), 0"
  for want in "FILEVERSION $numbers" "PRODUCTVERSION $numbers" \
    "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
    "VALUE \"ProductName\", \"kova-codecs\"" "VALUE \"OriginalFilename\", \"kovacodecs.dll\"" \
    "VALUE \"FileDescription\", \""; do
    printf '%s\n' "$resource" | grep -qF "$want" || fail "version resource lacks [$want]"
  done
  echo "ok: $module ($format, version $version) exports only KOVAPluginMain; imports from: $(printf '%s ' $dlls)"
  ;;
esac
