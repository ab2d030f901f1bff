# cmake -DPARVELLO_ROOT=<source tree> -DWORK=<scratch folder> -P check_settings.cmake
#
# Configures a small project that includes cmake/ParvelloSettings.cmake once
# for each row below, with that one setting given as -D, and compares the
# generated settings.h with what the row expects: a number (in decimal), six
# letters, or "error" for a value the configure must refuse, naming it.

cmake_minimum_required(VERSION 3.20)
set(cases
    # The masks, in decimal and in hex; a leading zero is still decimal.
    "PARVELLO_CONVERT_MASK|23100|23100"
    "PARVELLO_CONVERT_MASK|0x5A3C|23100"
    "PARVELLO_CONVERT_MASK|0X5a3c|23100"
    "PARVELLO_CONVERT_MASK|0|0"
    "PARVELLO_CONVERT_MASK|010|10"
    "PARVELLO_CONVERT_MASK|65535|65535"
    "PARVELLO_CONVERT_MASK|0xffff|65535"
    "PARVELLO_CONVERT_MASK|65536|error"
    "PARVELLO_CONVERT_MASK|0x10000|error"
    "PARVELLO_CONVERT_MASK|99999999999999999999|error"
    "PARVELLO_CONVERT_MASK|-1|error"
    "PARVELLO_CONVERT_MASK|5A3C|error"
    "PARVELLO_CONVERT_MASK|0x|error"
    "PARVELLO_CONVERT_MASK| 1|error"
    "PARVELLO_CONVERT_MASK||error"
    "PARVELLO_PB_MASK|165|165"
    "PARVELLO_PB_MASK|0xA5|165"
    "PARVELLO_PB_MASK|255|255"
    "PARVELLO_PB_MASK|256|error"
    "PARVELLO_PB_MASK|0x100|error"
    "PARVELLO_SETSTRING_TEXT|abcxyz|abcxyz"
    "PARVELLO_SETSTRING_TEXT|Parvel|error"
    "PARVELLO_SETSTRING_TEXT|parve|error"
    "PARVELLO_SETSTRING_TEXT|parvels|error"
    "PARVELLO_SETSTRING_TEXT|parv3l|error")

# What the generated header holds for OPTION: the mask as a decimal number,
# or the six letters joined.
function(read_setting header option out)
    file(READ ${header} text)
    if(option STREQUAL "PARVELLO_SETSTRING_TEXT")
        string(REGEX MATCHALL "setstring_letter_[1-6] = '.'" letters "${text}")
        set(value "")
        foreach(letter IN LISTS letters)
            string(REGEX REPLACE ".*'(.)'" "\\1" letter "${letter}")
            string(APPEND value "${letter}")
        endforeach()
    else()
        if(option STREQUAL "PARVELLO_CONVERT_MASK")
            set(name convert_mask)
        else()
            set(name pb_mask)
        endif()
        if(NOT text MATCHES "${name} = ([^;]*);")
            set(${out} "no ${name}" PARENT_SCOPE)
            return()
        endif()
        # Read as C++ reads it: a leading zero would make it octal.
        set(value "${CMAKE_MATCH_1}")
        if(value MATCHES "^(0[xX][0-9a-fA-F]+|0|[1-9][0-9]*)$")
            math(EXPR value "${value}")
        else()
            set(value "the literal ${value}")
        endif()
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

set(project ${WORK}/project)
file(MAKE_DIRECTORY ${project})
file(WRITE ${project}/CMakeLists.txt
     "cmake_minimum_required(VERSION 3.20)\n"
     "project(SettingsProbe LANGUAGES NONE)\n"
     "include(${PARVELLO_ROOT}/cmake/ParvelloSettings.cmake)\n")

set(build ${WORK}/build)
set(faults "")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 option)
    list(GET fields 1 value)
    list(GET fields 2 expected)
    file(REMOVE_RECURSE ${build})
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${build} "-D${option}=${value}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(row "${option}=\"${value}\"")
    if(expected STREQUAL "error")
        string(FIND "${output}" "\"${value}\"" named)
        if(result EQUAL 0)
            list(APPEND faults "${row}: accepted, expected a configure error")
        elseif(named EQUAL -1)
            list(APPEND faults "${row}: the error does not name the value:\n${output}")
        endif()
    elseif(NOT result EQUAL 0)
        list(APPEND faults "${row}: configure failed, expected ${expected}:\n${output}")
    else()
        read_setting(${build}/generated/values/settings.h ${option} got)
        if(NOT got STREQUAL expected)
            list(APPEND faults "${row}: settings.h holds ${got}, expected ${expected}")
        endif()
    endif()
endforeach()

list(LENGTH cases total)
if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "${text}")
endif()
message(STATUS "${total} settings converted as expected")
