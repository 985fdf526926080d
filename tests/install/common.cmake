# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by install_layout.cmake and install_package.cmake (cmake -P scripts).

# Reads the list of expected installed files, relative to the prefix.
function(orbisk_expected_files out)
    file(STRINGS "${EXPECTED}" expected)
    list(SORT expected)
    set(${out} "${expected}" PARENT_SCOPE)
endfunction()

# Fails with what is missing and what is extra when `actual` is not `expected`.
function(orbisk_compare_files what actual expected)
    set(missing ${expected})
    list(REMOVE_ITEM missing ${actual})
    set(extra ${actual})
    list(REMOVE_ITEM extra ${expected})
    if(missing OR extra)
        list(JOIN missing "\n    " missing)
        list(JOIN extra "\n    " extra)
        message(FATAL_ERROR "${what} does not hold the expected files.\n"
            "Missing:\n    ${missing}\nNot expected:\n    ${extra}")
    endif()
endfunction()

# Runs a command and fails with its output unless it exits 0.
function(orbisk_run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${what} failed (${rc}):\n${out}${err}")
    endif()
    set(run_output "${out}${err}" PARENT_SCOPE)
endfunction()

# Installs the build into a fresh staging folder and returns its files.
function(orbisk_stage_install stage out)
    file(REMOVE_RECURSE "${stage}")
    orbisk_run("cmake --install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${stage}")
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${stage}" "${stage}/*")
    list(SORT files)
    set(${out} "${files}" PARENT_SCOPE)
endfunction()
