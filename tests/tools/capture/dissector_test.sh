#!/usr/bin/env bash
# The Wireshark dissector under tshark shows the frames that devado decode
# prints for the same captures, in the same packets and the same order:
# every frame's direction, form, seal number, CRC and seal validity,
# sequence character, kind and payload; and bad CRCs and seals are expert
# notes. The capture reads the same as pcap and as pcapng. Each connection's
# cipher passes are its own, and a server on a port the preference does not
# name is found by its frames.
# Usage: dissector_test.sh DEVADO MAKE_CAPTURE DISSECTOR
set -euo pipefail
devado=$1 make_capture=$2 dissector=$3
command -v tshark >/dev/null || { echo "tshark is not installed (scripts/setup.sh installs it)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work  # no personal Wireshark settings or plugins

tshark_run() {  # CAPTURE PORTS ARGS...
  local capture=$1 ports=$2
  shift 2
  tshark -r "$capture" -X lua_script:"$dissector" -o devado.ports:"$ports" "$@" 2>"$work/tshark.err" || {
    cat "$work/tshark.err"
    return 1
  }
  # tshark run as root warns about it; nothing else may come on its errors.
  if grep -v 'Running as user "root"' "$work/tshark.err" | grep -q .; then
    cat "$work/tshark.err"
    return 1
  fi
}

# "PACKET STREAM DIR rest" for each frame, in the order devado decode prints
# them: by the packet that completed each frame.
decode_lines() {  # CAPTURE
  "$devado" decode --port 7001 --port 7123 --json "$1" 2>/dev/null |
    sed -E 's/^\{"time":"[^"]*","packet":([0-9]+),.*/\1/' >"$work/packets.txt"
  "$devado" decode --port 7001 --port 7123 "$1" 2>/dev/null |
    sed -E 's/^[^ ]+ conn=([0-9]+) (c>s|s>c) [^ ]+ /\1 \2 /' |
    awk '{ n = index($0, " "); print ($1 - 1) substr($0, n) }' | paste -d' ' "$work/packets.txt" -
}

# The same from the dissector, in the order of the packets.
sep=$'\x02' agg=$'\x01'  # bytes the dissector's texts never hold: they escape them
dissector_lines() {  # CAPTURE PORTS
  tshark_run "$1" "$2" -Y devado -T fields -E separator="$sep" -E aggregator="$agg" \
    -e frame.number -e tcp.stream -e devado.line -e _ws.col.Info -e _ws.expert.message >"$work/fields.txt"
  awk -F"$sep" -v agg="$agg" '{ n = split($3, lines, agg); for (i = 1; i <= n; i++) print $1 " " $2 " " lines[i] }' \
    "$work/fields.txt"
}

status=0
fail() {
  echo "FAIL ($what): $*"
  status=1
}
compare() {  # CAPTURE PORTS
  decode_lines "$1" >"$work/decode.txt"
  dissector_lines "$1" "$2" >"$work/dissector.txt"
  diff "$work/decode.txt" "$work/dissector.txt" ||
    fail "the dissector and devado decode differ (< decode, > dissector)"
}

for passes in 7 10; do
  what="$passes passes"
  capture=$work/sample$passes.pcap
  "$make_capture" sample "$capture" --passes $passes
  compare "$capture" 7001
  # The same capture as pcapng, as dumpcap and Wireshark write it.
  editcap -F pcapng "$capture" "$work/sample.pcapng"
  decode_lines "$work/sample.pcapng" | diff "$work/decode.txt" - || fail "pcapng reads differently"
  # The three forms, the split transaction by its message type, the damaged
  # answer before the "NAK" that answers it, the bad seal.
  for want in '^9 0 c>s form=020118\+ .* seq=2 a40 2a4000004711' \
              '^10 0 s>c form=020118\+ .* seq=7 EOT 7EOT$' \
              '^22 1 s>c form=020117 .* crc=bad seal=bad seq=- damaged ' \
              '^23 1 c>s form=020117 .* seq=0 NAK 0NAK$' \
              '^26 1 s>c form=020117 sealno=12a4 crc=ok seal=bad seq=3 EOT 3EOT$' \
              '^34 2 c>s form=<020117 .* LOGON clerk ' \
              '^38 2 s>c form=<020117 .* answer A40000'; do
    grep -Eq "$want" "$work/dissector.txt" || fail "no line $want"
  done
  lines=$(wc -l <"$work/dissector.txt")
  [ "$lines" -eq 26 ] || fail "$lines frames, 26 expected"
  # The packet with three frames lists them in its Info column.
  grep -q "${sep}s>c ACK, answer, EOT${sep}" "$work/fields.txt" || fail "no packet with three frames"
  for note in "Bad CRC" "Bad seal" "Bytes that are no frame"; do
    cut -d"$sep" -f5 "$work/fields.txt" | tr "$agg" '\n' | grep -qx "$note" || fail "no expert note $note"
  done
  # No port named: every connection is found by its frames.
  what="$passes passes, found by the frames"
  compare "$capture" 1
done

# Two installations in one capture (7 and 10 passes), and a server on a
# port the preference does not name.
for passes in 7 10; do
  what="mixed with $passes passes first"
  capture=$work/mixed$passes.pcap
  "$make_capture" sample "$capture" --passes $passes --mixed --other-port
  compare "$capture" 7001
  lines=$(wc -l <"$work/dissector.txt")
  [ "$lines" -eq 42 ] || fail "$lines frames, 42 expected"
  if grep -q ' damaged ' <(grep -E '^[0-9]+ [34] ' "$work/dissector.txt"); then
    fail "a connection of other passes or another port is shown damaged"
  fi
done
[ $status -eq 0 ] && echo "dissector and devado decode agree"
exit $status
