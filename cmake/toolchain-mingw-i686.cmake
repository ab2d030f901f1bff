# Cross build for 32-bit Windows with the mingw-w64 i686 compilers.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PARVELLO_MINGW_PREFIX i686-w64-mingw32)
set(PARVELLO_MINGW_PACKAGE g++-mingw-w64-i686-win32)
set(PARVELLO_WINE_PACKAGES "wine and wine32:i386")
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
