#!/usr/bin/env bash
# Builds everything and runs every test: a plain build, then the same tests
# built with AddressSanitizer and UndefinedBehaviorSanitizer, then with
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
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
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DDEVADO_SANITIZE=address,undefined -DDEVADO_BENCH=OFF

echo "== thread sanitizer"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
run_suite build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEVADO_SANITIZE=thread -DDEVADO_BENCH=OFF

echo "== protocol fuzzer (clang, a fixed number of runs)"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDEVADO_FUZZ=ON -DDEVADO_SANITIZE=address,undefined -DDEVADO_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target protocol_fuzz
# The seeds are copied to a folder of this run's own: libFuzzer adds the
# inputs it finds to the folder it is given.
corpus=$(mktemp -d)
cp tests/fuzz/corpus/protocol/* "$corpus"
build-fuzz/tests/protocol_fuzz -runs=20000 -seed=1 -max_len=2048 "$corpus"
rm -rf "$corpus"

echo "== Windows DLL under Wine"
scripts/test_windows.sh build
