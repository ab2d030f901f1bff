# What both Linux cross builds share; the toolchain file of each sets
# CMAKE_SYSTEM_PROCESSOR, PARVELLO_CROSS_PREFIX (the compilers' prefix),
# PARVELLO_MULTIARCH (Debian's folder of the target's libraries) and, for a
# processor that cannot run here, PARVELLO_CROSS_EMULATOR, and includes this.
# The libraries come from Debian's multiarch packages (libcups2-dev:ARCH,
# libgtest-dev:ARCH), in /usr/lib/PARVELLO_MULTIARCH.
set(CMAKE_SYSTEM_NAME Linux)

find_program(PARVELLO_CROSS_CXX NAMES ${PARVELLO_CROSS_PREFIX}-g++)
find_program(PARVELLO_CROSS_CC NAMES ${PARVELLO_CROSS_PREFIX}-gcc)
if(NOT PARVELLO_CROSS_CXX OR NOT PARVELLO_CROSS_CC)
    message(FATAL_ERROR "${PARVELLO_CROSS_PREFIX}-g++ not found: install g++-${PARVELLO_CROSS_PREFIX} (scripts/setup.sh does)")
endif()
set(CMAKE_C_COMPILER ${PARVELLO_CROSS_CC})
set(CMAKE_CXX_COMPILER ${PARVELLO_CROSS_CXX})
set(CMAKE_LIBRARY_ARCHITECTURE ${PARVELLO_MULTIARCH})

if(NOT EXISTS /usr/lib/${PARVELLO_MULTIARCH}/libcups.so)
    message(FATAL_ERROR "no libcups for ${PARVELLO_MULTIARCH}: install libcups2-dev:${PARVELLO_DEBIAN_ARCH} (scripts/setup.sh does)")
endif()

# The tests run under the emulator, against the target's own C library
# (libc6:ARCH, whose loader sits in /lib as on the target).
if(PARVELLO_CROSS_EMULATOR AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(PARVELLO_EMULATOR NAMES ${PARVELLO_CROSS_EMULATOR})
    if(NOT PARVELLO_EMULATOR)
        message(FATAL_ERROR "${PARVELLO_CROSS_EMULATOR} not found: install qemu-user (scripts/setup.sh does)")
    endif()
    # With AddressSanitizer, LeakSanitizer would stop the process with
    # ptrace, which qemu does not offer, and fail it at its exit. The
    # sanitizers read /proc/self/environ, qemu's own, so the setting goes to qemu.
    find_program(PARVELLO_ENV env REQUIRED)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PARVELLO_ENV} ASAN_OPTIONS=detect_leaks=0 ${PARVELLO_EMULATOR})
endif()
