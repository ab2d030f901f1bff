# Cross build of libparvello.so for 64-bit Arm Linux; its programs run under qemu.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PARVELLO_CROSS_PREFIX aarch64-linux-gnu)
set(PARVELLO_MULTIARCH aarch64-linux-gnu)
set(PARVELLO_DEBIAN_ARCH arm64)
set(PARVELLO_CROSS_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-linux.cmake)
