# SPDX-License-Identifier: GPL-3.0-or-later
# orbisk_add_fuzzer(NAME SOURCES ... LIBS ... CORPUS <dir> RUNS <n>)
# One libFuzzer target, built only when ORBISK_FUZZ is on (cmake/Sanitizers.cmake).
#   CORPUS  the committed seed inputs, relative to the calling CMakeLists.txt.
#           The fuzzer only reads them: what it finds goes to a corpus folder
#           of its own in the build folder, so the committed seeds never grow.
#   RUNS    how many inputs the CTest test of the same name tries, after
#           running every seed; fixed seed, fresh corpus folder each time, so
#           the test takes seconds and does the same every time.
# `make fuzz` (the `fuzz` target) runs every fuzzer in turn for FUZZ_SECONDS
# (environment, default 60) each, keeping its corpus in the build folder
# between runs. Crash inputs go to <build>/fuzz/<NAME>/.
set(ORBISK_RUN_FUZZER ${CMAKE_CURRENT_LIST_DIR}/RunFuzzer.cmake)
if(ORBISK_FUZZ)
    add_custom_target(fuzz COMMENT "Every fuzzer has run")
endif()

function(orbisk_add_fuzzer name)
    if(NOT ORBISK_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "" "CORPUS;RUNS" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_CORPUS OR NOT ARG_RUNS)
        message(FATAL_ERROR "orbisk_add_fuzzer(${name}): CORPUS and RUNS are required")
    endif()
    cmake_path(ABSOLUTE_PATH ARG_CORPUS BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
               OUTPUT_VARIABLE seeds)

    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    orbisk_strict(${name})

    set(work ${PROJECT_BINARY_DIR}/fuzz/${name})
    set(run ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${name}> -DSEEDS=${seeds} -DWORK=${work}
            -DENVIRONMENT=${PROJECT_BINARY_DIR}/SanitizerEnvironment.cmake)
    add_test(NAME ${name} COMMAND ${run} -DRUNS=${ARG_RUNS} -P ${ORBISK_RUN_FUZZER})
    add_custom_target(fuzz-${name}
        COMMAND ${run} -P ${ORBISK_RUN_FUZZER}
        DEPENDS ${name}
        USES_TERMINAL # one at a time, output as it comes
        COMMENT "Fuzzing ${name}")
    add_dependencies(fuzz fuzz-${name})
endfunction()
