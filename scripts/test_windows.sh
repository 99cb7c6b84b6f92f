#!/usr/bin/env bash
# Cross-builds the library and its tests for 32-bit Windows and runs the
# tests under Wine. The argument is the Linux build folder (default build)
# whose simulator the Windows integration tests talk to.
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build=$(realpath -m "${1:-build}")
out=build-win
jobs=${JOBS:-$(nproc)}  # parallel jobs; JOBS overrides

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }
missing=()
for package in g++-mingw-w64-i686-posix wine wine32:i386 llvm googletest; do
  installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# GoogleTest for Windows, built once per build folder.
gtest_prefix=$PWD/$out/gtest
if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$out/gtest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$gtest_prefix" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$out/gtest-build" -j "$jobs" >/dev/null
  cmake --install "$out/gtest-build" >/dev/null
fi

cmake --preset windows -DDEVADO_WIN_PREFIX="$gtest_prefix" -DDEVADO_LINUX_BUILD="$linux_build" >/dev/null
cmake --build "$out" -j "$jobs"

# A Wine prefix of this build's own, started before the tests so that its
# helper processes do not hold on to ctest's output.
export WINEPREFIX=$PWD/$out/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES=winedbg.exe=d
mkdir -p "$WINEPREFIX"
trap 'wineserver -k >/dev/null 2>&1 </dev/null || true' EXIT
wineserver -p >/dev/null 2>&1 </dev/null
wine wineboot >/dev/null 2>&1 </dev/null
ctest --test-dir "$out" --output-on-failure --timeout 300 -j "$jobs"
