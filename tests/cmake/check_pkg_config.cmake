# cmake -DPARVELLO_ROOT=<source tree> -DWORK=<scratch folder> -DLIBRARY=<libparvello.so>
#       -DHEADER=<the built parvello.h> -DCC=<the build's C compiler>
#       -DMULTIARCH=<Debian's name of its libraries' folder> -P check_pkg_config.cmake
#
# parvello.pc for each libdir a distribution uses, written into a tree of
# that layout beside the header and the library, and the tree then moved:
# pkg-config must still name that tree's include and library folders, and
# a C host must compile and link with what it answers. An absolute libdir
# is written as given.
cmake_minimum_required(VERSION 3.20)
set(PROJECT_SOURCE_DIR ${PARVELLO_ROOT})
set(PROJECT_VERSION 0.0.0.0)
set(PARVELLO_PC_LIBRARY parvello)
set(CMAKE_INSTALL_PREFIX /usr/local)
include(${PARVELLO_ROOT}/cmake/ParvelloPkgConfig.cmake)
find_program(PKG_CONFIG pkg-config REQUIRED)

file(REMOVE_RECURSE ${WORK})
set(failures 0)
foreach(libdir lib lib64 lib/${MULTIARCH})
    string(MAKE_C_IDENTIFIER ${libdir} name)
    set(built ${WORK}/${name}/built)
    set(moved ${WORK}/${name}/moved/elsewhere)
    parvello_pkg_config(${built}/${libdir}/pkgconfig/parvello.pc ${libdir} include)
    file(COPY ${HEADER} DESTINATION ${built}/include)
    file(COPY_FILE ${LIBRARY} ${built}/${libdir}/libparvello.so)
    file(MAKE_DIRECTORY ${WORK}/${name}/moved)
    file(RENAME ${built} ${moved})

    set(ENV{PKG_CONFIG_PATH} ${moved}/${libdir}/pkgconfig)
    set(ENV{PKG_CONFIG_LIBDIR} ${moved}/${libdir}/pkgconfig)
    set(answers "")
    foreach(variable includedir libdir)
        execute_process(COMMAND ${PKG_CONFIG} --variable=${variable} parvello
                        OUTPUT_VARIABLE folder OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        file(REAL_PATH ${folder} folder)
        list(APPEND answers ${folder})
    endforeach()
    if(NOT answers STREQUAL "${moved}/include;${moved}/${libdir}")
        message(SEND_ERROR "${libdir}: pkg-config names ${answers}, not ${moved}/include;${moved}/${libdir}")
        math(EXPR failures "${failures} + 1")
    endif()
    execute_process(COMMAND ${PKG_CONFIG} --cflags --libs parvello
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    execute_process(COMMAND ${CC} -o ${WORK}/${name}/host ${PARVELLO_ROOT}/tests/consumers/consumer.c ${flags}
                    RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(status)
        message(SEND_ERROR "${libdir}: a host does not build with ${flags}:\n${errors}")
        math(EXPR failures "${failures} + 1")
    endif()
    message(STATUS "${libdir}: ${flags}")
endforeach()
# An absolute libdir cannot move with the tree: it and the prefix stand as
# they are given.
parvello_pkg_config(${WORK}/absolute/parvello.pc /opt/parvello/lib64 include)
file(STRINGS ${WORK}/absolute/parvello.pc lines REGEX "^(prefix|libdir|includedir)=")
if(NOT lines STREQUAL "prefix=/usr/local;libdir=/opt/parvello/lib64;includedir=\${prefix}/include")
    message(SEND_ERROR "an absolute libdir gives ${lines}")
    math(EXPR failures "${failures} + 1")
endif()
if(failures)
    message(FATAL_ERROR "${failures} layout(s) failed")
endif()
