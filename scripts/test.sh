#!/usr/bin/env bash
# Installs what is needed, builds and runs every test.
#   scripts/test.sh                      the normal build, all tests
#   scripts/test.sh --sanitize address   address and undefined-behaviour build
#   scripts/test.sh --sanitize thread    thread-sanitizer build, threaded tests
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=""
if [ "${1:-}" = "--sanitize" ]; then
    sanitize="$2"
fi

bash scripts/install-deps.sh
bash scripts/build.sh ${sanitize:+--sanitize "$sanitize"}
dir="build${sanitize:+-$sanitize}"

labels=()
if [ "$sanitize" = "thread" ]; then
    # The thread sanitizer is for the tests that run threads.
    labels=(-L threads)
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
fi
if [ "$sanitize" = "address" ]; then
    export ASAN_OPTIONS="detect_leaks=1 abort_on_error=1 ${ASAN_OPTIONS:-}"
    export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
    # What fontconfig keeps for the life of a process that draws text is
    # not a leak of ours: the programs the tests run (trelk snapshot, edit)
    # need the same exception as the tests that draw in their own process.
    export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp ${LSAN_OPTIONS:-}"
fi
# Tests labelled "bench" write gigabytes: run them by hand (ctest -L bench).
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" -LE bench "${labels[@]}"
