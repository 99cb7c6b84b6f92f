#!/usr/bin/env bash
# doc_links_test.sh itself: a page whose links hold passes, and each kind of
# broken link (a missing file or folder, a heading that is not there, in
# another page or the same) is found and named, and fails the check.
# Usage: doc_links_selftest.sh TESTS_DOCS_DIR
set -euo pipefail
here=$1
check=$here/doc_links_test.sh
status=0
if ! out=$("$check" "$here/fixtures" sound.md); then
  echo "FAIL: sound.md refused:"
  echo "$out"
  status=1
fi
if out=$("$check" "$here/fixtures" broken.md); then
  echo "FAIL: broken.md passed: $out"
  status=1
fi
expected="broken.md:3: broken link missing.md: no such file missing.md
broken.md:3: broken link sound.md#no-such-heading: no heading with the anchor #no-such-heading in sound.md
broken.md:4: broken link #nowhere: no heading with the anchor #nowhere in broken.md
broken.md:4: broken link ../nowhere/: no such file ../nowhere"
if [ "$out" != "$expected" ]; then
  echo "FAIL: broken.md reported"
  echo "$out"
  echo "instead of"
  echo "$expected"
  status=1
fi
[ $status -eq 0 ] && echo "the link check passes sound links and names each broken one"
exit $status
