# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one fuzzer (cmake/Fuzz.cmake), as
#   cmake -DFUZZER=<exe> -DSEEDS=<dir> -DWORK=<dir> -DENVIRONMENT=<file> [-DRUNS=<n>] -P RunFuzzer.cmake
# With RUNS: a bounded, repeatable run over a fresh corpus folder (the CTest
# test). Without: $ENV{FUZZ_SECONDS} seconds (default 60) over the corpus kept
# in WORK. The seed folder is only read: libFuzzer writes new inputs into the
# first corpus folder it is given, which is always the one in WORK.
include(${ENVIRONMENT}) # the sanitizer options of the build folder

if(DEFINED RUNS)
    set(corpus ${WORK}/test-corpus)
    file(REMOVE_RECURSE ${corpus})
    set(limits -runs=${RUNS} -seed=1)
else()
    set(corpus ${WORK}/corpus)
    set(seconds 60)
    if(DEFINED ENV{FUZZ_SECONDS} AND NOT "$ENV{FUZZ_SECONDS}" STREQUAL "")
        set(seconds $ENV{FUZZ_SECONDS})
    endif()
    set(limits -max_total_time=${seconds} -print_final_stats=1)
endif()
file(MAKE_DIRECTORY ${corpus})

execute_process(
    COMMAND ${FUZZER} ${limits} -artifact_prefix=${WORK}/ ${corpus} ${SEEDS}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${FUZZER} failed (${result}); crash inputs are in ${WORK}/")
endif()
