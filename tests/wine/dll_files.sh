#!/bin/bash
# Checks the files a Windows host links and loads: DevAdo32.dll exports
# exactly the undecorated names of the export list, under the published
# ordinals, imports only system DLLs and says in its header the Windows
# version it needs; both import libraries name the same stdcall functions.
# Usage: dll_files.sh DLL MINGW_IMPORT_LIB MSVC_IMPORT_LIB EXPORTS_TXT ORDINALS_TXT
# (EXPORTS_TXT: the names of the build's export list, one a line;
# ORDINALS_TXT: "ordinal name" of each, as the build numbered them)
set -euo pipefail
dll=$1 mingw_lib=$2 msvc_lib=$3 expected_file=$4 ordinals_file=$5

# The ordinals hosts were told (docs/windows.md, header): never renumbered. Exports
# added later follow them, in the order of the export list.
readonly published="1 SendTrans
2 ReceiveTrans
3 AbortSession
4 CSendTrans
5 CReceiveTrans
6 CAbortSession
7 InitExtended
8 ModifyTrans
9 InitQuorvalentClient
10 ResetTransaction
11 SendTransaction
12 GetTransactionAnswer
13 GetVersion
14 GetVersionText
15 WriteToLog
16 GetTransReason"

expected=$(sort "$expected_file")
count=$(echo "$expected" | wc -l)
failed=0
fail() { echo "FAILED: $*"; failed=1; }

dump=$(i686-w64-mingw32-objdump -p "$dll")
# The export table's name list: lines "[ordinal] Name" after "[Ordinal/Name Pointer] Table".
exports=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*\([^[:space:]]*\).*/\1/p' | sort)
[[ "$exports" == "$expected" ]] || fail "exports differ: $(echo $exports)"

# "[index] Name" in the name table; the ordinal is the index plus the base.
base=$(echo "$dump" | sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\).*/\1/p' | head -n 1)
ordinals=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\][[:space:]]*\([^[:space:]]*\).*/\1 \2/p' |
  while read -r index name; do echo "$((index + base)) $name"; done | sort -n)
numbered=$(sort -n "$ordinals_file")
[[ $(echo "$numbered" | head -n 16) == "$published" ]] ||
  fail "the export list does not give the published ordinals: $(echo $numbered)"
[[ "$ordinals" == "$numbered" ]] || fail "the DLL's ordinals differ: $(echo $ordinals)"

# GetTickCount64 and the Fls* functions need Windows Vista: the header says 6.0.
for field in MajorOSystemVersion MajorSubsystemVersion MinorOSystemVersion MinorSubsystemVersion; do
  value=$(echo "$dump" | sed -n "s/^$field[[:space:]]*\([0-9]*\).*/\1/p")
  case $field in Major*) want=6 ;; *) want=0 ;; esac
  [[ $value == "$want" ]] || fail "$field is '$value', not $want"
done
grep -q GetTickCount64 <<<"$dump" || fail "no longer imports GetTickCount64: check the version the header names"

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

[[ $failed -eq 0 ]] && echo "$count exports under their ordinals, Windows 6.0, system imports only, both import libraries agree"
exit $failed
