# Every time limit of the tests, CTest's and their own, is written as a
# plain build's seconds and multiplied here by PARVELLO_TIME_SCALE: how
# many times slower than a plain build the tests of this one run (the
# presets under valgrind, an emulator or sanitizers set it). The test
# programs have it as the definition PARVELLO_TIME_SCALE
# (tests/support/time_scale.h), the scripts CTest runs as the environment
# variable of that name.
set(PARVELLO_TIME_SCALE 1 CACHE STRING "How many times slower than a plain build this build's tests run")
if(NOT PARVELLO_TIME_SCALE MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "PARVELLO_TIME_SCALE is a whole number from 1 up, not '${PARVELLO_TIME_SCALE}'")
endif()
# A test given no time limit of its own has this one.
set(PARVELLO_TEST_SECONDS 300)

# parvello_scaled(out seconds): seconds of a plain build, scaled.
function(parvello_scaled out seconds)
    math(EXPR scaled "${seconds} * ${PARVELLO_TIME_SCALE}")
    set(${out} ${scaled} PARENT_SCOPE)
endfunction()

# parvello_scale_timeouts(): every test this folder's CMakeLists.txt added
# gets its TIMEOUT (a plain build's, or PARVELLO_TEST_SECONDS) scaled, and
# the time scale in its environment. Each such file calls it at its end.
function(parvello_scale_timeouts)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test IN LISTS tests)
        get_test_property(${test} TIMEOUT seconds)
        if(NOT seconds)
            set(seconds ${PARVELLO_TEST_SECONDS})
        endif()
        parvello_scaled(seconds ${seconds})
        set_property(TEST ${test} PROPERTY TIMEOUT ${seconds})
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT PARVELLO_TIME_SCALE=${PARVELLO_TIME_SCALE})
    endforeach()
endfunction()
