# Builds as Visual Studio does, for 64-bit Windows: the same as
# toolchain-clang-cl.cmake, for the x64 MSVC target.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(PARVELLO_MSVC_TARGET x86_64-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-clang-cl.cmake)
