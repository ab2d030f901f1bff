# A coverage build: every object counts the lines and branches it runs
# (gcc's --coverage), and gcovr.cfg in the build folder tells gcovr which
# sources count and the least share of their lines and branches the tests
# must run. scripts/coverage.sh builds the preset, runs its tests and reads
# the counts with that file.
#
# The thresholds are the preset's (CMakePresets.json); PARVELLO_COVERAGE_FILES
# is a pattern of the paths that count, under the source tree.
set(PARVELLO_COVERAGE_FILES "src/" CACHE STRING "The sources whose coverage counts: a pattern of their paths in the source tree")
set(PARVELLO_COVERAGE_LINES "100" CACHE STRING "The least share of those lines, in percent, the tests must run")
set(PARVELLO_COVERAGE_BRANCHES "100" CACHE STRING "The least share of those branches, in percent, the tests must take")

# prefer-atomic: the concurrency tests run the same lines on many threads,
# whose counts would race; a target without atomic 64-bit updates counts
# the plain way.
add_compile_options(--coverage -fprofile-update=prefer-atomic)
add_link_options(--coverage)

# gcov of the compiler that wrote the notes files: a cross compiler's own.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(gcov_prefix "")
    if(PARVELLO_MINGW_PREFIX)
        set(gcov_prefix "${PARVELLO_MINGW_PREFIX}-")
    endif()
    find_program(PARVELLO_GCOV NAMES ${gcov_prefix}gcov REQUIRED)
else()
    message(FATAL_ERROR "PARVELLO_COVERAGE needs gcc (and its gcov)")
endif()

# The sources under this tree that count, and the counts of this build
# folder alone, none under a Wine prefix, whose drive z: is the whole file
# system. The folders' paths as patterns: each character that means
# something in a pattern escaped.
string(REGEX REPLACE "([][.*+?^$(){}|\\\\])" "\\\\\\1" PARVELLO_COVERAGE_ROOT_PATTERN "${PROJECT_SOURCE_DIR}")
string(REGEX REPLACE "([][.*+?^$(){}|\\\\])" "\\\\\\1" PARVELLO_COVERAGE_BINARY_PATTERN "${PROJECT_BINARY_DIR}")

# The branches left out of the count, as gcovr's options name them:
# - exclude-throw-branches: the edges gcc adds to every call that may throw,
#   to its unwinding; a line chooses none of them (the tests, the Windows
#   build and the inline code of the C++ library headers use exceptions).
# - exclude-unreachable-branches: branches on lines without code of their
#   own (a closing brace, where destructors run), which gcc makes for its
#   clean-up paths.
# Lines and branches that the tests cannot reach are marked in the code
# itself, each with its reason beside the marker.
file(WRITE ${PROJECT_BINARY_DIR}/gcovr.cfg
"root = ${PROJECT_SOURCE_DIR}
object-directory = ${PROJECT_BINARY_DIR}
search-path = ${PROJECT_BINARY_DIR}
exclude-directories = ${PARVELLO_COVERAGE_BINARY_PATTERN}/(wine|printer)
filter = ${PARVELLO_COVERAGE_ROOT_PATTERN}/(${PARVELLO_COVERAGE_FILES})
gcov-executable = ${PARVELLO_GCOV}
exclude-throw-branches = yes
exclude-unreachable-branches = yes
fail-under-line = ${PARVELLO_COVERAGE_LINES}
fail-under-branch = ${PARVELLO_COVERAGE_BRANCHES}
")
