# parvello_version_script(def out): the linker version script of
# libparvello.so, whose export list is that of the DLL's module definition
# file def, one name a line; everything else stays local.
function(parvello_version_script def out)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
    file(STRINGS ${def} lines REGEX "^[ \t]+[A-Za-z_][A-Za-z0-9_]*@[0-9]+[ \t]+@[0-9]+")
    set(PARVELLO_MAP_NAMES "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)@.*" "\\1" name "${line}")
        string(APPEND PARVELLO_MAP_NAMES "        ${name};\n")
    endforeach()
    if(NOT PARVELLO_MAP_NAMES)
        message(FATAL_ERROR "${def} lists no export the version script could take")
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/src/frame/libparvello.map.in ${out} @ONLY)
endfunction()
