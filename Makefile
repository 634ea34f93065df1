# Entry points. `make test` sets up a fresh machine, builds and runs every test.
# Under CI=true warnings are errors. Tests always run under AddressSanitizer and
# UndefinedBehaviorSanitizer (the benchmarks are left to `make bench`); `make tsan` builds and
# runs only the thread tests under ThreadSanitizer.
JOBS    ?= $(shell nproc)
GEN      = -G Ninja
WERROR   = $(if $(filter true,$(CI)),ON,OFF)
# The sanitizer builds compile each library's sources in unity batches of 16 (over a third less
# CPU time); `make UNITY=OFF ...` builds file by file.
UNITY   ?= ON
UNITYOPT = -DCMAKE_UNITY_BUILD=$(UNITY) -DCMAKE_UNITY_BUILD_BATCH_SIZE=16
# Under CI=true the sanitizer builds carry line tables only (enough for sanitizer reports) and
# are not optimised: together about half the compile time of -g -O1.
DEBUGOPT = $(if $(filter true,$(CI)),-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DQVX_FAST_COMPILE=ON,)
# Under CI=true each test executable runs as one process (one CTest entry each); elsewhere each
# test is an entry of its own, so one test can be run alone. `make test WHOLE=ON` chooses the first.
WHOLE   ?= $(if $(filter true,$(CI)),ON,OFF)
# Test files compile one by one, so that an edited one rebuilds in seconds; CI batches them too.
TESTBATCH ?= $(if $(filter true,$(CI)),16,1)
TESTOPT  = -DQVX_TEST_WHOLE=$(WHOLE) -DQVX_TEST_UNITY_BATCH=$(TESTBATCH)
ASANOPT  = -DCMAKE_BUILD_TYPE=Debug -DQVX_SANITIZE=address,undefined -DQVX_WERROR=$(WERROR) -DQVX_BUILD_BENCH=OFF $(UNITYOPT) $(DEBUGOPT) $(TESTOPT)

# The fuzz targets need clang. g++ is the project compiler: `make test` builds with it in build;
# `make test COMPILER=clang` builds the tests in build-fuzz, beside the fuzz targets, where
# `make fuzz` then finds them built. CI builds the system that way, once for both, and clang
# compiles a sanitizer build in about half of g++'s time. clang's builds link with lld.
FUZZBUILD = build-fuzz
CLANGENV  = CC=clang CXX=clang++
CLANGOPT  = -DQVX_LLD=ON
FUZZCONF  = $(CLANGENV) cmake -S . -B $(FUZZBUILD) $(GEN) $(ASANOPT) $(CLANGOPT) -DQVX_FUZZ=ON
COMPILER ?= gcc
ifeq ($(COMPILER),clang)
BUILD   ?= $(FUZZBUILD)
CONFIGURE = $(FUZZCONF)
TSANENV   = $(CLANGENV)
TSANOPT   = $(CLANGOPT)
else
BUILD   ?= build
CONFIGURE = cmake -S . -B $(BUILD) $(GEN) $(ASANOPT)
endif
# A test executable runs all its tests in one CTest entry under CI (WHOLE): its time-out is the
# whole executable's.
TIMEOUT ?= 900

.PHONY: all deps configure build test tsan fuzz bench bench-instructions demo clean

all: build

deps:
	scripts/install-deps

configure: deps
	$(CONFIGURE)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout $(TIMEOUT)

tsan: deps
	$(TSANENV) cmake -S . -B build-tsan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DQVX_SANITIZE=thread -DQVX_WERROR=$(WERROR) -DQVX_BUILD_BENCH=OFF $(UNITYOPT) $(DEBUGOPT) $(TESTOPT) $(TSANOPT)
	cmake --build build-tsan -j $(JOBS) --target qvx_thread_tests
	cd build-tsan && ctest -j $(JOBS) --output-on-failure --timeout $(TIMEOUT) -L threads

# libFuzzer runs of every tests/fuzz target, FUZZ_SECONDS each; needs clang's fuzzer runtime.
FUZZ_SECONDS ?= 60
fuzz: deps
	$(FUZZCONF)
	cmake --build $(FUZZBUILD) -j $(JOBS) --target fuzz_all
	for r in $$(ls tests/fuzz/fuzz_*.cpp | sed 's|.*/fuzz_||; s|\.cpp$$||' | grep -vx dispatch); do \
	  w=$$(mktemp -d); cp tests/fuzz/corpus/$$r/* $$w/ 2>/dev/null || true; \
	  QVX_FUZZ_TARGET=$$r $(FUZZBUILD)/tests/fuzz/qvx_fuzz -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -print_final_stats=1 $$w || exit 1; \
	  rm -rf $$w; \
	done

bench: deps
	cmake -S . -B build-release $(GEN) -DCMAKE_BUILD_TYPE=Release -DQVX_WERROR=$(WERROR)
	cmake --build build-release -j $(JOBS)
	for b in build-release/bench/bench_*; do [ -x "$$b" ] && "$$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true; done

# The goal rows of the benchmarks in instructions per operation (valgrind's callgrind), which a
# loaded machine does not move; their times under callgrind mean nothing.
bench-instructions: deps
	cmake -S . -B build-release $(GEN) -DCMAKE_BUILD_TYPE=Release -DQVX_WERROR=$(WERROR)
	cmake --build build-release -j $(JOBS) --target bench_symbol_facade bench_user_jobs
	scripts/bench-instructions build-release

# The demonstration on the simulated host: builds the component, the four versions' type
# descriptions and the host program, then runs it (non-zero status when a step fails).
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target qvx_demo
	$(BUILD)/demo/qvx_demo $(BUILD)/demo-run

clean:
	rm -rf build build-tsan build-release $(FUZZBUILD)
