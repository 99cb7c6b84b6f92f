#!/bin/bash
# Runs the Win32 benchmark under Wine against a Linux simulator on loopback
# (protocol "020118", a 50 ms pause before each answer): the DLL beside a
# plain Windows Sockets baseline, in the same run.
# Usage: win32_bench.sh HOST_DIR DEVADO_SIM [AT_ONCE [REPETITIONS]]
#   HOST_DIR: the folder of win32_bench.exe and DevAdo32.dll (in a Windows
#   build, tests/win32).
set -euo pipefail
host_dir=$1 sim=$2 at_once=${3:-1000} repetitions=${4:-3}

export WINEPREFIX=${WINEPREFIX:-$host_dir/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winedbg.exe=d}
mkdir -p "$WINEPREFIX"

work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  wineserver -k >/dev/null 2>&1 </dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Both ends of every connection in this machine's limits.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
"$sim" --port 0 --quiet --ignore-stdin --version 020118 --gap-ms 50 </dev/null >"$work/sim.out" 2>"$work/sim.log" &
sim_pid=$!
deadline=$((SECONDS + 20))
line=""
until [[ $line == "listening on 127.0.0.1:"* ]]; do
  ((SECONDS < deadline)) || { echo "simulator did not start: $(cat "$work/sim.log")"; exit 1; }
  sleep 0.05
  line=$(head -n 1 "$work/sim.out")
done

# The Wine server first, with its output away from ours.
wineserver -p >/dev/null 2>&1 </dev/null || true
wine wineboot >/dev/null 2>&1 </dev/null
cd "$host_dir"
wine ./win32_bench.exe "${line##*:}" "$at_once" "$repetitions"
