#!/usr/bin/env bash
# The Wireshark dissector under tshark shows the frames that devado decode
# prints for the same captures: every frame's direction, form, seal number,
# CRC and seal validity, sequence character, kind and payload, in the order
# each direction sent them; and bad CRCs and seals are expert notes. The
# capture reads the same as pcap and as pcapng.
# Usage: dissector_test.sh DEVADO MAKE_CAPTURE DISSECTOR
set -euo pipefail
devado=$1 make_capture=$2 dissector=$3
command -v tshark >/dev/null || { echo "tshark is not installed (scripts/setup.sh installs it)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work  # no personal Wireshark settings or plugins

tshark_run() {  # CAPTURE ARGS...
  local capture=$1
  shift
  tshark -r "$capture" -X lua_script:"$dissector" -o devado.ports:7001 "$@" 2>"$work/tshark.err" || {
    cat "$work/tshark.err"
    return 1
  }
  # tshark run as root warns about it; nothing else may come on its errors.
  if grep -v 'Running as user "root"' "$work/tshark.err" | grep -q .; then
    cat "$work/tshark.err"
    return 1
  fi
}

# "STREAM DIR rest" for each frame, each direction's frames in their order.
decode_lines() {  # CAPTURE
  "$devado" decode --port 7001 "$1" 2>/dev/null |
    sed -E 's/^[^ ]+ conn=([0-9]+) (c>s|s>c) [^ ]+ /\1 \2 /' |
    awk '{ n = index($0, " "); print ($1 - 1) substr($0, n) }' | sort -s -k1,2
}

sep=$'\x02' agg=$'\x01'  # bytes the dissector's texts never hold: they escape them
status=0
fail() {
  echo "FAIL ($passes passes): $*"
  status=1
}
for passes in 7 10; do
  capture=$work/sample$passes.pcap
  "$make_capture" sample "$capture" --passes $passes
  tshark_run "$capture" -Y devado -T fields -E separator="$sep" -E aggregator="$agg" \
    -e tcp.stream -e devado.line -e _ws.col.Info -e _ws.expert.message >"$work/fields.txt"
  awk -F"$sep" -v agg="$agg" '{ n = split($2, lines, agg); for (i = 1; i <= n; i++) print $1 " " lines[i] }' \
    "$work/fields.txt" | sort -s -k1,2 >"$work/dissector.txt"
  decode_lines "$capture" >"$work/decode.txt"
  diff "$work/decode.txt" "$work/dissector.txt" ||
    fail "the dissector and devado decode differ (< decode, > dissector)"
  # The same capture as pcapng, as dumpcap and Wireshark write it.
  editcap -F pcapng "$capture" "$work/sample.pcapng"
  decode_lines "$work/sample.pcapng" | diff "$work/decode.txt" - || fail "pcapng reads differently"
  # The three forms, the split transaction, the damaged answer, the bad seal.
  for want in '^0 c>s form=020118\+ .* seq=2 transaction 2a4000004711' \
              '^0 s>c form=020118\+ .* seq=7 EOT 7EOT$' \
              '^1 s>c form=020117 .* crc=bad seal=bad seq=- damaged ' \
              '^1 s>c form=020117 sealno=12a4 crc=ok seal=bad seq=3 EOT 3EOT$' \
              '^2 c>s form=<020117 .* LOGON clerk ' \
              '^2 s>c form=<020117 .* answer A40000'; do
    grep -Eq "$want" "$work/dissector.txt" || fail "no line $want"
  done
  lines=$(wc -l <"$work/dissector.txt")
  [ "$lines" -eq 26 ] || fail "$lines frames, 26 expected"
  # The packet with three frames lists them in its Info column.
  grep -q "${sep}s>c ACK, answer, EOT${sep}" "$work/fields.txt" || fail "no packet with three frames"
  for note in "Bad CRC" "Bad seal" "Bytes that are no frame"; do
    cut -d"$sep" -f4 "$work/fields.txt" | tr "$agg" '\n' | grep -qx "$note" || fail "no expert note $note"
  done
done
[ $status -eq 0 ] && echo "dissector and devado decode agree"
exit $status
