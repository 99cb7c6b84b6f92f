#!/bin/bash
# Makes the zip for Windows hosts from the build and checks that it holds
# what README.txt promises.
# Usage: package_zip.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
zip=$(ls "$work"/DevAdo32-*-win32.zip)
listing=$(cd "$work" && cmake -E tar tf "$zip")
failed=0
for file in bin/DevAdo32.dll lib/libDevAdo32.dll.a lib/DevAdo32.lib lib/DevAdo32.def \
  include/devado32.h README.txt err_txt.en; do
  grep -q "/$file\$" <<<"$listing" || { echo "FAILED: $file missing from $(basename "$zip")"; failed=1; }
done
# The zipped DLL is the built one, stripped: the same exports.
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
dll=$(find "$work/unpacked" -name DevAdo32.dll)
exports=$(i686-w64-mingw32-objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  grep -cE '^\s*\[ *[0-9]+\]')
listed=$(wc -l <"$build/exports/exports.txt")
[[ $exports -eq $listed ]] || { echo "FAILED: the zipped DLL exports $exports names, not $listed"; failed=1; }
[[ $failed -eq 0 ]] && echo "$(basename "$zip"): $(wc -l <<<"$listing") entries, $(stat -c %s "$zip") bytes"
exit $failed
