#!/usr/bin/env bash
# Installs the dependencies, then builds and runs every test: a -Werror build,
# an AddressSanitizer + UBSan build, and a ThreadSanitizer build of the
# threaded tests. Run as root on Debian 12.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh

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
    echo "== benchmark smoke run"
    build/check/benchmarks/router_benchmark --benchmark_min_time=0.01
fi

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
configure_and_build build/check-asan -DCMAKE_BUILD_TYPE=Debug -DTESSERA_SANITIZE=address -DTESSERA_BENCHMARKS=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_tests build/check-asan

echo "== ThreadSanitizer build (threaded tests)"
configure_and_build build/check-tsan -DCMAKE_BUILD_TYPE=Debug -DTESSERA_SANITIZE=thread -DTESSERA_BENCHMARKS=OFF
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan-suppressions.txt" \
    run_tests build/check-tsan -L threaded
