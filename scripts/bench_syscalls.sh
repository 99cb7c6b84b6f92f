#!/usr/bin/env bash
# System calls per transaction at 1,000 at once, for the library and for the
# plain-socket baseline, against the plain server and the one that writes
# "ACK" and the answer together: concurrency_bench under strace, every
# thread of the benchmark counted, the simulator's process left out.
#   scripts/bench_syscalls.sh [BUILD]   (BUILD: a Release build folder with
#                                        the benchmarks; build-release/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
bench=$build/bench/concurrency_bench
[[ -x $bench ]] || { echo "no $bench: build the benchmarks first" >&2; exit 1; }
command -v strace >/dev/null || { echo "strace is needed" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
transactions=9000 # 3 runs of 3 x 1,000 at once

printf '%-8s %-10s %10s %s\n' driver server calls/tx "most frequent calls per transaction"
for driver in Library Plain; do
  for server in 0 1; do
    dir=$out/$driver-$server
    mkdir -p "$dir"
    strace -f -ff -qq -o "$dir/t" -- "$bench" \
      --benchmark_filter="BM_AtOnce<${driver}Driver>/at_once:1000/server:$server/" >/dev/null 2>&1
    # The simulator: the process that runs its execve, and the threads it
    # starts (clone's results in its file).
    sim=$(grep -l 'execve("[^"]*devado-sim' "$dir"/t.* || true)
    skip=" "
    for f in $sim; do
      skip+="${f##*.} $(sed -nE 's/^clone3?\(.*\) = ([0-9]+)$/\1/p' "$f" | tr '\n' ' ')"
    done
    files=()
    for f in "$dir"/t.*; do
      [[ $skip == *" ${f##*.} "* ]] || files+=("$f")
    done
    total=$(cat "${files[@]}" | grep -cE '^[a-z_0-9]+\(')
    top=$(cat "${files[@]}" | sed -nE 's/^([a-z_0-9]+)\(.*/\1/p' | sort | uniq -c | sort -rn |
      head -8 | awk -v n=$transactions '{printf "%s %.1f, ", $2, $1 / n}')
    name=$([[ $server == 0 ]] && echo plain || echo ack+answer)
    printf '%-8s %-10s %10.1f %s\n' "$driver" "$name" "$(echo "$total / $transactions" | bc -l)" \
      "${top%, }"
  done
done
