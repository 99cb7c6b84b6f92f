#!/usr/bin/env bash
# Builds everything and runs every test: a plain build, then the same tests
# built with AddressSanitizer and UndefinedBehaviorSanitizer (and the torture
# test), then with ThreadSanitizer, then the fuzzers, then the Windows DLL.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=${JOBS:-$(nproc)}
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== plain build"
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== address and undefined-behaviour sanitizers"
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# With the fault-injection seam: the torture test runs here.
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DDEVADO_SANITIZE=address,undefined -DDEVADO_BENCH=OFF \
  -DDEVADO_FAULT_INJECTION=ON

echo "== thread sanitizer"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
run_suite build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEVADO_SANITIZE=thread -DDEVADO_BENCH=OFF

echo "== fuzzers (clang): every corpus replayed, then a short run of each target"
scripts/fuzz.sh --ci

echo "== Windows DLL under Wine"
scripts/test_windows.sh build
