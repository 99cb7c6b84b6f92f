#!/usr/bin/env bash
# Builds everything and runs every benchmark program of bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${JOBS:-$(nproc)}"
for b in build/bench/*_bench; do
  "$b" "$@"
done
