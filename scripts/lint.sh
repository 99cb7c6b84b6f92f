#!/usr/bin/env bash
# The house style, checked: every C and C++ file of the repository as
# clang-format writes it (.clang-format), and clang-tidy's checks
# (.clang-tidy) on the library and the tools with no finding. The compile
# commands are the plain preset's (build/), configured here if need be.
#
#   scripts/lint.sh          both checks
#   scripts/lint.sh --fix    rewrites the files clang-format would change
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h' ':!:tests/fuzz/corpus/*')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi

echo "clang-format: ${#sources[@]} files"
clang-format --dry-run -Werror "${sources[@]}"

cmake --preset plain >/dev/null
mapfile -t checked < <(git ls-files 'src/*.cpp' 'tools/*.cpp')
echo "clang-tidy: ${#checked[@]} files of src/ and tools/"
# The compile commands are g++'s; clang does not know all of its warnings.
run-clang-tidy -quiet -j "${JOBS:-$(nproc)}" -p build -extra-arg=-Wno-unknown-warning-option "${checked[@]/#/$PWD/}" >build/clang-tidy.log 2>&1 || {
  grep -E 'warning:|error:' build/clang-tidy.log | sort -u
  echo "clang-tidy found the above (whole output in build/clang-tidy.log)"
  exit 1
}
echo "clang-tidy: no finding"
