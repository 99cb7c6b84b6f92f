#!/usr/bin/env bash
# Builds the benchmarks in Release (build-release/) and runs every benchmark
# program of bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-$(nproc)}"
for b in build-release/bench/*_bench; do
  "$b" "$@"
done
