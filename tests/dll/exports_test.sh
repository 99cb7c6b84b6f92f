#!/bin/bash
# The shared library exports exactly the names of exports.list, and holds
# none of the code that serves only the tools and the tests.
# Usage: exports_test.sh LIBRARY EXPORTS_TXT
set -euo pipefail
library=$1 expected_file=$2
failed=0

exported=$(nm -D --defined-only "$library" | awk 'NF == 3 { print $3 }' | sort)
expected=$(sort "$expected_file")
if [[ "$exported" != "$expected" ]]; then
  echo "FAILED: the exports differ from the list (< exported, > listed):"
  diff <(echo "$exported") <(echo "$expected") || true
  failed=1
fi

tool_code=$(nm -C "$library" | grep -E "ChildProcess|HeapBytesInUse|RaiseOpenFileLimitTo|OpenFileCount|WaitSocket|WaitReadable" || true)
if [[ -n "$tool_code" ]]; then
  echo "FAILED: tool and test code in the library:"
  echo "$tool_code"
  failed=1
fi
echo "$(echo "$exported" | wc -l) names exported"
exit $failed
