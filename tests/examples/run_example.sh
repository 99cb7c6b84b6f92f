#!/usr/bin/env bash
# Runs an example host against the simulator on a free loopback port and
# checks what it printed.
#   run_example.sh SIMULATOR EXAMPLE EXPECTED_TEXT...
# For the error paths, from the environment: EXAMPLE_SIM_OPTIONS (options of
# the simulator, split at spaces), EXAMPLE_PORT (a port in place of the
# simulator's), EXAMPLE_INPUT (a line on the example's standard input) and
# EXAMPLE_STATUS (the exit status expected, default 0).
set -euo pipefail
sim=$1 example=$2
shift 2
work=$(mktemp -d)
source "$(dirname "$0")/../install/sim.sh"
trap cleanup EXIT

export DEVADO_LOG_DIR=$work DEVADO_HOME=$work
read -r -a sim_options <<<"${EXAMPLE_SIM_OPTIONS:-}"
start_sim "$sim" "${sim_options[@]}"
[ -n "$sim_port" ] || fail "the simulator did not start: $(cat "$work/sim.log")"
status=0
if [ -n "${EXAMPLE_INPUT:-}" ]; then
  # The line comes once the session is under way.
  (sleep 1; echo "$EXAMPLE_INPUT") | "$example" "${EXAMPLE_PORT:-$sim_port}" >"$work/out.txt" 2>&1 ||
    status=$?
else
  "$example" "${EXAMPLE_PORT:-$sim_port}" </dev/null >"$work/out.txt" 2>&1 || status=$?
fi
cat "$work/out.txt"
[ "$status" -eq "${EXAMPLE_STATUS:-0}" ] ||
  fail "$(basename "$example") ended with status $status, not ${EXAMPLE_STATUS:-0}"
for text in "$@"; do
  grep -qF -- "$text" "$work/out.txt" || fail "no \"$text\" in its output"
done
echo "$(basename "$example"): passed"
