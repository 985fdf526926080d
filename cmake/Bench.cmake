# SPDX-License-Identifier: GPL-3.0-or-later
# Benchmark programs: built with the project, never installed, and run one
# after the other, in the order they were added, by the `bench` target
# (`make bench`). Each also gets a target `run_<name>` that runs it alone.
#
# orbisk_add_bench(NAME SOURCES ... LIBS ... [ARGS ...] [DEPENDS ...])
#   ARGS     its command-line arguments (generator expressions allowed)
#   DEPENDS  further targets it needs built, such as programs it starts
option(ORBISK_BENCH "Build the benchmark programs" ON)

function(orbisk_add_bench name)
    if(NOT ORBISK_BENCH)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ARGS;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    orbisk_strict(${name})
    add_custom_target(run_${name}
        COMMAND ${name} ${ARG_ARGS}
        DEPENDS ${name} ${ARG_DEPENDS}
        USES_TERMINAL VERBATIM)
    set_property(GLOBAL APPEND PROPERTY ORBISK_BENCH_COMMANDS
        COMMAND ${CMAKE_COMMAND} -E echo "== ${name}" COMMAND ${name} ${ARG_ARGS})
    set_property(GLOBAL APPEND PROPERTY ORBISK_BENCH_DEPENDS ${name} ${ARG_DEPENDS})
endfunction()

# The `bench` target is made once every folder has added its programs.
function(orbisk_make_bench_target)
    get_property(commands GLOBAL PROPERTY ORBISK_BENCH_COMMANDS)
    get_property(depends GLOBAL PROPERTY ORBISK_BENCH_DEPENDS)
    if(NOT commands)
        set(commands COMMAND ${CMAKE_COMMAND} -E echo "No benchmark programs (ORBISK_BENCH is OFF).")
    endif()
    add_custom_target(bench ${commands} DEPENDS ${depends} USES_TERMINAL VERBATIM)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL orbisk_make_bench_target)
