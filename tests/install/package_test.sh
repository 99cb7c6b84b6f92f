#!/usr/bin/env bash
# Makes the Debian packages of a build, checks them with lintian, unpacks
# them into a scratch root and sends a transaction with the packaged devado
# and library to the packaged simulator.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
source "$(dirname "$0")/sim.sh"
trap cleanup EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" ||
  { cat "$work/cpack.log"; fail "cpack"; }
arch=$(dpkg --print-architecture)
runtime=$work/out/libdevado32-2_2.1.17-1_$arch.deb
dev=$work/out/libdevado32-dev_2.1.17-1_$arch.deb
tools=$work/out/devado-tools_2.1.17-1_$arch.deb
for deb in "$runtime" "$dev" "$tools"; do
  [ -f "$deb" ] || fail "$(basename "$deb") was not made: $(ls "$work/out")"
done
# Dependencies computed from the binaries, and between the packages.
dpkg-deb -f "$runtime" Depends | grep -q 'libc6 (>= ' || fail "no computed dependencies"
dpkg-deb -f "$dev" Depends | grep -qx 'libdevado32-2 (= 2.1.17-1)' || fail "dev's dependency"
dpkg-deb -f "$tools" Depends | grep -q '^libdevado32-2 (= 2.1.17-1), ' || fail "tools' dependency"
dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./conffiles | grep -qx /etc/devado/Devado.ini ||
  fail "Devado.ini is no conffile"
dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./shlibs | grep -qx 'libDevAdo32 2 libdevado32-2 (>= 2.1.17-1)' ||
  fail "the runtime package's shlibs"

# Debian's own checks; tags that do not apply are overridden in the
# packages, each with its reason.
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning \
    "$runtime" "$dev" "$tools" || fail "lintian"
else
  echo "lintian is not installed (scripts/setup.sh installs it): packages not checked"
fi

root=$work/root
for deb in "$runtime" "$dev" "$tools"; do dpkg -x "$deb" "$root"; done
lib=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for f in $lib/libDevAdo32.so.2 $lib/libDevAdo32.so usr/include/devado32.h usr/bin/devado \
  usr/bin/devado-sim $lib/pkgconfig/devado32.pc $lib/cmake/DevAdo32/DevAdo32Config.cmake \
  etc/devado/err_txt.en etc/devado/Devado.ini usr/share/man/man1/devado.1.gz \
  usr/share/man/man1/devado-sim.1.gz usr/share/man/man3/devado32.3.gz \
  $lib/wireshark/plugins/devado.lua; do
  [ -e "$root/$f" ] || fail "$f is not in the packages"
done
for package in libdevado32-2 libdevado32-dev devado-tools; do
  for f in copyright changelog.Debian.gz changelog.gz; do
    [ -f "$root/usr/share/doc/$package/$f" ] || fail "$package has no $f"
  done
done
# The shipped configuration masks card numbers in the log.
[ "$("$root/usr/bin/devado" ini get "$root/etc/devado/Devado.ini" Log MaskCardNumbers)" = 1 ] ||
  fail "the sample Devado.ini does not mask card numbers"
# TLS comes from the system's OpenSSL.
dpkg-deb -f "$runtime" Depends | grep -q "libssl3" || fail "libdevado32-2 does not depend on libssl3"

export DEVADO_HOME=$root/etc/devado
unset DEVADO_LIBRARY DEVADO_LOG_DIR
start_sim "$root/usr/bin/devado-sim"
# Without DEVADO_LOG_DIR the tool logs to the user's state folder.
XDG_STATE_HOME=$work/state "$root/usr/bin/devado" send --port "$sim_port" --logon1 clerk \
  --logon2 secret --ident 00004711 --data "payment 12.50 EUR" | tee "$work/send.txt"
# The packaged tool loaded the packaged library, not the build's.
grep -qx "library: $root/$lib/libDevAdo32.so.2" "$work/send.txt" ||
  fail "devado send did not load the packaged library"
grep -qx "log: $work/state/devado/VekLogs/" "$work/send.txt" || fail "the log folder not shown"
grep -q "final code 1: answer ready" "$work/send.txt" || fail "no answer"
"$root/usr/bin/devado" log "$work"/state/devado/VekLogs/*.log | grep -q "VEKSRV  .*ANSWER" ||
  fail "no answer in the log of the state folder"

# A log folder the library cannot write is named.
mkdir "$work/locked"
chmod 500 "$work/locked"
if ! touch "$work/locked/probe" 2>/dev/null; then
  DEVADO_LOG_DIR=$work/locked "$root/usr/bin/devado" send --port "$sim_port" \
    >"$work/locked.txt" 2>&1 || true
  grep -q "the library cannot write its log in $work/locked/VekLogs" "$work/locked.txt" ||
    fail "an unwritable log folder not named: $(cat "$work/locked.txt")"
fi
echo "package: passed"
