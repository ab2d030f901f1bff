# parvello_public_header(in version out): the header hosts get, self-contained:
# in with its line '#include "parvello_version.h"' replaced by the lines of
# version, the version header generated from project().
function(parvello_public_header in version out)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${in})
    file(READ ${in} text)
    file(READ ${version} version_lines)
    set(line "#include \"parvello_version.h\"\n")
    string(FIND "${text}" "\n${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${in} has no line ${line}")
    endif()
    string(REPLACE "\n${line}" "\n${version_lines}" text "${text}")
    file(CONFIGURE OUTPUT ${out} CONTENT "${text}" @ONLY)
endfunction()
