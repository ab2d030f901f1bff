# parvello_pkg_config(out libdir includedir): parvello.pc for an install
# whose libdir and includedir are those given (relative to the prefix, as
# GNUInstallDirs gives them, or absolute). When both lie under the prefix,
# the prefix is found from the file's own folder, ${pcfiledir}, as many
# levels up as libdir/pkgconfig is deep, so the installed tree may move.
# An absolute folder is written as it stands, the prefix with it.
# Reads PARVELLO_PC_LIBRARY and PROJECT_VERSION.
function(parvello_pkg_config out libdir includedir)
    if(IS_ABSOLUTE "${libdir}" OR IS_ABSOLUTE "${includedir}")
        set(PARVELLO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    else()
        file(RELATIVE_PATH up "/prefix/${libdir}/pkgconfig" "/prefix")
        string(REGEX REPLACE "/$" "" up "${up}")
        set(PARVELLO_PC_PREFIX "\${pcfiledir}/${up}")
    endif()
    foreach(kind libdir includedir)
        if(IS_ABSOLUTE "${${kind}}")
            set(PARVELLO_PC_${kind} "${${kind}}")
        else()
            set(PARVELLO_PC_${kind} "\${prefix}/${${kind}}")
        endif()
    endforeach()
    configure_file(${PROJECT_SOURCE_DIR}/cmake/parvello.pc.in ${out} @ONLY)
endfunction()
