# Entry points. `make test` sets up a fresh machine, builds and runs every test: what CI runs
# (.ci/run calls it with CI=true, which makes warnings errors; nothing else differs). Tests
# always run under AddressSanitizer and UndefinedBehaviorSanitizer (the benchmarks are left to
# `make bench`); `make tsan` builds and runs only the thread tests under ThreadSanitizer.
# One job per core, but no more than one per 2 GiB of available memory: a sanitizer build's
# largest unity batch and its largest link each take nearly 2 GiB, and a compiler the kernel
# kills for memory leaves no message.
JOBS    ?= $(shell scripts/build-jobs)
GEN      = -G Ninja
WERROR   = $(if $(filter true,$(CI)),ON,OFF)
# The sanitizer builds compile each library's sources in unity batches of 16 (over a third less
# CPU time); `make UNITY=OFF ...` builds file by file.
UNITY   ?= ON
UNITYOPT = -DCMAKE_UNITY_BUILD=$(UNITY) -DCMAKE_UNITY_BUILD_BATCH_SIZE=16
# The sanitizer builds carry line tables only (enough for sanitizer reports) and are not
# optimised: together about half the compile time of -g -O1, which `make ... FAST=OFF` chooses
# (full debug information for a debugger).
FAST    ?= ON
ifeq ($(FAST),ON)
DEBUGOPT = -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DQVX_FAST_COMPILE=ON
else
DEBUGOPT = -DCMAKE_C_FLAGS_DEBUG=-g -DCMAKE_CXX_FLAGS_DEBUG=-g -DQVX_FAST_COMPILE=OFF
endif
# Each test executable runs as one process (one CTest entry each), many times faster than a
# process per test; `make test WHOLE=OFF` makes each test an entry of its own, so that
# `ctest -R` runs one test alone.
WHOLE   ?= ON
# Test files compile in batches of 16 like the libraries; `make test TESTBATCH=1` compiles them
# one by one, so that an edited test file rebuilds alone in seconds.
TESTBATCH ?= 16
TESTOPT  = -DQVX_TEST_WHOLE=$(WHOLE) -DQVX_TEST_UNITY_BATCH=$(TESTBATCH)
ASANOPT  = -DCMAKE_BUILD_TYPE=Debug -DQVX_SANITIZE=address,undefined -DQVX_WERROR=$(WERROR) -DQVX_BUILD_BENCH=OFF $(UNITYOPT) $(DEBUGOPT) $(TESTOPT)

# clang is the project compiler: `make test` builds the tests in build-fuzz, beside the fuzz
# targets (which need clang), where `make fuzz` then finds the libraries built; clang compiles a
# sanitizer build in about half of g++'s time, and its builds link with lld.
# `make test COMPILER=gcc` builds and runs the same tests with g++ in build.
FUZZBUILD = build-fuzz
CLANGENV  = CC=clang CXX=clang++
CLANGOPT  = -DQVX_LLD=ON
FUZZCONF  = $(CLANGENV) cmake -S . -B $(FUZZBUILD) $(GEN) $(ASANOPT) $(CLANGOPT) -DQVX_FUZZ=ON
COMPILER ?= clang
ifeq ($(COMPILER),clang)
BUILD   ?= $(FUZZBUILD)
CONFIGURE = $(FUZZCONF)
TSANENV   = $(CLANGENV)
TSANOPT   = $(CLANGOPT)
else ifeq ($(COMPILER),gcc)
BUILD   ?= build
CONFIGURE = CC=gcc CXX=g++ cmake -S . -B $(BUILD) $(GEN) $(ASANOPT)
TSANENV   = CC=gcc CXX=g++
else
$(error COMPILER is clang (the default) or gcc)
endif
# A test executable runs all its tests in one CTest entry (WHOLE): its time-out is the whole
# executable's.
TIMEOUT ?= 900

.PHONY: all deps configure build test tsan fuzz compile-alone bench bench-instructions demo tidy clean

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

# Every source file and header compiles on its own (include what you use), which the unity
# batches of the other builds hide and the release build, UNITY=OFF and TESTBATCH=1 then meet:
# each is compiled alone, syntax only, with its command from the release build's configuration
# (g++, no batches: build-alone, configured, never built), so g++ also sees every file that CI's
# clang builds compile; a file that passed before and has not changed is not compiled again
# (scripts/compile-alone).
compile-alone: deps
	CC=gcc CXX=g++ cmake -S . -B build-alone $(GEN) -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=OFF -DQVX_TEST_UNITY_BATCH=1 >/dev/null
	scripts/compile-alone build-alone $(JOBS)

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

# The checks of .clang-tidy over the system, the platform and the simulated host (a
# configuration file by file, without sanitizers; nothing is compiled).
tidy: deps
	$(CLANGENV) cmake -S . -B build-tidy $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_UNITY_BUILD=OFF -DQVX_BUILD_BENCH=OFF
	run-clang-tidy -quiet -p build-tidy -j $(JOBS) '$(CURDIR)/(src|platform|testhost)/.*\.cpp$$'

clean:
	rm -rf build build-tsan build-release build-tidy build-alone $(FUZZBUILD)
