#!/usr/bin/env bash
# Installs the dependencies, checks the format, then builds and runs every
# test: a -Werror build, an AddressSanitizer + UBSan build, a ThreadSanitizer
# build of the threaded tests, and a short run of every libFuzzer harness.
# Run as root on Debian 12.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh

echo "== format (clang-format-14, .clang-format)"
git ls-files -z '*.c' '*.h' '*.cpp' '*.hpp' | xargs -0 clang-format-14 --dry-run --Werror

# TESSERA_JOBS caps the parallelism on a shared machine.
jobs="${TESSERA_JOBS:-$(nproc)}"

configure_and_build() {
    local dir="$1"; shift
    cmake -S . -B "$dir" -G Ninja -DTESSERA_WERROR=ON "$@"
    cmake --build "$dir" -j "$jobs"
}

run_tests() {
    local dir="$1"; shift
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" "$@"
}

echo "== plain build (-Werror)"
configure_and_build build/check -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_tests build/check

if [ -x build/check/benchmarks/router_benchmark ]; then
    echo "== benchmark smoke runs"
    build/check/benchmarks/router_benchmark --benchmark_min_time=0.01
    build/check/benchmarks/service_benchmark --round-trip-repetitions 1 --round-trips 200 \
        --repetitions 1 --idle-seconds 1 --request-interval 0.5
fi

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
configure_and_build build/check-asan -DCMAKE_BUILD_TYPE=Debug -DTESSERA_SANITIZE=address -DTESSERA_BENCHMARKS=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_tests build/check-asan

echo "== ThreadSanitizer build (threaded tests)"
configure_and_build build/check-tsan -DCMAKE_BUILD_TYPE=Debug -DTESSERA_SANITIZE=thread -DTESSERA_BENCHMARKS=OFF
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan-suppressions.txt" \
    run_tests build/check-tsan -L threaded

echo "== libFuzzer harnesses (clang, ASan + UBSan), a short run of each"
CC=clang-14 CXX=clang++-14 configure_and_build build/check-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTESSERA_FUZZ=ON -DTESSERA_TESTS=OFF -DTESSERA_BENCHMARKS=OFF
# TESSERA_FUZZ_SECONDS sets each harness's run; new inputs go to a corpus in
# the build tree, the seeds under tests/fuzz/corpus stay as they are.
for harness in build/check-fuzz/tests/fuzz/*_fuzzer; do
    name="$(basename "$harness" _fuzzer)"
    corpus="build/check-fuzz/corpus/$name"
    mkdir -p "$corpus"
    options=(-max_total_time="${TESSERA_FUZZ_SECONDS:-30}" -timeout=10 -print_final_stats=1
             -artifact_prefix="build/check-fuzz/$name-")
    if [ -f "tests/fuzz/$name.dict" ]; then
        options+=(-dict="tests/fuzz/$name.dict")
    fi
    echo "-- $name"
    log="build/check-fuzz/$name.log"
    if ! "$harness" "${options[@]}" "$corpus" "tests/fuzz/corpus/$name" > "$log" 2>&1; then
        cat "$log"
        exit 1
    fi
    grep -E '^(Done|stat::number_of_executed_units)' "$log"
done
