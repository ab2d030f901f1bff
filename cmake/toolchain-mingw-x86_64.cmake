# Cross build for 64-bit Windows with the mingw-w64 x86_64 compilers.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PARVELLO_MINGW_PREFIX x86_64-w64-mingw32)
set(PARVELLO_MINGW_PACKAGE g++-mingw-w64-x86-64-win32)
set(PARVELLO_WINE_PACKAGES "wine and wine64")
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
