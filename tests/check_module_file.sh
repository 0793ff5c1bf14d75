#!/bin/sh
# Checks what a built module exports and imports:
#   check_module_file.sh linux|windows PATH
# It must export KOVAPluginMain and nothing else; a Linux module imports no
# allocator (the module allocates nothing of its own); the DLL imports only
# from system DLLs.
set -eu
kind=$1
module=$2
fail() { echo "FAIL: $module: $*" >&2; exit 1; }

case $kind in
linux)
  exports=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort -u)
  [ "$exports" = "KOVAPluginMain" ] || fail "exports [$exports], want only KOVAPluginMain"
  imports=$(nm -D --undefined-only "$module" | awk '{print $NF}')
  allocators=$(printf '%s\n' "$imports" | grep -E \
    '^(malloc|calloc|realloc|reallocarray|free|posix_memalign|aligned_alloc|memalign|valloc|pvalloc|strdup|strndup|mmap|mmap64|sbrk|brk|_Znw.*|_Zna.*|_Zdl.*|_Zda.*)(@.*)?$' || true)
  [ -z "$allocators" ] || fail "imports allocators: $allocators"
  echo "ok: $module exports only KOVAPluginMain; imports: $(printf '%s ' $imports)"
  ;;
windows)
  dump=$(i686-w64-mingw32-objdump -p "$module")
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
  echo "ok: $module exports only KOVAPluginMain; imports from: $(printf '%s ' $dlls)"
  ;;
*) fail "unknown kind $kind" ;;
esac
