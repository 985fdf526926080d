# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -P script (see CMakeLists.txt): installs the build into a staging
# folder and checks it. The folder holds exactly the expected files; the
# desktop entry and the metainfo pass their validators and name the files
# that are installed (program, icon, desktop entry); the man pages render
# without a warning.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

orbisk_expected_files(expected)
set(stage "${WORK}/stage")
orbisk_stage_install("${stage}" installed)
orbisk_compare_files("The staging install" "${installed}" "${expected}")

# A name in the installed files: bin/NAME, a hicolor icon NAME, ...
function(orbisk_require_installed what regex)
    if(NOT installed MATCHES "(^|;)${regex}(;|$)")
        message(FATAL_ERROR "${what} is not installed")
    endif()
endfunction()

foreach(file IN LISTS expected)
    set(path "${stage}/${file}")
    if(file MATCHES "\\.desktop$")
        # No errors, no warnings, no hints.
        orbisk_run("desktop-file-validate ${file}" ${DESKTOP_FILE_VALIDATE} "${path}")
        if(NOT run_output STREQUAL "")
            message(FATAL_ERROR "desktop-file-validate ${file}:\n${run_output}")
        endif()
        get_filename_component(name "${file}" NAME_WLE)
        if(NOT name STREQUAL APP_ID)
            message(FATAL_ERROR "${file} is not named after the application id ${APP_ID}")
        endif()
        file(STRINGS "${path}" exec REGEX "^Exec=")
        string(REGEX REPLACE "^Exec=([^ ]+).*$" "\\1" program "${exec}")
        orbisk_require_installed("The program of ${file}, ${program}," "[^;]*bin/${program}")
        file(STRINGS "${path}" icon REGEX "^Icon=")
        string(REGEX REPLACE "^Icon=" "" icon "${icon}")
        orbisk_require_installed("The icon of ${file}, ${icon}," "[^;]*/icons/hicolor/scalable/apps/${icon}\\.svg")
    elseif(file MATCHES "\\.metainfo\\.xml$")
        orbisk_run("appstreamcli validate ${file}"
            ${APPSTREAMCLI} validate --no-net --pedantic --no-color "${path}")
        if(run_output MATCHES "(^|\n)[EWI]: ")
            message(FATAL_ERROR "appstreamcli validate ${file}:\n${run_output}")
        endif()
        file(READ "${path}" metainfo)
        if(NOT metainfo MATCHES "<id>${APP_ID}</id>")
            message(FATAL_ERROR "${file} does not have the id ${APP_ID}")
        endif()
        string(REGEX MATCH "<launchable type=\"desktop-id\">([^<]+)</launchable>" _ "${metainfo}")
        orbisk_require_installed("The launchable ${CMAKE_MATCH_1}" "[^;]*/applications/${CMAKE_MATCH_1}")
        string(REGEX MATCHALL "<binary>[^<]+</binary>" binaries "${metainfo}")
        if(NOT binaries)
            message(FATAL_ERROR "${file} provides no binary")
        endif()
        foreach(binary IN LISTS binaries)
            string(REGEX REPLACE "</?binary>" "" binary "${binary}")
            orbisk_require_installed("The binary ${binary} that ${file} provides" "[^;]*bin/${binary}")
        endforeach()
    elseif(file MATCHES "/man[1-9]/([^/]+)\\.([1-9])\\.gz$")
        # Warnings of every kind (-ww) count; the NAME line starts with the
        # page's name.
        set(page "${CMAKE_MATCH_1}")
        orbisk_run("gzip -d ${file}" gzip -dc "${path}")
        file(WRITE "${WORK}/${page}.man" "${run_output}")
        orbisk_run("groff ${file}" ${GROFF} -man -Tutf8 -ww -z "${WORK}/${page}.man")
        if(NOT run_output STREQUAL "")
            message(FATAL_ERROR "groff warns about ${file}:\n${run_output}")
        endif()
        orbisk_run("groff ${file}" ${GROFF} -man -Tascii -P-c -P-b -P-u "${WORK}/${page}.man")
        if(NOT run_output MATCHES "NAME\n +${page} - ")
            message(FATAL_ERROR "${file} has no NAME line for ${page}:\n${run_output}")
        endif()
    endif()
endforeach()
