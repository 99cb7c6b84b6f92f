#!/usr/bin/env bash
# The main job: builds the library and runs the benchmarks of the data
# protection layer (cipher, CRC-16, seal).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
for b in build/bench/*_bench; do
  "$b" --benchmark_min_time=0.05
done
