# Sourced by the install and package tests: starts the simulator given as $1
# (with the options that follow it) on a free loopback port, sets sim_port,
# and stops it when the test ends. Its standard input is a pipe of the
# test's, so it ends with the test.
start_sim() {
  coproc SIM { exec "$1" --protocol-version 020118 --idle-exit 300 "${@:2}" 2>"$work/sim.log"; }
  sim_pid=$SIM_PID
  local listening
  read -r -t 120 listening <&"${SIM[0]}"
  sim_port=${listening##*:}
}

# Runs when the test ends, passed or not.
cleanup() {
  if [ -n "${sim_pid:-}" ]; then kill "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
