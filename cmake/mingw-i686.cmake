# 32-bit Windows, cross-built with MinGW-w64; programs run under wine, in a
# prefix of their own in the build tree, made on the first run.
set(KOVA_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
set(KOVA_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${KOVA_WINE_PREFIX} wine)
