# 64-bit Windows, cross-built with MinGW-w64; programs run under wine's
# 64-bit loader, in a prefix of their own in the build tree, made on the
# first run (a prefix that 32-bit wine made refuses 64-bit programs).
set(KOVA_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
set(KOVA_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine64-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${KOVA_WINE_PREFIX}
  ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine64.sh)
