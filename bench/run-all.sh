#!/usr/bin/env bash
# Runs every bench program of a build folder and prints, at the end, the
# table of figures against their goals. Usage: bench/run-all.sh BUILD_DIR [ARGS...]
# (ARGS go to every program, e.g. --quick for a short smoke run).
set -uo pipefail
build=${1:?usage: bench/run-all.sh BUILD_DIR [ARGS...]}
shift
export QT_QPA_PLATFORM=offscreen
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
echo "zumi benchmarks: $(git -C "$(dirname "$0")/.." rev-parse --short HEAD 2>/dev/null) on $(uname -srm)"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
for b in "$build"/bench/bench_*; do
  [[ -x "$b" && -f "$b" ]] || continue
  echo
  echo "== $(basename "$b") $*"
  if [[ $(basename "$b") == bench_poll_send ]]; then
    # A Google Benchmark program: it takes its own options only.
    "$b" || status=1
  else
    "$b" "$@" 2> >(grep -v -e 'XDG_RUNTIME_DIR' -e 'propagateSizeHints' >&2) | tee -a "$summary" || status=1
  fi
  if [[ $(basename "$b") == bench_idle ]]; then
    # Idle once more with the keyboard alone: nothing should wake then.
    echo
    echo "== bench_idle --pads=0 $*"
    "$b" --pads=0 "$@" 2> >(grep -v -e 'XDG_RUNTIME_DIR' -e 'propagateSizeHints' >&2) | tee -a "$summary" || status=1
  fi
done
echo
echo "| Figure | Value | Goal | |"
echo "|---|---|---|---|"
grep '^| ' "$summary"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
