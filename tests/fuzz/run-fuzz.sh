#!/usr/bin/env bash
# Builds one of the fuzzers with clang (libFuzzer, ASan, UBSan) straight from
# the sources it tests, and runs it for a while.
#
#   tests/fuzz/run-fuzz.sh [SECONDS] [WORK_DIR] [FUZZER]
#
# FUZZER is config_reader (the default: the configuration reader, with the
# model, common and file sources; seeds in tests/fuzz/corpus) or rcx_program
# (the RCXI program loader of the link, and zumi-tower's brick running what it
# loads; seeds in tests/fuzz/corpus-rcx).
# SECONDS defaults to 60. WORK_DIR (default build/fuzz) keeps the binaries,
# the growing corpora (corpus/ for the configuration reader,
# corpus-<FUZZER>/ for the others) and any crash inputs; the seed corpora are
# only read. Exits non-zero when the fuzzer finds anything, and prints one
# closing line with the figures:
#   fuzz: <execs> execs in <seconds> s, <corpus> corpus inputs, no findings
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
seconds="${1:-60}"
work="${2:-$root/build/fuzz}"
fuzzer="${3:-config_reader}"
cxx="${FUZZ_CXX:-clang++}"
includes=()

if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "run-fuzz: $cxx not found (install clang and libclang-rt-14-dev: make deps)" >&2
  exit 1
fi

case "$fuzzer" in
  config_reader)
    corpus="$work/corpus"
    seeds="$here/corpus"
    log="$work/last-run.log"
    artifacts="$work/artifacts/"
    # The model with what it uses of the platform: reading and replacing files.
    sources=("$here/ConfigReaderFuzz.cpp" "$root"/src/model/*.cpp "$root"/src/common/*.cpp
      "$root"/src/platform/FileReadBuf.cpp "$root"/src/platform/AtomicFile.cpp)
    headers=("$root"/src/model/*.h "$root"/src/common/*.h "$root"/src/platform/*.h)
    ;;
  rcx_program)
    corpus="$work/corpus-$fuzzer"
    seeds="$here/corpus-rcx"
    log="$work/last-run-$fuzzer.log"
    artifacts="$work/artifacts/$fuzzer-"
    # The loader with the file reading it uses, the frames and packets, and
    # zumi-tower's brick, which runs what the loader reads.
    tower="$root/tools/zumi-tower"
    sources=("$here/RCXProgramFuzz.cpp" "$root"/src/link/RCX{ProgramFile,Frame,Packet}.cpp
      "$root/src/platform/FileReadBuf.cpp"
      "$tower"/{Brick,BrickLines,BrickState,ByteCode,Interpreter,InterpreterOps,InterpreterSources,ProgramDownload,FirmwareMemory,ReportLine,JsonLine}.cpp)
    headers=("$root"/src/link/*.h "$root"/src/platform/*.h "$tower"/*.h)
    includes=(-I "$tower")
    ;;
  *)
    echo "run-fuzz: unknown fuzzer '$fuzzer' (config_reader or rcx_program)" >&2
    exit 2
    ;;
esac
mkdir -p "$corpus" "$work/artifacts"
binary="$work/${fuzzer}_fuzz"

# Rebuild only when a source is newer than the binary.
rebuild=0
[[ -x "$binary" ]] || rebuild=1
if [[ $rebuild -eq 0 ]]; then
  for s in "${sources[@]}" "${headers[@]}"; do
    [[ "$s" -nt "$binary" ]] && { rebuild=1; break; }
  done
fi
if [[ $rebuild -eq 1 ]]; then
  echo "run-fuzz: building $binary"
  "$cxx" -std=c++17 -g -O1 -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Wall -Wextra -Wpedantic -I "$root/src" "${includes[@]}" \
    "${sources[@]}" -o "$binary.tmp"
  mv "$binary.tmp" "$binary"
fi

set +e
ASAN_OPTIONS="${FUZZ_ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1}" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  "$binary" "$corpus" "$seeds" \
  -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$artifacts" >"$log" 2>&1
status=$?
set -e

execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
inputs=$(find "$corpus" -type f | wc -l)
if [[ $status -ne 0 ]] || grep -q -E '^(==[0-9]+==ERROR|SUMMARY: |[a-z ]+ property failed)' "$log"; then
  tail -n 60 "$log" >&2
  echo "fuzz: FINDING after ${execs:-?} execs (exit $status); inputs in ${artifacts%/*}" >&2
  exit 1
fi
echo "fuzz: ${execs:-0} execs in $seconds s, $inputs corpus inputs, no findings"
