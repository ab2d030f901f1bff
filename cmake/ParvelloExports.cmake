# The exports: src/exports/Parvello.def is their one list, with ordinals
# and stack bytes, and this file its one reader; everything derived from it
# (the 64-bit DLL's copy, the .so's version script, the programs' table) is
# made here.

# parvello_def_exports(def out_var): the exports of the module definition
# file def, in the order of its lines, each as "ordinal|name|stack_bytes".
function(parvello_def_exports def out_var)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
    file(STRINGS ${def} lines REGEX "^[ \t]+[A-Za-z_][A-Za-z0-9_]*@[0-9]+[ \t]+@[0-9]+")
    set(exports "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)@([0-9]+)[ \t]+@([0-9]+).*" "\\3|\\1|\\2" fields "${line}")
        list(APPEND exports "${fields}")
    endforeach()
    set(${out_var} "${exports}" PARENT_SCOPE)
endfunction()

# parvello_def_names(def out_var): the names of the exports of def, in the
# order of its lines.
function(parvello_def_names def out_var)
    parvello_def_exports(${def} exports)
    list(TRANSFORM exports REPLACE "^[0-9]+\\|([^|]+)\\|.*$" "\\1" OUTPUT_VARIABLE names)
    set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# parvello_version_script(def out): the linker version script of
# libparvello.so, whose export list is that of the DLL's module definition
# file def, one name a line; everything else stays local.
function(parvello_version_script def out)
    parvello_def_names(${def} names)
    set(PARVELLO_MAP_NAMES "")
    foreach(name IN LISTS names)
        string(APPEND PARVELLO_MAP_NAMES "        ${name};\n")
    endforeach()
    if(NOT PARVELLO_MAP_NAMES)
        message(FATAL_ERROR "${def} lists no export the version script could take")
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/src/exports/libparvello.map.in ${out} @ONLY)
endfunction()

# parvello_export_list(def out): the exports of def as an X-macro list, one
# PARVELLO_EXPORT(name, ordinal, stack_bytes) a line in ordinal order, for
# the programs and tests that need the table.
function(parvello_export_list def out)
    parvello_def_exports(${def} exports)
    set(by_ordinal "")
    foreach(export IN LISTS exports)
        string(REPLACE "|" ";" fields "${export}")
        list(GET fields 0 ordinal)
        list(GET fields 1 name)
        list(GET fields 2 bytes)
        # Zero-padded, so that the sort is by number.
        string(LENGTH "${ordinal}" digits)
        math(EXPR pad "5 - ${digits}")
        string(REPEAT "0" ${pad} zeros)
        list(APPEND by_ordinal "${zeros}${ordinal}:PARVELLO_EXPORT(${name}, ${ordinal}, ${bytes})")
    endforeach()
    list(SORT by_ordinal)
    get_filename_component(def_name ${def} NAME)
    set(text "/* Generated from ${def_name}: PARVELLO_EXPORT(name, ordinal, stack_bytes), in ordinal order. */\n")
    foreach(entry IN LISTS by_ordinal)
        string(REGEX REPLACE "^[0-9]+:" "" entry "${entry}")
        string(APPEND text "${entry}\n")
    endforeach()
    file(CONFIGURE OUTPUT ${out} CONTENT "${text}" @ONLY)
endfunction()

# parvello_link_def(def out_var): the module definition file the DLL links.
# x86-64 has one calling convention and no stdcall decoration: its import
# libraries and hosts name the plain exports, so the 64-bit DLL takes a copy
# of def without the @N (generated/Parvello.def, which the win64 archive
# ships); the 32-bit DLL takes def itself.
function(parvello_link_def def out_var)
    if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(${out_var} ${def} PARENT_SCOPE)
        return()
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
    file(READ ${def} text)
    string(REGEX REPLACE "([A-Za-z0-9_])@[0-9]+" "\\1" text "${text}")
    set(out ${PROJECT_BINARY_DIR}/generated/Parvello.def)
    file(WRITE ${out}.new "${text}")
    configure_file(${out}.new ${out} COPYONLY)
    set(${out_var} ${out} PARENT_SCOPE)
endfunction()
