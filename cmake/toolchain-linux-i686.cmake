# Cross build of libparvello.so for 32-bit x86 Linux; its programs run here,
# on the x86-64 machine, against Debian's i386 libraries.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PARVELLO_CROSS_PREFIX i686-linux-gnu)
set(PARVELLO_MULTIARCH i386-linux-gnu)
set(PARVELLO_DEBIAN_ARCH i386)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-linux.cmake)
