# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -P script (see CMakeLists.txt): builds the Debian package with cpack
# and checks it: its file name, that it holds under /usr exactly the files of
# a staging install (and of the expected list), its dependencies (computed
# ones and the fonts) and that it has no maintainer scripts.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

orbisk_expected_files(expected)
orbisk_stage_install("${WORK}/stage" installed)

set(out "${WORK}/deb")
file(REMOVE_RECURSE "${out}")
orbisk_run("cpack" ${CPACK} --config "${BUILD_DIR}/CPackConfig.cmake" -G DEB -B "${out}")
orbisk_run("dpkg --print-architecture" ${DPKG} --print-architecture)
string(STRIP "${run_output}" arch)
set(deb "${out}/orbisk_${VERSION}_${arch}.deb")
if(NOT EXISTS "${deb}")
    file(GLOB made "${out}/*.deb")
    message(FATAL_ERROR "No ${deb}; cpack made: ${made}")
endif()

# The files (and links) in the package, without the directories.
orbisk_run("dpkg-deb -c" ${DPKG_DEB} -c "${deb}")
string(REPLACE "\n" ";" lines "${run_output}")
set(packaged "")
foreach(line IN LISTS lines)
    if(line MATCHES "^[-l][^ ]* .* \\./([^ ]+)( -> .*)?$")
        set(path "${CMAKE_MATCH_1}")
        if(NOT path MATCHES "^usr/")
            message(FATAL_ERROR "The package installs outside /usr: /${path}")
        endif()
        string(REGEX REPLACE "^usr/" "" path "${path}")
        list(APPEND packaged "${path}")
    endif()
endforeach()
list(SORT packaged)
orbisk_compare_files("The package (against the staging install)" "${packaged}" "${installed}")
orbisk_compare_files("The package (against the expected files)" "${packaged}" "${expected}")

function(orbisk_field name out)
    orbisk_run("dpkg-deb -f ${name}" ${DPKG_DEB} -f "${deb}" ${name})
    string(STRIP "${run_output}" value)
    set(${out} "${value}" PARENT_SCOPE)
endfunction()
orbisk_field(Package package)
orbisk_field(Version version)
orbisk_field(Architecture architecture)
if(NOT package STREQUAL "orbisk" OR NOT version STREQUAL VERSION OR
   NOT architecture STREQUAL arch)
    message(FATAL_ERROR "Package ${package}, version ${version}, architecture ${architecture}")
endif()
# Computed by dpkg-shlibdeps: the Qt libraries the program links, with
# versions; the fonts are the one run-time need no library shows.
orbisk_field(Depends depends)
foreach(need "fonts-liberation" "libqt6widgets6 \\(>= [0-9.]+\\)" "libc6 \\(>= [0-9.]+\\)")
    if(NOT depends MATCHES "(^|, )${need}(,|$)")
        message(FATAL_ERROR "Depends lacks ${need}: ${depends}")
    endif()
endforeach()

# Control members: the control file and the checksums, no scripts.
file(REMOVE_RECURSE "${WORK}/control")
orbisk_run("dpkg-deb -e" ${DPKG_DEB} -e "${deb}" "${WORK}/control")
file(GLOB members RELATIVE "${WORK}/control" "${WORK}/control/*")
list(SORT members)
if(NOT members STREQUAL "control;md5sums")
    message(FATAL_ERROR "Control members: ${members}")
endif()
