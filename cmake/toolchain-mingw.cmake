# What both mingw-w64 cross builds share; the toolchain file of each sets
# CMAKE_SYSTEM_PROCESSOR and PARVELLO_MINGW_PREFIX and includes this.
# The win32 thread model keeps winpthread out of the DLL, so an unload
# leaves nothing of it behind.
set(CMAKE_SYSTEM_NAME Windows)

find_program(PARVELLO_MINGW_CXX NAMES ${PARVELLO_MINGW_PREFIX}-g++-win32)
find_program(PARVELLO_MINGW_CC NAMES ${PARVELLO_MINGW_PREFIX}-gcc-win32)
if(NOT PARVELLO_MINGW_CXX OR NOT PARVELLO_MINGW_CC)
    message(FATAL_ERROR "${PARVELLO_MINGW_PREFIX}-g++-win32 not found: install ${PARVELLO_MINGW_PACKAGE} (scripts/setup.sh does)")
endif()
set(CMAKE_C_COMPILER ${PARVELLO_MINGW_CC})
set(CMAKE_CXX_COMPILER ${PARVELLO_MINGW_CXX})
find_program(CMAKE_RC_COMPILER NAMES ${PARVELLO_MINGW_PREFIX}-windres REQUIRED)
find_program(PARVELLO_DLLTOOL NAMES ${PARVELLO_MINGW_PREFIX}-dlltool REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${PARVELLO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests and the tools run under Wine; without it nothing built here
# could be tried. /usr/bin/wine starts the loader the program is built for.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(PARVELLO_WINE NAMES wine)
    if(NOT PARVELLO_WINE)
        message(FATAL_ERROR "wine not found: install ${PARVELLO_WINE_PACKAGES} (scripts/setup.sh does)")
    endif()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PARVELLO_WINE})
endif()
