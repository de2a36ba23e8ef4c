# The two commands of the README:
#   make demo    set up, build, write the demo data set if none is installed, play the story
#   make check   set up, build with warnings as errors, run every test, then again under
#                AddressSanitizer and UndefinedBehaviorSanitizer with the fuzz targets' seeds,
#                then the host, the engine and the threaded tests under ThreadSanitizer
JOBS ?= $(shell nproc)
TIMED = scripts/timed
export LSAN_OPTIONS = suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS = print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS = halt_on_error=1:second_deadlock_stack=1

.PHONY: demo check setup configure build build-demo build-asan build-tsan test test-asan test-tsan bench coverage clean

# The story needs only the game and the demo-data writer: about a quarter of the whole build.
DEMO_TARGETS = kova-mini kova-demo

demo: setup build-demo
	scripts/play build

check: setup
	$(TIMED) build $(MAKE) --no-print-directory build WERROR=ON
	$(TIMED) test $(MAKE) --no-print-directory test
	$(TIMED) build-asan $(MAKE) --no-print-directory build-asan
	$(TIMED) test-asan $(MAKE) --no-print-directory test-asan
	$(TIMED) build-tsan $(MAKE) --no-print-directory build-tsan
	$(TIMED) test-tsan $(MAKE) --no-print-directory test-tsan

setup:
	@$(TIMED) setup scripts/setup

WERROR ?= OFF
configure:
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_WERROR=$(WERROR)

build: configure
	cmake --build build -j $(JOBS)

build-demo: configure
	@scripts/build-note build $(JOBS) $(DEMO_TARGETS)
	cmake --build build -j $(JOBS) --target $(DEMO_TARGETS)

build-asan:
	CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
	  -DKOVA_WERROR=ON -DKOVA_SANITIZE=ON -DKOVA_FUZZ=ON
	cmake --build build-asan -j $(JOBS)

# Only the host, the engine and the tests that run threads of their own (KOVA_TSAN).
build-tsan:
	CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
	  -DKOVA_WERROR=ON -DKOVA_TSAN=ON
	cmake --build build-tsan -j $(JOBS)

test:
	scripts/with-display ctest --test-dir build --output-on-failure -j $(JOBS)

test-asan:
	scripts/with-display ctest --test-dir build-asan --output-on-failure -j $(JOBS)

test-tsan:
	ctest --test-dir build-tsan --output-on-failure -j $(JOBS)

bench: build
	build/kova-bench

# Coverage of the game (game/) by its tests and the story runs: a build whose game library is
# instrumented for gcov, only those tests and the programs they run, then scripts/coverage's
# summary (build-coverage/coverage/).
COVERAGE_TESTS = '^(game_|e2e_story)'
coverage: setup
	cmake -S . -B build-coverage -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_COVERAGE=ON
	cmake --build build-coverage -j $(JOBS) --target kova-mini kova-demo kova-periphery \
	  $$(ctest --test-dir build-coverage -N -R $(COVERAGE_TESTS) | sed -n 's/^ *Test *#[0-9]*: //p' | grep -v '_prefix$$')
	find build-coverage -name '*.gcda' -delete
	scripts/with-display ctest --test-dir build-coverage -R $(COVERAGE_TESTS) --output-on-failure -j $(JOBS)
	scripts/coverage build-coverage

clean:
	rm -rf build build-asan build-tsan build-coverage
