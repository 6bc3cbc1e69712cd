# ZUMI: every everyday task is one make target.
#   make run    install what is missing, build, start the program
#   make test   install what is missing, build, run every test
SHELL := /bin/bash
JOBS ?= $(shell nproc)
export CTEST_PARALLEL_LEVEL ?= $(JOBS)

.PHONY: all deps build run test test-debug bench format clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake --preset debug >/dev/null
	@cmake --build --preset debug -j $(JOBS)

run: build
	@if [ -x build/debug/bin/zumi ]; then exec build/debug/bin/zumi $(ARGS); \
	else echo "The zumi window is not built yet: nothing to run." >&2; exit 1; fi

test-debug: build
	ctest --preset debug -j $(JOBS)

test: test-debug

bench: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@for b in build/release/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
