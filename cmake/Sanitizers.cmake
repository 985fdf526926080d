# SPDX-License-Identifier: GPL-3.0-or-later
# The sanitizer build (a clang build folder of its own, see the Makefile):
#   ORBISK_SANITIZE  every target of ours built and linked with AddressSanitizer
#                    (leak checks included) and UndefinedBehaviorSanitizer; any
#                    finding ends the program with an error.
#   ORBISK_FUZZ      on top of that, coverage for libFuzzer in all our code and
#                    the fuzz targets of orbisk_add_fuzzer (cmake/Fuzz.cmake).
# Qt and the other system libraries come from Debian as they are, not
# instrumented: the sanitizers see our code and what it does with their memory.
option(ORBISK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ORBISK_FUZZ "Build the libFuzzer targets (needs clang; implies ORBISK_SANITIZE)" OFF)

if(ORBISK_FUZZ)
    set(ORBISK_SANITIZE ON CACHE BOOL "" FORCE)
endif()

if(ORBISK_SANITIZE)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "ORBISK_SANITIZE needs clang (configure with CXX=clang++)")
    endif()
    # Applies to every target defined from here on: all of ours, none of Qt's.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    if(ORBISK_FUZZ)
        add_compile_options(-fsanitize=fuzzer-no-link)
        add_link_options(-fsanitize=fuzzer-no-link)
    endif()

    # What every sanitized test runs with. ctest reads this file before it runs
    # any test of this folder or below, so a plain `ctest` here gets it; options
    # already in the environment come last and win.
    set(ORBISK_LSAN_SUPPRESSIONS ${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp)
    # Reports name files and lines when the symbolizer of the clang in use is there.
    get_filename_component(llvm_bin ${CMAKE_CXX_COMPILER} REALPATH)
    get_filename_component(llvm_bin ${llvm_bin} DIRECTORY)
    find_program(ORBISK_LLVM_SYMBOLIZER llvm-symbolizer HINTS ${llvm_bin} NO_DEFAULT_PATH)
    find_program(ORBISK_LLVM_SYMBOLIZER llvm-symbolizer)
    set(symbolizer "")
    if(ORBISK_LLVM_SYMBOLIZER)
        set(symbolizer "external_symbolizer_path=${ORBISK_LLVM_SYMBOLIZER}:")
    endif()
    string(CONFIGURE [=[
set(ENV{ASAN_OPTIONS} "@symbolizer@detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:$ENV{ASAN_OPTIONS}")
set(ENV{LSAN_OPTIONS} "suppressions=@ORBISK_LSAN_SUPPRESSIONS@:print_suppressions=0:$ENV{LSAN_OPTIONS}")
set(ENV{UBSAN_OPTIONS} "@symbolizer@print_stacktrace=1:halt_on_error=1:$ENV{UBSAN_OPTIONS}")
]=] environment @ONLY)
    file(WRITE ${PROJECT_BINARY_DIR}/SanitizerEnvironment.cmake "${environment}")
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
                 ${PROJECT_BINARY_DIR}/SanitizerEnvironment.cmake)
endif()
