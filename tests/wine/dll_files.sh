#!/bin/bash
# Checks the files a Windows host links and loads: DevAdo32.dll exports
# exactly the undecorated names of the export list and imports only system
# DLLs; both import libraries name the same stdcall functions.
# Usage: dll_files.sh DLL MINGW_IMPORT_LIB MSVC_IMPORT_LIB EXPORTS_TXT
# (EXPORTS_TXT: the names of the build's export list, one a line)
set -euo pipefail
dll=$1 mingw_lib=$2 msvc_lib=$3 expected_file=$4

expected=$(sort "$expected_file")
count=$(echo "$expected" | wc -l)
failed=0
fail() { echo "FAILED: $*"; failed=1; }

dump=$(i686-w64-mingw32-objdump -p "$dll")
# The export table's name list: lines "[ordinal] Name" after "[Ordinal/Name Pointer] Table".
exports=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*\([^[:space:]]*\).*/\1/p' | sort)
[[ "$exports" == "$expected" ]] || fail "exports differ: $(echo $exports)"

imports=$(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u)
for dll_name in $imports; do
  case $dll_name in
    KERNEL32.DLL | USER32.DLL | WS2_32.DLL | WSOCK32.DLL | MSVCRT.DLL | ADVAPI32.DLL) ;;
    SECUR32.DLL | CRYPT32.DLL) ;;  # the system's TLS stack
    *) fail "imports $dll_name, not a system DLL" ;;
  esac
done
echo "imports: $(echo $imports)"

# mingw: __imp__Name@N for each; MSVC: short imports of the decorated names
# that import the undecorated ones.
mingw_names=$(i686-w64-mingw32-nm "$mingw_lib" | sed -n 's/.* __imp__\([A-Za-z]*\)@[0-9]*$/\1/p' | sort -u)
[[ "$mingw_names" == "$expected" ]] || fail "mingw import library differs: $(echo $mingw_names)"
readobj=$(llvm-readobj "$msvc_lib")
msvc_names=$(echo "$readobj" | sed -n 's/^Symbol: __imp__\([A-Za-z]*\)@[0-9]*$/\1/p' | sort -u)
[[ "$msvc_names" == "$expected" ]] || fail "MSVC import library differs: $(echo $msvc_names)"
undecorated=$(echo "$readobj" | grep -c '^Name type: undecorate$' || true)
[[ $undecorated -eq $count ]] || fail "MSVC import library: $undecorated undecorated imports, not $count"

[[ $failed -eq 0 ]] && echo "15 exports, system imports only, both import libraries agree"
exit $failed
