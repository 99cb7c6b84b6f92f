#!/usr/bin/env bash
# Every relative link of the project's Markdown pages leads somewhere: to a
# file or folder that exists and, where it names an anchor in a Markdown
# page, to one of that page's headings (as GitHub makes their anchors).
# Links inside code (spans, indented and fenced blocks) are only text, and
# links with a scheme (https:, mailto:) are not followed.
# Usage: doc_links_test.sh SOURCE_DIR [PAGE...]
# PAGE is relative to SOURCE_DIR; by default README.md, CONTRIBUTING.md,
# ARCHITECTURE.md and docs/*.md.
set -euo pipefail
cd "$1"
shift
[ $# -gt 0 ] || set -- README.md CONTRIBUTING.md ARCHITECTURE.md docs/*.md
for page in "$@"; do
  [ -f "$page" ] || { echo "$page: no such page"; exit 1; }
done
awk '
# The lines of a page that are prose, with code spans taken out; "" for code.
function prose(line) {
  if (line ~ /^ ? ? ?(```|~~~)/) { fenced = !fenced; blank = 0; return "" }
  if (fenced) return ""
  if (line ~ /^[ \t]*$/) { blank = 1; return "" }
  if ((line ~ /^(    |\t)/) && (blank || indented)) { indented = 1; return "" }
  blank = 0
  indented = 0
  gsub(/`[^`]*`/, "", line)
  return line
}
function reset() { fenced = 0; blank = 1; indented = 0 }
function slug(heading,    s) {
  s = tolower(heading)
  sub(/^#+[ \t]*/, "", s)
  sub(/[ \t]+#*[ \t]*$/, "", s)
  gsub(/[^a-z0-9 _-]/, "", s)
  gsub(/ /, "-", s)
  return s
}
function load_anchors(path,    line, s, n, raw, was_fenced, was_blank, was_indented) {
  if (path in loaded) return
  loaded[path] = 1
  # The page being read keeps its own place in and out of code.
  was_fenced = fenced
  was_blank = blank
  was_indented = indented
  reset()
  while ((getline raw < path) > 0) {
    line = raw
    if (prose(line) == "" || raw !~ /^#+ /) continue
    s = slug(raw)
    n = seen[path, s]++
    anchors[path, (n ? s "-" n : s)] = 1
  }
  close(path)
  fenced = was_fenced
  blank = was_blank
  indented = was_indented
}
function normalise(path,    parts, n, i, out, depth, stack) {
  n = split(path, parts, "/")
  depth = 0
  for (i = 1; i <= n; i++) {
    if (parts[i] == "" || parts[i] == ".") continue
    if (parts[i] == ".." && depth > 0 && stack[depth] != "..") { depth--; continue }
    stack[++depth] = parts[i]
  }
  out = ""
  for (i = 1; i <= depth; i++) out = out (i > 1 ? "/" : "") stack[i]
  return out == "" ? "." : out
}
function exists(path) { return system("test -e \"" path "\"") == 0 }
function check(page, number, target,    file, anchor, hash, dir, path) {
  sub(/[ \t]+"[^"]*"$/, "", target)
  if (target ~ /^[a-zA-Z][a-zA-Z0-9+.-]*:/) return
  checked++
  hash = index(target, "#")
  file = hash ? substr(target, 1, hash - 1) : target
  anchor = hash ? substr(target, hash + 1) : ""
  dir = page
  if (!sub(/\/[^\/]*$/, "", dir)) dir = "."
  path = file == "" ? normalise(page) : normalise(dir "/" file)
  if (!exists(path)) {
    printf "%s:%d: broken link %s: no such file %s\n", page, number, target, path
    broken++
    return
  }
  if (anchor == "" || path !~ /\.md$/) return
  load_anchors(path)
  if (!((path, anchor) in anchors)) {
    printf "%s:%d: broken link %s: no heading with the anchor #%s in %s\n", page, number, target, anchor, path
    broken++
  }
}
FNR == 1 { reset(); pages++ }
{
  line = prose($0)
  while (match(line, /\]\([^)]*\)/)) {
    check(FILENAME, FNR, substr(line, RSTART + 2, RLENGTH - 3))
    line = substr(line, RSTART + RLENGTH)
  }
}
END {
  if (broken) exit 1
  printf "%d relative links in %d pages, each to a file and heading that exist\n", checked, pages
}
' "$@"
