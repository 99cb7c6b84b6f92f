#!/usr/bin/env bash
# Runs an example host against the simulator on a free loopback port and
# checks what it printed.
#   run_example.sh SIMULATOR EXAMPLE EXPECTED_TEXT...
set -euo pipefail
sim=$1 example=$2
shift 2
work=$(mktemp -d)
source "$(dirname "$0")/../install/sim.sh"
trap cleanup EXIT

export DEVADO_LOG_DIR=$work DEVADO_HOME=$work
start_sim "$sim"
[ -n "$sim_port" ] || fail "the simulator did not start: $(cat "$work/sim.log")"
status=0
"$example" "$sim_port" </dev/null >"$work/out.txt" 2>&1 || status=$?
cat "$work/out.txt"
[ "$status" -eq 0 ] || fail "$(basename "$example") ended with status $status"
for text in "$@"; do
  grep -qF -- "$text" "$work/out.txt" || fail "no \"$text\" in its output"
done
echo "$(basename "$example"): passed"
