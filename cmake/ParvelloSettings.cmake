# Build-time settings of the value helpers. A host that must match values
# of its own sets them when the build is configured.

set(PARVELLO_CONVERT_MASK "0x5A3C" CACHE STRING
    "16-bit mask that convert XORs into the low half of its argument (0 to 0xFFFF, decimal or 0x hex)")
set(PARVELLO_PB_MASK "0xA5" CACHE STRING
    "8-bit mask shared by pbcompress and pbdecompress (0 to 0xFF, decimal or 0x hex)")
set(PARVELLO_SETSTRING_TEXT "parvel" CACHE STRING
    "The text setstring answers: exactly six lower-case ASCII letters a-z")

function(parvello_check_mask option bits)
    set(value "${${option}}")
    math(EXPR limit "(1 << ${bits}) - 1")
    set(wrong "${option} is \"${value}\": it must be a ${bits}-bit number, 0 to ${limit}, in decimal or 0x hex")
    if(NOT value MATCHES "^(0[xX][0-9a-fA-F]+|[0-9]+)$")
        message(FATAL_ERROR "${wrong}")
    endif()
    math(EXPR number "${value}")
    if(number GREATER limit)
        message(FATAL_ERROR "${wrong}")
    endif()
    math(EXPR hex "${number}" OUTPUT_FORMAT HEXADECIMAL)
    set(${option}_VALUE "${hex}" PARENT_SCOPE)
endfunction()

parvello_check_mask(PARVELLO_CONVERT_MASK 16)
parvello_check_mask(PARVELLO_PB_MASK 8)

if(NOT PARVELLO_SETSTRING_TEXT MATCHES "^[a-z][a-z][a-z][a-z][a-z][a-z]$")
    message(FATAL_ERROR "PARVELLO_SETSTRING_TEXT is \"${PARVELLO_SETSTRING_TEXT}\": it must be exactly six lower-case ASCII letters a-z")
endif()
foreach(i RANGE 1 6)
    math(EXPR at "${i} - 1")
    string(SUBSTRING "${PARVELLO_SETSTRING_TEXT}" ${at} 1 PARVELLO_SETSTRING_${i})
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/../src/values/settings.h.in
               ${PROJECT_BINARY_DIR}/generated/values/settings.h @ONLY)
