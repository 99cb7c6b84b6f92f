#!/bin/bash
# Runs the torture test of the Windows backend under Wine, with one Linux
# simulator per protocol form on loopback for its exchanges.
# Usage: torture.sh TORTURE_EXE DEVADO_SIM
set -euo pipefail
exe=$1 sim=$2

export WINEPREFIX=${WINEPREFIX:-$(dirname "$exe")/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winedbg.exe=d}

work=$(mktemp -d)
sim_pids=()
cleanup() {
  exec 9>&-
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The simulators end when this script's end of the pipe closes.
mkfifo "$work/sims.in"
exec 9<>"$work/sims.in"
for version in 020100 020117 020118; do
  "$sim" --port 0 --watch-stdin --version "$version" <"$work/sims.in" >"$work/$version.out" \
    2>"$work/$version.log" 9>&- &
  sim_pids+=($!)
  line="" deadline=$((SECONDS + 20))
  until [[ $line == "listening on 127.0.0.1:"* ]]; do
    if ((SECONDS >= deadline)); then
      echo "FAILED: simulator $version did not start: $(cat "$work/$version.log")"
      exit 1
    fi
    sleep 0.05
    line=$(head -n 1 "$work/$version.out")
  done
  export "DEVADO_TORTURE_PORT_$version=${line##*:}"
done

cd "$(dirname "$exe")"
timeout 1100 wine "$exe" </dev/null 9>&-
