#!/usr/bin/env bash
# Checks that what README.md and docs/*.md name in code (`...` and code
# blocks) and in links exists in the source tree, so that the pages stay
# true as the code moves:
# - a path below a top-level folder of the tree exists (a header also as
#   <folder>/include/<path>, as code includes it; a command of scripts/ is
#   executable); paths with placeholders (<...>, *, $VAR) and paths below
#   build/ are left out, but a program named as build/<preset>/bin/X must be
#   named somewhere in the tree;
# - a long option (--name), a CMake setting (-DNAME) and an environment
#   variable (NAME_WITH_UNDERSCORES) appear somewhere in the tree outside
#   the pages, as do every single-word code span (a target, a test, a
#   function; a DLL, program or library by its name without "lib" and
#   extension) and the word after --preset and --target;
# - a relative link leads to a file;
# - the README's folder map (lines "    <folder>/ ...") names every
#   top-level folder.
# Names of outside programs and packages that the tree need not name are
# listed in OUTSIDE below.
# Prints each problem with its page and line; ends with 1 then.
#   docs_check.sh [SOURCE_ROOT]
set -u
export LC_ALL=C
root=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../..}" && pwd)
cd "$root" || exit 1
work=$(mktemp -d "${TMPDIR:-/tmp}/zuv-docs-check.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

OUTSIDE="wine32 CCACHE_DISABLE"
pages=(README.md docs/*.md)

# The tree's text outside the pages, the builds and hidden folders, to look
# names up in.
find . \( -path ./build -o -path ./out -o -path './.*' -o -path ./docs \) -prune -o \
  -type f ! -name README.md -print0 | xargs -0 grep -Ih '' >"$work/tree"

# What the pages name, one a line: "what<TAB>name<TAB>page:line", what
# being "name" (look it up in the tree), "path" or "link".
awk -v outside="$OUTSIDE" '
  BEGIN { n = split(outside, o, " "); for (i = 1; i <= n; i++) skip[o[i]] = 1 }
  function out(what, name, where) { if (!(name in skip)) print what "\t" name "\t" where }
  function trim(w) { sub(/^\(/, "", w); sub(/[,.;:)]+$/, "", w); return w }
  # Environment variables and CMake settings anywhere in a text.
  function upper_names(text, where,   rest, name, before, after) {
    rest = text
    gsub(/-D/, "-D ", rest)
    while (match(rest, /[A-Z][A-Z0-9]*_[A-Z0-9_]*[A-Z0-9]/)) {
      name = substr(rest, RSTART, RLENGTH)
      before = RSTART > 1 ? substr(rest, RSTART - 1, 1) : ""
      after = substr(rest, RSTART + RLENGTH, 1)
      if (before !~ /[A-Za-z0-9_]/ && after !~ /[A-Za-z0-9_]/) out("name", name, where)
      rest = substr(rest, RSTART + RLENGTH)
    }
  }
  function words(text, where,   n, w, i, name) {
    n = split(text, w, /[ \t]+/)
    for (i = 1; i <= n; i++) {
      if (w[i] ~ /\//) out("path", trim(w[i]), where)
      else if (w[i] ~ /^--[a-z]/) { name = w[i]; sub(/=.*/, "", name); out("name", trim(name), where) }
      if ((w[i - 1] == "--preset" || w[i - 1] == "--target") && w[i] ~ /^[A-Za-z]/)
        out("name", trim(w[i]), where)
    }
    upper_names(text, where)
  }
  function span(text, where,   name) {
    if (text ~ /^[A-Za-z_.][A-Za-z0-9_.:-]*[A-Za-z0-9]$/) {
      name = text
      if (name ~ /\.(dll|so|exe)$/) { sub(/\.[a-z]+$/, "", name); sub(/^lib/, "", name) }
      out("name", name, where)
    }
    words(text, where)
  }
  function flush(   rest, i, j) {
    rest = para
    while ((i = index(rest, "`")) > 0) {
      rest = substr(rest, i + 1)
      j = index(rest, "`")
      if (j == 0) break
      span(substr(rest, 1, j - 1), where)
      rest = substr(rest, j + 1)
    }
    rest = para
    while (match(rest, /\]\([^)]+\)/)) {
      out("link", substr(rest, RSTART + 2, RLENGTH - 3), where)
      rest = substr(rest, RSTART + RLENGTH)
    }
    para = ""
  }
  FNR == 1 { flush(); fenced = 0; code = 0; blank = 1 }
  /^ *```/ { flush(); fenced = !fenced; next }
  fenced { words($0, FILENAME ":" FNR); next }
  /^    / && (blank || code) { flush(); code = 1; words($0, FILENAME ":" FNR); next }
  /^[[:space:]]*$/ { flush(); blank = 1; code = 0; next }
  {
    if (para == "") where = FILENAME ":" FNR
    para = para == "" ? $0 : para " " $0
    blank = 0; code = 0
  }
  END { flush() }' "${pages[@]}" >"$work/named"

: >"$work/missing"
missing() { printf '%s: %s\n' "$2" "$1" >>"$work/missing"; }

# Paths and links: tests of the file system only.
while IFS=$'\t' read -r what p where; do
  case $what in
    link)
      p=${p%%#*}
      case $p in http* | mailto:* | "") continue ;; esac
      [ -e "$(dirname "${where%%:*}")/$p" ] || missing "$p (link to no file)" "$where"
      ;;
    path)
      case $p in
        *'<'* | *'>'* | *'*'* | *'$'* | *'{'* | *'...'* | *'?'* | /* | '~'* | http*) continue ;;
        build/*/bin/*)
          [[ ${p##*/} == *.* ]] || printf 'name\t%s\t%s\n' "${p##*/}" "$where" >>"$work/named"
          continue
          ;;
      esac
      top=${p%%/*}
      [ -n "$top" ] && [ "$top" != build ] && [ -d "$top" ] || continue
      if [ ! -e "$p" ] && [ ! -e "$top/include/$p" ]; then
        missing "$p (no such path)" "$where"
      elif [[ $p == scripts/* ]] && [[ $p != scripts/lib/* ]] && [ -f "$p" ] && [ ! -x "$p" ]; then
        missing "$p (not executable)" "$where"
      fi
      ;;
  esac
done <"$work/named"

# The folder map of the README.
for dir in */; do
  case $dir in build/ | out/) continue ;; esac
  grep -q "^    $dir" README.md || missing "$dir (a top-level folder that the folder map does not name)" README.md
done

# Names: most found in one pass; grep -o reports the longest match where
# names overlap, so those left are looked up one by one.
awk -F'\t' '$1 == "name" { print $2 }' "$work/named" | sort -u >"$work/wanted"
grep -oFf "$work/wanted" "$work/tree" | sort -u >"$work/found"
comm -23 "$work/wanted" "$work/found" | while IFS= read -r name; do
  grep -qF -- "$name" "$work/tree" || echo "$name"
done >"$work/absent"
awk -F'\t' 'NR == FNR { absent[$0] = 1; next }
  $1 == "name" && ($2 in absent) { print $3 ": " $2 " (named nowhere in the tree)" }' \
  "$work/absent" "$work/named" >>"$work/missing"

if [ -s "$work/missing" ]; then
  sort -u "$work/missing"
  echo "docs_check: $(sort -u "$work/missing" | wc -l) problems in README.md and docs/"
  exit 1
fi
echo "docs_check: every name of ${#pages[@]} pages exists"
