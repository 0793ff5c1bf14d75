# 32-bit Windows, cross-built with MinGW-w64; programs run under wine.
set(KOVA_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
