# SPDX-License-Identifier: GPL-3.0-or-later
# Front door for the CMake build. `make run` and `make test` install what is
# missing, configure and build first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
# The sanitizer build: clang, AddressSanitizer (leak checks on),
# UndefinedBehaviorSanitizer and the libFuzzer targets (cmake/Sanitizers.cmake).
ASAN_BUILD_DIR ?= build-asan
FUZZ_SECONDS ?= 60
# Tests run side by side on every core; the long ones are started first.
TEST_JOBS ?= $(shell nproc)

.PHONY: all deps configure build test bench run package format clean asan-build asan-test fuzz

all: build

deps:
	@tools/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) --parallel

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -j $(TEST_JOBS)
	@$(MAKE) --no-print-directory asan-test

asan-build: deps
	@cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	    -DCMAKE_CXX_COMPILER=clang++-14 -DORBISK_FUZZ=ON -DORBISK_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD_DIR) --parallel 2

asan-test: asan-build
	@ctest --test-dir $(ASAN_BUILD_DIR) --output-on-failure --no-tests=error -j $(TEST_JOBS)

# Every fuzzer for FUZZ_SECONDS seconds, one after the other.
fuzz: asan-build
	@FUZZ_SECONDS=$(FUZZ_SECONDS) cmake --build $(ASAN_BUILD_DIR) --target fuzz

# Benchmark programs (bench/): figures and ratios against their goals.
bench: configure
	@cmake --build $(BUILD_DIR) --parallel 2 --target bench

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	    echo "No desktop session found (DISPLAY and WAYLAND_DISPLAY are unset)." >&2; \
	    echo "Start Orbisk from a desktop terminal, or try: xvfb-run $(BUILD_DIR)/app/orbisk/orbisk" >&2; \
	    exit 1; \
	fi
	@$(BUILD_DIR)/app/orbisk/orbisk

# The Debian package: $(BUILD_DIR)/orbisk_<version>_<architecture>.deb
package: build
	@cd $(BUILD_DIR) && cpack -G DEB

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR)
