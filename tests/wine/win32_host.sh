#!/bin/bash
# Runs a case of the Win32 test host under Wine against Linux simulators on
# loopback, then checks what the DLL left behind with the Linux devado tool.
# Usage: win32_host.sh CASE HOST_DIR DEVADO DEVADO_SIM
#   CASE: exchange, passes10, forwarding, lifecycle, process-exit, c-host,
#   example (the Win32 host of examples/), cycles, unload-races, exit-race,
#   startup-failure (the lifetime host's modes), pump, settings (a till's
#   habits), loader-lock-dll, loader-lock-tls, exit-detach,
#   startup-timeout (calls where the loader holds its lock) or tls (the TLS
#   host against simulators speaking TLS).
set -euo pipefail
case_name=$1 host_dir=$2 devado=$3 sim=$4

export WINEPREFIX=${WINEPREFIX:-$host_dir/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winedbg.exe=d}
# Protocol seconds of 50 ms: timeouts and reconnections end quickly.
export DEVADO_TICK_MS=50
# Generous bounds for a slow, busy machine; ctest's timeout is above them.
# A run of the loops that must never hang has a bound of its own.
readonly wine_timeout=240 start_timeout_s=20 run_timeout=60 habit_runs=20

work=$(mktemp -d)
sim_pids=()
windows_ini=$WINEPREFIX/drive_c/windows/Devado.ini
cleanup() {
  exec 9>&-
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -f "$windows_ini"
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  exit 1
}

# The simulators end when this script's end of the pipe closes.
mkfifo "$work/sims.in"
exec 9<>"$work/sims.in"

# start_sim NAME OPTIONS...: a simulator on a free port, told to the host as
# DEVADO_SIM_NAME.
start_sim() {
  local name=$1 line="" deadline=$((SECONDS + start_timeout_s))
  shift
  "$sim" --port 0 --watch-stdin "$@" <"$work/sims.in" >"$work/$name.out" 2>"$work/$name.log" 9>&- &
  sim_pids+=($!)
  until [[ $line == "listening on 127.0.0.1:"* ]]; do
    ((SECONDS < deadline)) || fail "simulator $name did not start: $(cat "$work/$name.log")"
    sleep 0.05
    line=$(head -n 1 "$work/$name.out")
  done
  export "DEVADO_SIM_$name=${line##*:}"
}

