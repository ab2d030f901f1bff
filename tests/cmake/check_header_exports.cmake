# Fails unless the public header declares exactly the exports of the
# module definition file, each once.
#   cmake -DDEF=Parvello.def -DHEADER=parvello.h -P check_header_exports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ParvelloExports.cmake)
parvello_def_names(${DEF} exported)
file(STRINGS ${HEADER} header_lines REGEX "PARVELLO_CALL[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*\\(")
set(declared "")
foreach(line IN LISTS header_lines)
    string(REGEX REPLACE ".*PARVELLO_CALL[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\(.*" "\\1" name "${line}")
    list(APPEND declared ${name})
endforeach()
list(SORT exported)
list(SORT declared)
if(NOT exported STREQUAL declared)
    message(FATAL_ERROR "${HEADER} declares\n  ${declared}\nbut ${DEF} exports\n  ${exported}")
endif()
list(LENGTH exported count)
message("${count} exports, declared and exported alike")
