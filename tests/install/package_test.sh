#!/usr/bin/env bash
# Makes the Debian package of a build, unpacks it into a scratch root and
# sends a transaction with the packaged devado and library to the packaged
# simulator.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
source "$(dirname "$0")/sim.sh"
trap cleanup EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" ||
  { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/out/devado32_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || fail "no package made"
dpkg-deb -f "$deb" Version | grep -qx '2\.1\.17' || fail "package version"
# Dependencies computed from the binaries.
dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>= ' || fail "no computed dependencies"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/devado/Devado.ini ||
  fail "Devado.ini is no conffile"

root=$work/root
dpkg -x "$deb" "$root"
for f in usr/lib/libDevAdo32.so.2 usr/include/devado32.h usr/bin/devado usr/bin/devado-sim \
  usr/lib/pkgconfig/devado32.pc usr/lib/cmake/DevAdo32/DevAdo32Config.cmake \
  etc/devado/err_txt.en etc/devado/Devado.ini; do
  [ -e "$root/$f" ] || fail "$f is not in the package"
done
[ "$("$root/usr/bin/devado" ini get "$root/etc/devado/Devado.ini" Log MaskCardNumbers)" = 0 ] ||
  fail "the sample Devado.ini"

export DEVADO_HOME=$root/etc/devado DEVADO_LOG_DIR=$work
unset DEVADO_LIBRARY
start_sim "$root/usr/bin/devado-sim"
"$root/usr/bin/devado" send --port "$sim_port" --logon1 clerk --logon2 secret --ident 00004711 \
  --data "payment 12.50 EUR" | tee "$work/send.txt"
# The packaged tool loaded the packaged library, not the build's.
grep -qx "library: $root/usr/lib/libDevAdo32.so.2" "$work/send.txt" ||
  fail "devado send did not load the packaged library"
grep -q "final code 1: answer ready" "$work/send.txt" || fail "no answer"
echo "package: passed"
