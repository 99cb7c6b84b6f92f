#!/usr/bin/env bash
# The main job: builds everything, sends a sample transaction through the
# library to the transaction-server simulator on loopback, and shows the
# answer and the deciphered log lines of the exchange.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

echo
echo "== a sample transaction through the simulator"
work=$(mktemp -d)
# The library's log folder and home folder: nothing outside this folder.
export DEVADO_LOG_DIR="$work" DEVADO_HOME="$work"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The simulator's standard input is a pipe of this script: it ends when the
# pipe closes, at the latest when the script ends.
coproc SIM { exec build/tools/devado-sim/devado-sim --version 020118 --idle-exit 60 --verbose \
  2>"$work/sim.log"; }
sim_pid=$SIM_PID
read -r -t 30 listening <&"${SIM[0]}"
port=${listening##*:}
echo "simulator: $listening"

status=0
build/tools/devado send --port "$port" --logon1 clerk --logon2 secret \
  --type a40 --ident 00004711 --n1 12 --n2 34 --n3 1 --extra SAMPLE \
  --data "payment 12.50 EUR" || status=$?

echo
echo "-- the library's log of the exchange (devado log)"
build/tools/devado log "$work"/VekLogs/*.log

eval "exec ${SIM[1]}>&-"
wait "$sim_pid" || true
sim_pid=""
echo
echo "-- what the simulator received and sent"
cat "$work/sim.log"
exit "$status"
