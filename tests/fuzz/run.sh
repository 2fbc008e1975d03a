#!/usr/bin/env bash
# Builds every fuzz target with clang (libFuzzer, address and undefined-
# behaviour sanitizers) and runs each for the given number of seconds,
# seeded from its corpus in tests/fuzz/corpus/<name>/. New inputs that the
# fuzzer finds go to the build folder, not into the corpus; a crash stops
# the script with a non-zero exit and leaves the input that caused it
# beside them (copy it into the corpus once it is fixed).
#   tests/fuzz/run.sh [SECONDS] [TARGET...]     default: 60 s, every target
# JOBS limits the parallel build jobs (default: the build tool's own choice,
# for a machine that runs nothing else).
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(message song midi preset probe_answer fxp)

jobs=()
if [ -n "${JOBS:-}" ]; then
    case "$JOBS" in
    *[!0-9]* | 0) echo "fuzz: JOBS must be a positive number, not '$JOBS'" >&2; exit 2 ;;
    esac
    jobs=(-j "$JOBS")
fi

dir="${TRELK_FUZZ_BUILD:-build-fuzz}"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$dir/CMakeCache.txt" ]; then
    # Coverage instrumentation for all code, so that libFuzzer sees inside
    # the libraries the targets call, not only the targets themselves.
    cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DTRELK_SANITIZE=address -DTRELK_BUILD_BENCH=OFF \
        -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
        >/dev/null
fi
cmake --build "$dir" "${jobs[@]}" --target "${targets[@]/%/_fuzz}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
for name in "${targets[@]}"; do
    work="$dir/fuzz-work/$name"
    mkdir -p "$work/corpus"
    echo "fuzz: $name for $seconds s"
    "$dir/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$work/" "$work/corpus" "tests/fuzz/corpus/$name" \
        2> "$work/log.txt" || {
            tail -n 40 "$work/log.txt"
            echo "fuzz: $name failed; the input is in $work/" >&2
            exit 1
        }
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$work/log.txt" || true
done
echo "fuzz: every target ran $seconds s without a failure"
