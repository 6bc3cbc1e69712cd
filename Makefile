# ZUMI: every everyday task is one make target.
#   make run    install what building and running need, build zumi and zumi-tower, start the program
#   make test   install the rest (test, sanitizer, fuzz, packaging tools), build, run every test
#               (plain, ASan+UBSan, TSan)
SHELL := /bin/bash
JOBS ?= $(shell nproc)
export CTEST_PARALLEL_LEVEL ?= $(JOBS)
# The sanitizer runtime options and suppressions come with the test presets
# (CMakePresets.json), so a plain `ctest --preset asan` or `--preset tsan`
# finds them too. The soak below runs a tsan binary without ctest and sets
# the same TSAN_OPTIONS itself.
SOAK_TSAN_OPTIONS ?= halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/sanitizers/tsan.supp

PREFIX ?= /usr/local

.PHONY: all deps deps-run build build-run run test test-debug test-asan test-tsan bench soak demo install deb format clean

all: build

# The two package sets of scripts/install-deps: "run" for building and running
# the program, "test" for that and everything the other targets use.
deps:
	@scripts/install-deps test

deps-run:
	@scripts/install-deps run

build: deps
	@cmake --preset debug -DZUMI_BUILD_TESTS=ON >/dev/null
	@cmake --build --preset debug -j $(JOBS)

# Only the program and the virtual tower. Where GoogleTest is not installed
# (make run on a fresh machine) the tree is configured without the tests;
# make test turns them on again.
HAVE_GTEST := $(shell dpkg-query -W -f='$${Status}\n' libgtest-dev libgmock-dev 2>/dev/null | grep -c '^install ok installed$$')
RUN_CONFIG := $(if $(filter 2,$(HAVE_GTEST)),,-DZUMI_BUILD_TESTS=OFF)
build-run: deps-run
	@cmake --preset debug $(RUN_CONFIG) >/dev/null
	@cmake --build --preset debug -j $(JOBS) --target zumi zumi-tower

run: build-run
	@if [ -x build/debug/bin/zumi ]; then exec build/debug/bin/zumi $(ARGS); \
	else echo "The zumi window is not built yet: nothing to run." >&2; exit 1; fi

# The program driving the virtual tower, with the example keyboard mapping
# loaded (and remembered, as Load... does). Behind the tower a virtual brick
# runs the kit's brick program (examples/drive.rcx, drive.nqc compiled): the
# frames it receives and the motors they turn are printed here while you hold
# keys in the window. The tower stops when the window closes.
demo: build-run
	@if [ ! -x build/debug/bin/zumi ]; then echo "The zumi window is not built yet: nothing to run." >&2; exit 1; fi
	@dir=$$(mktemp -d /tmp/zumi-demo.XXXXXX) || exit 1; link="$$dir/rcx-tower"; \
	build/debug/bin/zumi-tower --link "$$link" --program examples/drive.rcx & tower=$$!; \
	trap 'kill $$tower 2>/dev/null; wait $$tower 2>/dev/null; rmdir "$$dir" 2>/dev/null' EXIT; \
	for i in $$(seq 100); do [ -L "$$link" ] && break; kill -0 $$tower 2>/dev/null || exit 1; sleep 0.05; done; \
	echo "Hold W, A, S, D or Space in the window; the frames and the motors show up here. Close the window to stop."; \
	build/debug/bin/zumi --port "$$link" --map Keyboard=examples/drive-keyboard.cfg $(ARGS)

test: test-debug test-asan test-tsan

test-debug: build
	ctest --preset debug -j $(JOBS)

test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

test-tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# Benchmarks: they print their figures and a table against the goals
# (bench/RESULTS.md). A short smoke run: make bench BENCH_ARGS=--quick
bench: deps
	@scripts/install-deps nqc
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target benches
	@bench/run-all.sh build/release $(BENCH_ARGS)

install: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)
	cmake --install build/release --prefix $(PREFIX)

deb: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)
	cd build/release && cpack -G DEB
	@ls build/release/zumi_*.deb

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build

# Long reliability runs, beyond what CI spends: the start/stop soak of the
# whole core (SOAK_ROUNDS rounds under ThreadSanitizer) and the configuration
# reader fuzzer for FUZZ_SOAK_SECONDS. Figures go to docs/RELIABILITY.md.
SOAK_ROUNDS ?= 1000
FUZZ_SOAK_SECONDS ?= 1800
.PHONY: fuzz
soak: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS) --target test_reliability_CoreSoakTest
	TSAN_OPTIONS="$(SOAK_TSAN_OPTIONS)" ZUMI_SOAK_ROUNDS=$(SOAK_ROUNDS) build/tsan/tests/reliability/test_reliability_CoreSoakTest
	tests/fuzz/run-fuzz.sh $(FUZZ_SOAK_SECONDS) build/fuzz

# One fuzzer alone: make fuzz SECONDS=N (default 60) FUZZER=config_reader
# (the default) or FUZZER=rcx_program (the RCXI program loader).
fuzz: deps
	tests/fuzz/run-fuzz.sh $(or $(SECONDS),60) build/fuzz $(or $(FUZZER),config_reader)

# The pictures of the README and the getting-started guide (docs/images):
# the program under Xvfb with the virtual tower. Run again after changing a window.
.PHONY: screenshots
screenshots: deps
	@cmake --preset debug -DZUMI_BUILD_TESTS=ON >/dev/null
	@cmake --build --preset debug -j $(JOBS) --target zumi zumi-tower
	@tools/screenshots build/debug
