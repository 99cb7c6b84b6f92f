#!/usr/bin/env bash
# Builds everything and runs every test: a plain build and the house style
# (clang-format, clang-tidy), then the same tests
# built with AddressSanitizer and UndefinedBehaviorSanitizer (and the torture
# test), then with ThreadSanitizer, then the fuzzers, then the Windows DLL.
# Each build is a preset of CMakePresets.json, with warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=${JOBS:-$(nproc)}
# A build and its tests, by the preset of CMakePresets.json.
run_suite() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
}

echo "== plain build"
run_suite plain

echo "== format and lint"
JOBS=$jobs scripts/lint.sh

echo "== address and undefined-behaviour sanitizers"
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# With the fault-injection seam: the torture test runs here.
run_suite asan

echo "== thread sanitizer"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
run_suite tsan

echo "== fuzzers (clang): every corpus replayed, then a short run of each target"
scripts/fuzz.sh --ci

echo "== Windows DLL under Wine"
scripts/test_windows.sh build
