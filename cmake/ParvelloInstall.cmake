# What `cmake --install` puts where, the CMake package and pkg-config file
# that hosts build against, and the release archives CPack makes.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PARVELLO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/parvello)
set(PARVELLO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Parvello)
set(PARVELLO_STAGE ${PROJECT_BINARY_DIR}/install-stage)
# The release's date: its heading in CHANGELOG.md, "## VERSION (YYYY-MM-DD)".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md PARVELLO_RELEASE_DATE REGEX "^## ${PROJECT_VERSION} \\(" LIMIT_COUNT 1)
string(REGEX REPLACE "^## [^ ]+ \\(([0-9-]+)\\)$" "\\1" PARVELLO_RELEASE_DATE "${PARVELLO_RELEASE_DATE}")
if(NOT PARVELLO_RELEASE_DATE MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
    message(FATAL_ERROR "CHANGELOG.md has no heading \"## ${PROJECT_VERSION} (YYYY-MM-DD)\" for this version")
endif()

# The reference pages, one an export and parvello(3) for them all, made from
# the contracts of parvello.h (cmake/reference_pages.awk), and the same as
# plain text for the Windows archives.
include(${PROJECT_SOURCE_DIR}/cmake/ParvelloExports.cmake)
parvello_def_names(${PROJECT_SOURCE_DIR}/src/exports/Parvello.def PARVELLO_REFERENCE_NAMES)
set(PARVELLO_REFERENCE_DIR ${PROJECT_BINARY_DIR}/reference)
set(PARVELLO_REFERENCE_PAGES ${PARVELLO_REFERENCE_DIR}/parvello.3)
foreach(name IN LISTS PARVELLO_REFERENCE_NAMES)
    list(APPEND PARVELLO_REFERENCE_PAGES ${PARVELLO_REFERENCE_DIR}/${name}.3)
endforeach()
find_program(PARVELLO_AWK NAMES awk mawk gawk REQUIRED)
add_custom_command(OUTPUT ${PARVELLO_REFERENCE_PAGES} ${PARVELLO_REFERENCE_DIR}/reference.txt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PARVELLO_REFERENCE_DIR}
    COMMAND ${PARVELLO_AWK} -v out=${PARVELLO_REFERENCE_DIR} -v version=${PROJECT_VERSION} -v date=${PARVELLO_RELEASE_DATE}
            -f ${PROJECT_SOURCE_DIR}/cmake/reference_pages.awk ${PROJECT_SOURCE_DIR}/include/parvello.h
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/reference_pages.awk ${PROJECT_SOURCE_DIR}/include/parvello.h VERBATIM)
add_custom_target(reference_pages ALL DEPENDS ${PARVELLO_REFERENCE_PAGES} ${PARVELLO_REFERENCE_DIR}/reference.txt)

# The pointer size of what is built, which a host must share.
math(EXPR PARVELLO_POINTER_BITS "${CMAKE_SIZEOF_VOID_P} * 8")

