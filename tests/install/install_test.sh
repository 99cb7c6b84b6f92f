#!/usr/bin/env bash
# Installs a build into a temporary prefix and builds a small C host against
# the installed library twice, once with find_package(DevAdo32) and once with
# pkg-config; each host sends a transaction to the installed simulator.
#   install_test.sh BUILD_DIR CONSUMER_SOURCE_DIR
set -euo pipefail
build=$1
consumer=$2
work=$(mktemp -d)
source "$(dirname "$0")/sim.sh"
trap cleanup EXIT

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
lib=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for f in $lib/libDevAdo32.so $lib/libDevAdo32.so.2 include/devado32.h bin/devado bin/devado-sim \
  $lib/cmake/DevAdo32/DevAdo32Config.cmake $lib/cmake/DevAdo32/DevAdo32ConfigVersion.cmake \
  $lib/pkgconfig/devado32.pc etc/devado/err_txt.en etc/devado/Devado.ini share/man/man1/devado.1.gz \
  share/man/man3/devado32.3.gz; do
  [ -e "$prefix/$f" ] || fail "$f was not installed"
done
readelf -d "$prefix/$lib/libDevAdo32.so" | grep -q 'SONAME.*\[libDevAdo32\.so\.2\]' ||
  fail "the library's SONAME is not libDevAdo32.so.2"
# Nothing outside the prefix.
if grep -v "^$prefix/" "$build/install_manifest.txt"; then fail "files installed outside $prefix"; fi

export DEVADO_HOME=$prefix/etc/devado DEVADO_LOG_DIR=$work
start_sim "$prefix/bin/devado-sim"

echo "== host built with find_package(DevAdo32)"
cmake -S "$consumer" -B "$work/cmake-host" -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.log" ||
  { cat "$work/cmake.log"; fail "configuring the host"; }
grep -q "^DevAdo32_DIR:PATH=$prefix/$lib/cmake/DevAdo32$" "$work/cmake-host/CMakeCache.txt" ||
  fail "find_package did not find the installed package"
cmake --build "$work/cmake-host" >"$work/build.log" || { cat "$work/build.log"; fail "building"; }
"$work/cmake-host/host" "$sim_port"

echo "== host built with pkg-config, found at run time by LD_LIBRARY_PATH"
export PKG_CONFIG_PATH=$prefix/$lib/pkgconfig
read -r -a flags <<<"$(pkg-config --cflags --libs devado32)"
libdir=$(pkg-config --variable=libdir devado32)
cc -Wall -Wextra -Werror -o "$work/pc-host" "$consumer/host.c" "${flags[@]}"
LD_LIBRARY_PATH=$libdir "$work/pc-host" "$sim_port"

echo "== host built with pkg-config and an rpath"
cc -Wall -Wextra -Werror -o "$work/rpath-host" "$consumer/host.c" "${flags[@]}" \
  -Wl,-rpath,"$libdir"
"$work/rpath-host" "$sim_port"

# Every exchange is in the library's log.
answers=$("$prefix/bin/devado" log --source VEKSRV --grep ANSWER "$work"/VekLogs/*.log | wc -l)
[ "$answers" -eq 3 ] || fail "$answers answers logged, 3 expected"
echo "install and consume: passed"
