#!/usr/bin/env bash
# The main job: builds the library, the devado tool and the simulator (no
# tests, no benchmarks), sends a sample transaction through the library to
# the transaction-server simulator on loopback, and shows the answer and
# the deciphered log lines of the exchange. Everything it writes outside the
# build folder stays in one temporary folder, named at the start.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${DEVADO_MAIN_BUILD:-build-main}

step="installing the packages the build needs (scripts/setup.sh)"
work=""
sim_pid=""
finish() {
  local status=$?
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi
  if [ "$status" -ne 0 ]; then
    echo >&2
    echo "main.sh: FAILED while $step (status $status)" >&2
    if [ -n "$work" ]; then echo "main.sh: the files of this run are in $work" >&2; fi
  fi
}
trap finish EXIT

scripts/setup.sh

step="configuring the build in $build"
cmake --preset main -B "$build" >/dev/null
step="building the library, devado and devado-sim"
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target DevAdo32 devado devado-sim

work=$(mktemp -d "${TMPDIR:-/tmp}/devado-main.XXXXXX")
echo
echo "== a sample transaction through the simulator"
echo "files of this run (log folder, simulator's log): $work"
# The library's log folder and home folder: nothing outside this folder.
export DEVADO_LOG_DIR="$work" DEVADO_HOME="$work"

sim_log_shown() {
  echo "-- the simulator's log ($work/sim.log)" >&2
  cat "$work/sim.log" >&2
}

step="starting the simulator"
# The simulator's standard input is a pipe of this script: it ends when the
# pipe closes, at the latest when the script ends.
coproc SIM { exec "$build"/tools/devado-sim/devado-sim --protocol-version 020118 --idle-exit 60 \
  --verbose 2>"$work/sim.log"; }
sim_pid=$SIM_PID
if ! read -r -t 30 listening <&"${SIM[0]}"; then
  echo "main.sh: the simulator did not say where it listens" >&2
  sim_log_shown
  exit 1
fi
port=${listening##*:}
echo "simulator: $listening"

step="sending the transaction (devado send)"
status=0
"$build"/tools/devado send --port "$port" --logon1 clerk --logon2 secret \
  --type a40 --ident 00004711 --n1 12 --n2 34 --n3 1 --extra SAMPLE \
  --data "payment 12.50 EUR" || status=$?
if ! kill -0 "$sim_pid" 2>/dev/null; then
  echo "main.sh: the simulator ended during the exchange" >&2
  sim_log_shown
  sim_pid=""
  exit 1
fi

step="reading the library's log (devado log)"
echo
echo "-- the library's log of the exchange (devado log)"
"$build"/tools/devado log "$work"/VekLogs/*.log

step="stopping the simulator"
eval "exec ${SIM[1]}>&-"
wait "$sim_pid" || true
sim_pid=""
echo
echo "-- what the simulator received and sent"
cat "$work/sim.log"
if [ "$status" -ne 0 ]; then
  step="sending the transaction (devado send gave status $status)"
  exit "$status"
fi
echo
echo "done; the files of this run stay in $work"