# check_sims: ends the simulators and fails on any protocol error one of them
# counted (a read that was not one client frame).
check_sims() {
  local pid log
  exec 9>&-
  for pid in "${sim_pids[@]}"; do wait "$pid" || true; done
  sim_pids=()
  for log in "$work"/*.log; do
    grep -q ', 0 protocol errors; ending' "$log" ||
      fail "simulator $(basename "$log" .log): $(grep -h -e 'protocol error' -e 'ending' "$log")"
  done
}

# run_host PROGRAM ARGS...: a program of the host folder under Wine.
run_host() {
  local program=$1
  shift
  (cd "$host_dir" && timeout "$wine_timeout" wine "$program" "$@" </dev/null 9>&-)
}

# run_within SECONDS PROGRAM ARGS...: as run_host, with a bound of its own.
run_within() {
  local seconds=$1 program=$2
  shift 2
  (cd "$host_dir" && timeout "$seconds" wine "$program" "$@" </dev/null 9>&-)
}

# early_calls PLACE: the process's first calls, made where the loader holds
# its lock, 20 runs of each kind; every refusal logged, and said to the
# debugger.
early_calls() {
  local place=$1 calls refused status
  for calls in calls session; do
    # Refused per run: the sends, or every call that takes a handle or needs
    # the forwarding library.
    case $calls in calls) refused=9 ;; session) refused=3 ;; esac
    rm -rf "$host_dir/VekLogs"
    for ((run = 0; run < habit_runs; ++run)); do
      status=0
      DEVADO_TEST_EARLY_PLACE=$place DEVADO_TEST_EARLY_CALLS=$calls WINEDEBUG=-all,+debugstr \
        run_within "$run_timeout" win32_loader_host.exe early >"$work/early.txt" 2>"$work/trace.txt" ||
        status=$?
      [[ $status -eq 0 ]] || fail "$place, $calls, run $run: status $status: $(cat "$work/early.txt")"
      grep -q 'OutputDebugStringA "DevAdo32: [A-Za-z]* refused: called under the loader lock' \
        "$work/trace.txt" || fail "$place, $calls, run $run: nothing said to the debugger"
    done
    echo "$place, $calls: $(head -n 1 "$work/early.txt")"
    logged=$(log_lines --source DEVADO | grep -c 'refused: called under the loader lock' || true)
    [[ $logged -eq $((refused * habit_runs)) ]] ||
      fail "$place, $calls: $logged refusals logged, not $((refused * habit_runs))"
  done
}

# run_lifetime ARGS...: the lifetime host, told its Linux process number so
# that it can read its own /proc figures (wine execs, keeping the number).
run_lifetime() {
  (cd "$host_dir" && timeout "$wine_timeout" sh -c \
    'export DEVADO_UNIX_PID=$$; exec wine win32_lifetime_host.exe "$@"' lifetime "$@" </dev/null 9>&-)
}

# The DLL's records in the host's log folder, as the Linux tool reads them.
log_lines() { "$devado" log "$@" "$host_dir"/VekLogs/*.log; }

if [[ ! -f $WINEPREFIX/system.reg ]]; then
  wineboot >/dev/null 2>&1 </dev/null 9>&- || true
fi
# Detached from this script's output, so that nothing waits for it to end.
wineserver -p >/dev/null 2>&1 </dev/null 9>&- || true
rm -rf "$host_dir/VekLogs" "$windows_ini"
export DEVADO_MESSAGE_BOX_LOG="Z:$work/boxes.txt"

case $case_name in
  exchange)
    start_sim OLD
    start_sim V020117 --version 020117
    start_sim V020118 --version 020118
    paced=(--version 020118 --gap-ms 100)
    start_sim SILENT "${paced[@]}" --fault silent:ready
    start_sim NOREADY "${paced[@]}" --fault no-ready
    start_sim CLOSE "${paced[@]}" --fault close:answer
    start_sim NAK "${paced[@]}" --fault nak:trans:4
    start_sim ERROR "${paced[@]}" --fault error
    start_sim LOGONERROR "${paced[@]}" --fault error:logon
    start_sim ENQ "${paced[@]}" --fault enq:trans
    start_sim SHORT "${paced[@]}" --fault short-answer
    start_sim LONG "${paced[@]}" --fault long-answer
    start_sim DAMAGE "${paced[@]}" --fault damage
    start_sim BADSEAL "${paced[@]}" --fault bad-seal
    start_sim SPLIT "${paced[@]}" --fault split
    start_sim TWOFRAMES "${paced[@]}" --fault two-frames
    start_sim NOISE "${paced[@]}" --fault noise-joined:answer:60
    start_sim RESETAFTER "${paced[@]}" --fault reset-after:answer
    start_sim REPEATACK "${paced[@]}" --fault repeat-ack:logon
    run_host win32_host.exe \
      --gtest_filter='*Exchange.*:Records.*:LocalAnswer.*:HostLog.*:Version.*:Causes.*'
    check_sims
    # The noise before the answer was dropped without asking for anything again.
    ! grep -q 'NAK" (' "$work/NOISE.log" || fail "noise answered: $(cat "$work/NOISE.log")"
    # The host's record, deciphered by the Linux tool; every answer logged.
    log_lines --source WINHOST | grep -qF 'host record \x01 from Win32' ||
      fail "WriteToLog's record not read back: $(log_lines)"
    [[ $(log_lines --source VEKSRV | wc -l) -gt 0 ]] || fail "no received frames logged"
    ;;
  passes10)
    start_sim PASSES10 --version 020118 --passes 10
    "$devado" ini set "$windows_ini" Install InstalledBy 1
    run_host win32_host.exe --gtest_filter='Config.*'
    check_sims
    ;;
  forwarding)
    for variant in full noabort nomodify; do
      case $variant in
        full) filter=Forwarding.FullLibraryTakesEveryCall ;;
        noabort) filter=Forwarding.LibraryWithoutAbortSessionIsRefused ;;
        nomodify) filter=Forwarding.LibraryWithoutModifyTransForwardsTheRest ;;
      esac
      rm -f "$work/boxes.txt"
      DEVADO_MORINT_DIR="Z:$host_dir/morint/$variant" run_host win32_host.exe --gtest_filter=$filter
      boxes=$(cat "$work/boxes.txt" 2>/dev/null || true)
      if [[ $variant == noabort ]]; then
        [[ $boxes == "|Some bad pointers" ]] || fail "message boxes: '$boxes'"
      else
        [[ -z $boxes ]] || fail "unexpected message boxes: '$boxes'"
      fi
    done
    ;;
  lifecycle)
    start_sim SLOW --version 020118 --answer-delay-ms 600000
    start_sim V020118 --version 020118
    run_host win32_host.exe --gtest_filter='Lifecycle.*'
    check_sims
    starts=$(log_lines --source DEVADO | grep -c ' Start$' || true)
    exits=$(log_lines --source DEVADO | grep -c ' Exit$' || true)
    echo "logged: $starts Start, $exits Exit"
    # Pinned at its first load, the library starts once in the process and
    # logs "Exit" when the process ends.
    [[ $starts -eq 1 && $exits -eq 1 ]] || fail "$starts Start, $exits Exit"
    ;;
  process-exit)
    start_sim SLOW --version 020118 --answer-delay-ms 600000
    run_host win32_host.exe --exit-with-sessions || fail "exit with sessions open: status $?"
    check_sims
    ;;
  c-host)
    run_host win32_c_host_mingw.exe
    run_host win32_c_host_msvc.exe
    [[ $(log_lines --source CHOST | wc -l) -eq 2 ]] || fail "C hosts' records: $(log_lines)"
    ;;
  example)
    start_sim EXAMPLE --protocol-version 020118
    status=0
    run_host win32_example.exe "$DEVADO_SIM_EXAMPLE" >"$work/example.txt" 2>&1 || status=$?
    cat "$work/example.txt"
    [[ $status -eq 0 ]] || fail "the Win32 example ended with status $status"
    grep -qF 'answer: 50 bytes "A4000004711003400120001ANSWER OK:RUE 05.21 tnemyap"' \
      "$work/example.txt" || fail "the Win32 example's answer"
    ;;
  cycles)
    start_sim V020118 --version 020118
    run_lifetime cycles 1000 || fail "load, transaction, unload cycles"
    run_lifetime bare-cycles 300 || fail "load and unload cycles without a call"
    check_sims
    ;;
  unload-races)
    start_sim SLOW --version 020118 --answer-delay-ms 600000
    for ((run = 0; run < 50; ++run)); do
      run_lifetime race-first || fail "run $run: unload racing the first call"
    done
    echo "50 unloads racing the first call"
    run_lifetime race-call 50 || fail "unload racing a call in progress"
    check_sims
    ;;
  exit-race)
    # A process that Linux ends with a signal faulted inside Wine itself, as
    # a host without the library does now and then: such a run is tried
    # again (and counted). Any other status is a failure: 0 is a clean exit,
    # a Windows exception ends the process with its code.
    # The calling thread sends to a server and has requests answered locally;
    # the process ends after its first call, its fifth or its thirtieth. Not
    # while the thread starts: that faults inside Wine with any DLL loaded,
    # one whose entry does nothing included (about one run in six).
    start_sim V020118 --version 020118
    runs=50 retries=0 max_retries=5 waits=(1 5 30)
    for ((run = 0; run < runs; ++run)); do
      status=0
      run_lifetime exit-race "${waits[run % 3]}" || status=$?
      if ((status > 128 && status != 124 && retries < max_retries)); then
        echo "run $run: Wine fault (status $status), tried again"
        retries=$((retries + 1)) run=$((run - 1))
        continue
      fi
      [[ $status -eq 0 ]] || fail "run $run: exit racing a call ended with status $status"
    done
    echo "$runs exits racing a call, $retries Wine faults tried again"
    check_sims
    ;;
  startup-failure)
    # A file where the log folder should go. The debugger output and the
    # event log reach Wine's own trace: the refusal is said in both, the
    # event log once per process however many sends are refused.
    touch "$host_dir/VekLogs"
    status=0
    WINEDEBUG=-all,+debugstr,err+eventlog run_lifetime no-log-folder 2>"$work/trace.txt" || status=$?
    rm -f "$host_dir/VekLogs"
    [[ $status -eq 0 ]] || fail "without a log folder: status $status"
    said='DevAdo32: cannot create the log folder '
    debugger=$(grep -c "OutputDebugStringA \"$said" "$work/trace.txt" || true)
    events=$(grep -c "ReportEventW L\"$said" "$work/trace.txt" || true)
    [[ $debugger -ge 1 && $events -eq 1 ]] ||
      fail "debugger output $debugger, event log $events: $(cat "$work/trace.txt")"
    grep -qF 'VekLogs (system error ' "$work/trace.txt" || fail "no reason: $(cat "$work/trace.txt")"
    # A log folder whose day's file cannot be written (a folder in its
    # place): the same refusal, said the same ways.
    mkdir -p "$host_dir/VekLogs/$(date +%Y%m%d).log"
    status=0
    WINEDEBUG=-all,+debugstr,err+eventlog run_lifetime no-log-folder 2>"$work/trace.txt" || status=$?
    rm -rf "$host_dir/VekLogs"
    [[ $status -eq 0 ]] || fail "with a log that cannot be written: status $status"
    said='DevAdo32: cannot write the log file '
    debugger=$(grep -c "OutputDebugStringA \"$said" "$work/trace.txt" || true)
    events=$(grep -c "ReportEventW L\"$said" "$work/trace.txt" || true)
    [[ $debugger -ge 1 && $events -eq 1 ]] ||
      fail "debugger output $debugger, event log $events: $(cat "$work/trace.txt")"
    grep -qF '(system error 5: Access denied)' "$work/trace.txt" ||
      fail "no reason: $(cat "$work/trace.txt")"
    ;;
  pump)
    start_sim SLOW --version 020118 --answer-delay-ms 600000
    run_host win32_host.exe --gtest_filter='Pump.*:Ordinals.*'
    # 400 connections opened at once: real countdown seconds, so that a busy
    # machine does not give up on them before they are accepted.
    DEVADO_TICK_MS=1000 run_host win32_habits_host.exe nested 400 ||
      fail "400 notifications collected from the window procedure"
    check_sims
    ;;
  settings)
    # Set by the program before it loads the library, not inherited: the C
    # runtime's copy of the environment does not have them.
    start_sim DELAYED --version 020118 --passes 10 --answer-delay-ms 15000
    mkdir -p "$work/settings/home" "$work/settings/logs"
    "$devado" ini set "$work/settings/home/Devado.ini" Install InstalledBy 1
    (
      unset DEVADO_TICK_MS DEVADO_ANSWER_TIMEOUT DEVADO_HOME DEVADO_LOG_DIR
      run_host win32_habits_host.exe settings "Z:$work/settings/logs" "Z:$work/settings/home"
    ) || fail "settings set before the load"
    check_sims
    [[ ! -e $host_dir/VekLogs ]] || fail "a log folder beside the program"
    "$devado" log "$work"/settings/logs/VekLogs/*.log | grep -q 'No answer within 40 seconds' ||
      fail "the log folder or the time-out: $("$devado" log "$work"/settings/logs/VekLogs/*.log)"
    ;;
  loader-lock-dll)
    start_sim V020118 --version 020118
    early_calls attach-process
    early_calls attach-thread
    check_sims
    ;;
  loader-lock-tls)
    start_sim V020118 --version 020118
    early_calls tls-process
    early_calls tls-thread
    check_sims
    ;;
  exit-detach)
    # As in exit-race, a Wine fault of the exit itself is tried again.
    start_sim SLOW --version 020118 --answer-delay-ms 600000
    retries=0 max_retries=5
    for ((run = 0; run < habit_runs; ++run)); do
      status=0
      DEVADO_TEST_EARLY_PLACE=exit run_within "$run_timeout" win32_loader_host.exe exit \
        >"$work/exit.txt" 2>&1 || status=$?
      if ((status > 128 && status != 124 && retries < max_retries)); then
        echo "run $run: Wine fault (status $status), tried again"
        retries=$((retries + 1)) run=$((run - 1))
        continue
      fi
      [[ $status -eq 0 ]] || fail "run $run: status $status: $(cat "$work/exit.txt")"
      grep -qx 'detach: AbortSession -1 (error 1131), CAbortSession -1, WriteToLog 1' "$work/exit.txt" ||
        fail "run $run: $(cat "$work/exit.txt")"
    done
    echo "$habit_runs exits with the exports called from a detach, $retries Wine faults tried again"
    check_sims
    ;;
  startup-timeout)
    start_sim V020118 --version 020118
    run_host win32_loader_host.exe startup-timeout || fail "first call while the loader is busy"
    check_sims
    log_lines --source DEVADO | grep -q 'Start-up incomplete: the message thread did not start within 5 seconds$' ||
      fail "no line of the start-up: $(log_lines)"
    log_lines --source DEVADO | grep -q 'SendTrans refused: start-up incomplete' ||
      fail "no line of the refusal: $(log_lines)"
    ;;
  tls)
    tls_dir=$work/tls
    bash "$(dirname "$0")/tls_files.sh" "$tls_dir" || fail "the openssl tool could not make the certificates"
    tls=(--tls-cert "$tls_dir/server.pem" --tls-key "$tls_dir/server.key")
    start_sim OLD "${tls[@]}"
    start_sim V020117 "${tls[@]}" --version 020117
    start_sim V020118 "${tls[@]}" --version 020118
    start_sim TWOFRAMES "${tls[@]}" --version 020118 --fault two-frames
    start_sim SPLIT "${tls[@]}" --version 020117 --fault split:answer
    start_sim PIECES "${tls[@]}" --version 020118 --fault pieces:answer:10
    start_sim LONGEST "${tls[@]}" --version 020118 --fault longest-merged
    start_sim NOISE "${tls[@]}" --version 020118 --fault noise-joined:answer:60
    start_sim DAMAGE "${tls[@]}" --version 020118 --fault damage:answer
    start_sim NAK "${tls[@]}" --version 020117 --fault nak:trans:2
    start_sim ERROR "${tls[@]}" --version 020118 --fault error:answer
    start_sim RESET "${tls[@]}" --version 020118 --fault reset:answer
    start_sim CLOSE "${tls[@]}" --version 020117 --fault close:answer
    start_sim GOOD "${tls[@]}" --version 020118
    start_sim MUTUAL "${tls[@]}" --version 020118 --tls-client-ca "$tls_dir/ca.pem"
    # The servers the library must refuse: not one frame may reach them.
    refused=(REFUSED EXPIRED NAMEONLY CLIENTCA TLS11 TLS12)
    start_sim REFUSED "${tls[@]}" --version 020118
    start_sim EXPIRED --tls-cert "$tls_dir/expired.pem" --tls-key "$tls_dir/server.key" \
      --version 020118
    start_sim NAMEONLY --tls-cert "$tls_dir/name-only.pem" --tls-key "$tls_dir/server.key" \
      --version 020118
    start_sim CLIENTCA "${tls[@]}" --version 020118 --tls-client-ca "$tls_dir/ca.pem"
    start_sim TLS11 "${tls[@]}" --version 020118 --tls-max 1.1
    start_sim TLS12 "${tls[@]}" --version 020118 --tls-max 1.2
    # Countdown seconds of 400 ms: a handshake under Wine on a busy machine
    # has two of them before "READY" is given up.
    DEVADO_TLS_DIR="Z:$tls_dir" DEVADO_TLS_PIN=$(cat "$tls_dir/pin.txt") DEVADO_TICK_MS=400 \
      run_host win32_tls_host.exe
    check_sims
    for name in "${refused[@]}"; do
      ! grep -q '\] <- ' "$work/$name.log" || fail "a frame reached $name: $(cat "$work/$name.log")"
    done
    grep -q 'TLS established' "$work/MUTUAL.log" || fail "no client certificate taken"
    without=$(grep 'TLS established' "$work/MUTUAL.log" | grep -cv 'client /CN=DevAdo32 Test Client' || true)
    [[ $without -eq 0 ]] || fail "a connection without the client certificate: $(cat "$work/MUTUAL.log")"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "case $case_name passed"
