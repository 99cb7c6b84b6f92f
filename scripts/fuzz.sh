#!/usr/bin/env bash
# Runs the libFuzzer targets (tests/fuzz/*_fuzz.cpp), built with clang and
# AddressSanitizer + UndefinedBehaviorSanitizer in build-fuzz/.
#
#   scripts/fuzz.sh [SECONDS]   a campaign: every target fuzzes SECONDS (default
#                               600) from its checked-in seeds plus what earlier
#                               campaigns found (build-fuzz/corpus/TARGET)
#   scripts/fuzz.sh --ci        replays every checked-in corpus, then fuzzes
#                               each target for a fixed number of runs (5000,
#                               or DEVADO_FUZZ_CI_RUNS) from its seeds alone,
#                               with a fixed seed, so that CI does the same
#                               work on any machine
#
# Prints per target: executions, executions per second, coverage (libFuzzer's
# cov: edges and ft: features at the end), findings (crash, leak, time-out
# and out-of-memory inputs, kept in build-fuzz/findings/TARGET/) and peak
# memory. Targets run one after another at the lowest priority; each runs in
# a temporary folder of its own. The exit status is 1 when anything was found.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

ci=false
seconds=600
limit=()
if [ "${1:-}" = "--ci" ]; then
  ci=true
  limit=(-runs="${DEVADO_FUZZ_CI_RUNS:-5000}" -seed=1)
elif [ -n "${1:-}" ]; then
  seconds=$1
fi
((${#limit[@]})) || limit=(-max_total_time="$seconds")
rss_limit_mb=${DEVADO_FUZZ_RSS_MB:-1024}
build=build-fuzz

# DEVADO_FUZZ_TARGETS="a_fuzz b_fuzz" limits a run to those targets.
targets=()
for source in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
if [ -n "${DEVADO_FUZZ_TARGETS:-}" ]; then read -r -a targets <<<"$DEVADO_FUZZ_TARGETS"; fi

cmake --preset fuzz >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${targets[@]}"

# A small quarantine keeps the memory of a long run flat; a use after free
# is still found within the last 16 MB freed.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:quarantine_size_mb=16
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# The value of one of libFuzzer's final "stat::NAME: value" lines.
final_stat() { sed -n "s/^stat::$1: *//p" "$2" | tail -1; }
# The last "cov: N ft: M" of the run's status lines.
coverage() { grep -o 'cov: [0-9]* ft: [0-9]*' "$1" | tail -1; }

found_any=false
summary=()
for target in "${targets[@]}"; do
  binary=$root/$build/tests/$target
  seeds=$root/tests/fuzz/corpus/$target
  corpus=$root/$build/corpus/$target
  findings=$root/$build/findings/$target
  log=$root/$build/$target$($ci && echo .ci || true).log
  mkdir -p "$seeds" "$corpus" "$findings"
  work=$(mktemp -d)
  before=$(find "$findings" -type f | wc -l)
  status=0
  # A folder of its own to run in: nothing the target writes lands in the tree.
  if $ci; then
    (cd "$work" && nice -n 19 "$binary" -runs=0 -rss_limit_mb="$rss_limit_mb" "$seeds") \
      >"$log.replay" 2>&1 || status=$?
    if [ $status -ne 0 ]; then
      echo "== $target: replaying its corpus failed" >&2
      tail -40 "$log.replay" >&2
    fi
    corpus_args=("$work/corpus" "$seeds")
    mkdir -p "$work/corpus"
  else
    corpus_args=("$corpus" "$seeds")
  fi
  if [ $status -eq 0 ]; then
    (cd "$work" && nice -n 19 "$binary" "${limit[@]}" -rss_limit_mb="$rss_limit_mb" \
      -timeout=10 -dict="$root/tests/fuzz/devado.dict" -print_final_stats=1 \
      -artifact_prefix="$findings/" "${corpus_args[@]}") >"$log" 2>&1 || status=$?
  fi
  rm -rf "$work"
  runs=$(final_stat number_of_executed_units "$log" || true)
  speed=$(final_stat average_exec_per_sec "$log" || true)
  peak=$(final_stat peak_rss_mb "$log" || true)
  cov=$(coverage "$log" || true)
  new=$(($(find "$findings" -type f | wc -l) - before))
  if [ $status -ne 0 ] || [ $new -gt 0 ]; then
    found_any=true
    echo "== $target: finding (exit $status); see $log and $findings" >&2
    grep -m1 -B2 -A30 '==ERROR\|runtime error\|deadly signal\|check failed' "$log" >&2 ||
      tail -30 "$log" >&2
  fi
  summary+=("$(printf '%-18s %10s %8s %-22s %8s %8s' "$target" "${runs:-?}" "${speed:-?}" \
    "${cov:-?}" "$new" "${peak:-?}")")
done

printf '%-18s %10s %8s %-22s %8s %8s\n' target executions exec/s coverage findings peak_MB
printf '%s\n' "${summary[@]}"
if $found_any; then exit 1; fi
