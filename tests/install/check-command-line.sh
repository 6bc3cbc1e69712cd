#!/usr/bin/env bash
# The command line as a user meets it: --help, --version, a wrong option, a --map without its file and
# a download to a slot that does not exist.
set -uo pipefail
zumi=$1
fail=0

out=$("$zumi" --version 2>&1); rc=$?
[[ $rc -eq 0 && "$out" == *"$ZUMI_VERSION_TEXT"* ]] || { echo "--version: rc=$rc out=$out"; fail=1; }

out=$("$zumi" --help 2>&1); rc=$?
[[ $rc -eq 0 && "$out" == *"--port"* && "$out" == *"--map DEVICE=FILE"* && "$out" == *"--version"* ]] ||
  { echo "--help: rc=$rc out=$out"; fail=1; }

out=$("$zumi" --help 2>&1); rc=$?
[[ $rc -eq 0 && "$out" == *"--download FILE [--slot N] [--run]"* && "$out" == *"--firmware FILE"* ]] ||
  { echo "--help without the downloads: rc=$rc out=$out"; fail=1; }

out=$("$zumi" --download drive.rcx --slot 6 2>&1); rc=$?
[[ $rc -eq 2 && "$out" == *"1 to 5"* ]] || { echo "--slot 6: rc=$rc out=$out"; fail=1; }

out=$("$zumi" --map Keyboard 2>&1); rc=$?
[[ $rc -eq 2 && "$out" == *"DEVICE=FILE"* ]] || { echo "--map without FILE: rc=$rc out=$out"; fail=1; }

out=$("$zumi" --no-such-option 2>&1); rc=$?
[[ $rc -eq 2 && "$out" == *"--port"* ]] || { echo "unknown option: rc=$rc out=$out"; fail=1; }

exit $fail