if(WIN32)
    set(PARVELLO_PC_LIBRARY Parvello)
    find_program(PARVELLO_OBJCOPY NAMES ${PARVELLO_MINGW_PREFIX}-objcopy REQUIRED)
    # Debian names its LLVM tools with their version (cmake/llvm-version).
    file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/llvm-version PARVELLO_LLVM_VERSION LIMIT_COUNT 1)
    find_program(PARVELLO_LLVM_DLLTOOL NAMES llvm-dlltool-${PARVELLO_LLVM_VERSION} llvm-dlltool REQUIRED)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(PARVELLO_LIB_MACHINE i386:x86-64)
    else()
        set(PARVELLO_LIB_MACHINE i386)
    endif()

    # The shipped DLL without its DWARF, which no Windows debugger reads; a
    # debugger that does finds it in Parvello.dll.debug by the debug link.
    # The built DLL stays as it is: the tests run that one.
    add_custom_command(
        OUTPUT ${PARVELLO_STAGE}/Parvello.dll ${PARVELLO_STAGE}/Parvello.dll.debug ${PARVELLO_STAGE}/Parvello.lib
        # objcopy stamps the header with the clock unless told a date; the
        # DLL's own stamp is 0.
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
                ${PARVELLO_OBJCOPY} --only-keep-debug $<TARGET_FILE:Parvello> Parvello.dll.debug
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
                ${PARVELLO_OBJCOPY} --strip-all --add-gnu-debuglink=Parvello.dll.debug $<TARGET_FILE:Parvello> Parvello.dll
        # An import library in the format MSVC's linker and lld-link read, so
        # that hosts linked with /SAFESEH can use it.
        COMMAND ${PARVELLO_LLVM_DLLTOOL} -m ${PARVELLO_LIB_MACHINE} -k -d ${PARVELLO_DEF} -l Parvello.lib
        DEPENDS Parvello ${PARVELLO_DEF}
        WORKING_DIRECTORY ${PARVELLO_STAGE}
        VERBATIM)
    file(MAKE_DIRECTORY ${PARVELLO_STAGE})
    add_custom_target(parvello_install_stage ALL DEPENDS ${PARVELLO_STAGE}/Parvello.dll ${PARVELLO_STAGE}/Parvello.lib)

    # The target's own DLL is left to an explicit component; bin/ gets the
    # stripped one under the same name, which the exported target names.
    install(TARGETS Parvello EXPORT ParvelloTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT unstripped EXCLUDE_FROM_ALL
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT product
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
    install(FILES ${PARVELLO_STAGE}/Parvello.dll DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT product)
    install(FILES ${PARVELLO_STAGE}/Parvello.dll.debug DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT symbols)
    install(FILES ${PARVELLO_STAGE}/Parvello.lib ${PARVELLO_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT product)
else()
    set(PARVELLO_PC_LIBRARY parvello)
    set_target_properties(parvello_shared PROPERTIES EXPORT_NAME Parvello)
    install(TARGETS parvello_shared EXPORT ParvelloTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT product
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
    # The program finds the library in its own folder in the build tree,
    # and in lib/ beside bin/ once installed.
    set_target_properties(parvello PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    # Where the man page sends its reader: the documents as installed, which
    # the Debian packages and the tarball put elsewhere.
    set(PARVELLO_MAN_DOCS ${CMAKE_INSTALL_FULL_DATADIR}/doc/parvello CACHE STRING
        "The folder of README.md and hosts.md, as the man page names it")
    set(PARVELLO_MAN_HOSTS ${CMAKE_INSTALL_FULL_DATADIR}/doc/parvello/hosts CACHE STRING
        "The folder of the host declarations, as the man page names it")
    set(PARVELLO_MAN_HOSTS_NOTE "" CACHE STRING "What the man page says of where the declarations come from")
    set(PARVELLO_MAN_NOTE "" CACHE STRING "A line of the man page's FILES on where those folders are")
    set(PARVELLO_MAN_NOTE_PARAGRAPH "")
    if(PARVELLO_MAN_NOTE)
        set(PARVELLO_MAN_NOTE_PARAGRAPH ".PP\n${PARVELLO_MAN_NOTE}")
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/tools/parvello.1.in ${PARVELLO_STAGE}/parvello.1 @ONLY)
    install(FILES ${PARVELLO_STAGE}/parvello.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT product)
    install(FILES ${PARVELLO_REFERENCE_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT product)
endif()

install(TARGETS parvello RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT product)
install(FILES ${PROJECT_BINARY_DIR}/include/parvello.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT product)
# The users' README (the tree's README.md is the developers'), what each
# release changed, the page for host authors, the declarations and the
# examples.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/docs/hosts.md
        DESTINATION ${PARVELLO_DOC_DIR} COMPONENT product)
configure_file(${PROJECT_SOURCE_DIR}/docs/README.release.md.in ${PARVELLO_STAGE}/README.md @ONLY)
install(FILES ${PARVELLO_STAGE}/README.md DESTINATION ${PARVELLO_DOC_DIR} COMPONENT product)
if(WIN32)
    install(FILES ${PARVELLO_REFERENCE_DIR}/reference.txt DESTINATION ${PARVELLO_DOC_DIR} COMPONENT product)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/hosts/ DESTINATION ${PARVELLO_DOC_DIR}/hosts COMPONENT product
        PATTERN tests EXCLUDE PATTERN CMakeLists.txt EXCLUDE PATTERN __pycache__ EXCLUDE
        PATTERN *.egg-info EXCLUDE PATTERN python/build EXCLUDE PATTERN python/VERSION EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${PARVELLO_DOC_DIR}/examples COMPONENT product
        PATTERN __pycache__ EXCLUDE)
# The Python package installed without the tree beside it: its version,
# project()'s, in a file of its own (its build backend reads it).
file(CONFIGURE OUTPUT ${PARVELLO_STAGE}/python/VERSION CONTENT "@PROJECT_VERSION@\n" @ONLY)
install(FILES ${PARVELLO_STAGE}/python/VERSION DESTINATION ${PARVELLO_DOC_DIR}/hosts/python COMPONENT product)

# find_package(Parvello 1.0): the imported target Parvello::Parvello.
install(EXPORT ParvelloTargets NAMESPACE Parvello:: DESTINATION ${PARVELLO_CMAKE_DIR} COMPONENT product)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ParvelloConfig.cmake.in ${PARVELLO_STAGE}/ParvelloConfig.cmake
    INSTALL_DESTINATION ${PARVELLO_CMAKE_DIR})
# Any 1.x; the pointer size must match, so that find_package takes, of the
# packages it sees, the one of the host's size, and names the size of one
# it turns away.
write_basic_package_version_file(${PARVELLO_STAGE}/ParvelloConfigVersionNumbers.cmake COMPATIBILITY SameMajorVersion)
configure_file(${PROJECT_SOURCE_DIR}/cmake/ParvelloConfigVersion.cmake.in ${PARVELLO_STAGE}/ParvelloConfigVersion.cmake @ONLY)
install(FILES ${PARVELLO_STAGE}/ParvelloConfig.cmake ${PARVELLO_STAGE}/ParvelloConfigVersion.cmake
              ${PARVELLO_STAGE}/ParvelloConfigVersionNumbers.cmake
        DESTINATION ${PARVELLO_CMAKE_DIR} COMPONENT product)

include(${PROJECT_SOURCE_DIR}/cmake/ParvelloPkgConfig.cmake)
parvello_pkg_config(${PARVELLO_STAGE}/parvello.pc "${CMAKE_INSTALL_LIBDIR}" "${CMAKE_INSTALL_INCLUDEDIR}")
install(FILES ${PARVELLO_STAGE}/parvello.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT product)

# The release archives (Windows): the product, its symbols, and the Windows
# test programs in tests/ beside a copy of the DLL and the program they test.
if(NOT WIN32)
    return()
endif()
if(PARVELLO_TEST)
    # Each Windows test program installs itself (parvello_windows_test).
    install(FILES ${PARVELLO_STAGE}/Parvello.dll DESTINATION tests COMPONENT tests EXCLUDE_FROM_ALL)
    install(TARGETS parvello RUNTIME DESTINATION tests COMPONENT tests EXCLUDE_FROM_ALL)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/windows-tests.txt DESTINATION tests RENAME README.txt
            COMPONENT tests EXCLUDE_FROM_ALL)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION tests COMPONENT tests EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME Parvello)
set(CPACK_PACKAGE_VENDOR "The Parvello developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
# The product and its symbols unpack into one folder, so a debugger finds
# Parvello.dll.debug beside the DLL.
set(PARVELLO_PACKAGE Parvello-${PROJECT_VERSION}-win${PARVELLO_POINTER_BITS})
set(CPACK_PACKAGE_FILE_NAME ${PARVELLO_PACKAGE})
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENTS_ALL product symbols)
if(PARVELLO_TEST)
    list(APPEND CPACK_COMPONENTS_ALL tests)
endif()
set(CPACK_ARCHIVE_PRODUCT_FILE_NAME ${PARVELLO_PACKAGE})
set(CPACK_ARCHIVE_TESTS_FILE_NAME ${PARVELLO_PACKAGE}-tests)
set(CPACK_ARCHIVE_SYMBOLS_FILE_NAME ${PARVELLO_PACKAGE}-symbols)
# Every file dated from SOURCE_DATE_EPOCH (the last commit), not the clock.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/ParvelloArchiveDates.cmake)
include(CPack)
