#!/usr/bin/env bash
# Checks that what README.md and docs/*.md name in code (`...` and code
# blocks) and in links exists in the source tree, so that the pages stay
# true as the code moves:
# - a path below a top-level folder of the tree exists (a header also as
#   <folder>/include/<path>, as code includes it; a command of scripts/ is
#   executable); paths with placeholders (<...>, *, $VAR) and paths below
#   build/ are left out, but a program named as build/<preset>/bin/X must be
#   named somewhere in the tree;
# - a long option (--name) is one of the program it goes with: the program
#   of the tree (add_executable, or a command of scripts/ and cmake/) named
#   in the same code line (or the line it continues), else in the same
#   sentence, else in the same paragraph; with several named there, it must
#   be an option of each. The option must appear in that program's own
#   sources (those of its add_executable; for a script the script and
#   scripts/lib/). An option with no program of the tree about it, a CMake
#   setting (-DNAME) and an environment variable (NAME_WITH_UNDERSCORES)
#   appear somewhere in the tree outside the pages, as do every single-word
#   code span (a target, a test, a function; a DLL, program or library by
#   its name without "lib" and extension) and the word after --preset and
#   --target;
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

# The programs of the tree and their own sources: "program<TAB>file". A
# program's add_executable names its sources (a variable by the set() of
# the same file); a command of scripts/ and cmake/ is its own file, the
# scripts with their helpers.
find . \( -path ./build -o -path ./out -o -path './.*' \) -prune -o -name CMakeLists.txt -print0 |
  xargs -0 awk '
    function done_file(   rest, call, n, w, i, v, m, f, k, first, name, file, dir) {
      if (text == "") return
      dir = list; sub(/\/[^\/]*$/, "", dir)
      split("", vars)
      rest = text
      while (match(rest, /set\([A-Za-z_0-9]+[^)]*\)/)) {
        call = substr(rest, RSTART + 4, RLENGTH - 5)
        n = split(call, w, /[ \t]+/)
        for (i = 2; i <= n; i++) if (w[i] != "") vars[w[1]] = vars[w[1]] " " w[i]
        rest = substr(rest, RSTART + RLENGTH)
      }
      rest = text
      while (match(rest, /add_executable\([^)]*\)/)) {
        call = substr(rest, RSTART + 15, RLENGTH - 16)
        rest = substr(rest, RSTART + RLENGTH)
        n = split(call, w, /[ \t]+/)
        first = 1
        for (i = 1; i <= n; i++) {
          if (w[i] == "") continue
          if (first) { name = w[i]; first = 0; continue }
          if (w[i] ~ /^\$\{[A-Za-z_0-9]+\}$/) {
            v = substr(w[i], 3, length(w[i]) - 3)
            m = split(vars[v], f, /[ \t]+/)
            for (k = 1; k <= m; k++) if (f[k] != "") print name "\t" dir "/" f[k]
            continue
          }
          file = w[i]
          sub(/^\$\{CMAKE_SOURCE_DIR\}\//, "./", file)
          sub(/^\$\{CMAKE_CURRENT_SOURCE_DIR\}\//, "", file)
          if (file ~ /\$/ || file !~ /\./) continue
          print name "\t" (file ~ /^\.\// ? file : dir "/" file)
        }
      }
      text = ""
    }
    FNR == 1 { done_file(); list = FILENAME }
    { sub(/#.*/, ""); text = text " " $0 }
    END { done_file() }' >"$work/programs"
for f in scripts/* cmake/*; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  printf '%s\t./%s\n' "$f" "$f" >>"$work/programs"
  case $f in scripts/*) for l in scripts/lib/*; do [ -f "$l" ] && printf '%s\t./%s\n' "$f" "$l"; done ;; esac
done >>"$work/programs"

# What the pages name, one a line: "what<TAB>name<TAB>page:line", what
# being "name" (look it up in the tree), "path", "link" or "option" (with a
# fourth field: the programs it goes with, separated by blanks; none: look
# it up in the tree).
awk -v outside="$OUTSIDE" -v programs="$work/programs" '
  BEGIN {
    n = split(outside, o, " "); for (i = 1; i <= n; i++) skip[o[i]] = 1
    while ((getline line < programs) > 0) { split(line, f, "\t"); program[f[1]] = 1 }
  }
  function out(what, name, where) { if (!(name in skip)) print what "\t" name "\t" where }
  function trim(w) { sub(/^\(/, "", w); sub(/[,.;:)]+$/, "", w); return w }
  # The program of the tree that a word names (a path by its last part), or "".
  function program_of(word,   p, b) {
    p = trim(word)
    b = p; sub(/^.*\//, "", b); sub(/\.exe$/, "", b)
    if (p in program) return p
    return (p ~ /\// && (b in program)) ? b : ""
  }
  # The programs of the tree that a text names, separated by blanks.
  function programs_in(text,   n, w, i, p, seen, list) {
    n = split(text, w, /[ \t`]+/)
    list = ""
    for (i = 1; i <= n; i++) {
      p = program_of(w[i])
      if (p != "" && !(p in seen)) { seen[p] = 1; list = list (list == "" ? "" : " ") p }
    }
    return list
  }
  function union(a, b) { return programs_in(a " " b) }
  # The command of a code line or span (its first word after variables set
  # for it): the program of the tree, "" for another program, "-" when the
  # text starts with an option (its program is named around it).
  function command_of(text,   n, w, i) {
    n = split(text, w, /[ \t]+/)
    for (i = 1; i <= n; i++) {
      if (w[i] == "" || w[i] ~ /^[A-Z_][A-Z0-9_]*=/) continue
      if (w[i] ~ /^--/) return "-"
      return program_of(w[i])
    }
    return "-"
  }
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
  # progs: the programs of the tree its options go with.
  function words(text, where, progs,   n, w, i, name) {
    n = split(text, w, /[ \t]+/)
    for (i = 1; i <= n; i++) {
      if (w[i] ~ /\//) out("path", trim(w[i]), where)
      else if (w[i] ~ /^--[a-z]/) { name = w[i]; sub(/=.*/, "", name); out("option", trim(name), where "\t" progs) }
      if ((w[i - 1] == "--preset" || w[i - 1] == "--target") && w[i] ~ /^[A-Za-z]/)
        out("name", trim(w[i]), where)
    }
    upper_names(text, where)
  }
  function span(text, where, progs,   name, command) {
    command = command_of(text)
    if (command != "-") progs = command
    if (text ~ /^[A-Za-z_.][A-Za-z0-9_.:-]*[A-Za-z0-9]$/) {
      name = text
      if (name ~ /\.(dll|so|exe)$/) { sub(/\.[a-z]+$/, "", name); sub(/^lib/, "", name) }
      out("name", name, where)
    }
    words(text, where, progs)
  }
  # The code spans of a text, each followed by a blank.
  function code_of(text,   rest, i, j, all) {
    rest = text
    all = ""
    while ((i = index(rest, "`")) > 0) {
      rest = substr(rest, i + 1)
      j = index(rest, "`")
      if (j == 0) break
      all = all substr(rest, 1, j - 1) " "
      rest = substr(rest, j + 1)
    }
    return all
  }
  # A line of code: its options go with its command, or with that of the
  # line it continues. The programs of a block of code lines are kept for a
  # paragraph that goes on with the sentence the block interrupted.
  function code_line(line, where,   progs) {
    progs = command_of(line)
    if (progs == "-") progs = continued ? continued_progs : ""
    continued = line ~ /\\[ \t]*$/
    continued_progs = progs
    if (!in_block) block_progs = ""
    in_block = 1
    block_progs = union(block_progs, progs)
    words(line, where, progs)
  }
  # A paragraph, sentence by sentence (ended by ". " outside code): the
  # options of each go with the programs it names, else with those named
  # before it in the paragraph (or in the code lines whose sentence the
  # paragraph goes on with), else with those of the whole paragraph.
  function flush(   rest, i, c, incode, sentence, n, k, s, all, own, earlier, progs) {
    all = programs_in(code_of(para))
    earlier = inherited
    n = 0
    sentence = ""
    incode = 0
    for (i = 1; i <= length(para); i++) {
      c = substr(para, i, 1)
      if (c == "`") incode = !incode
      sentence = sentence c
      if (!incode && c == "." && substr(para, i + 1, 1) == " ") { s[++n] = sentence; sentence = "" }
    }
    if (sentence != "") s[++n] = sentence
    for (k = 1; k <= n; k++) {
      own = programs_in(code_of(s[k]))
      progs = own != "" ? own : earlier != "" ? earlier : all
      earlier = union(earlier, own)
      rest = s[k]
      while ((i = index(rest, "`")) > 0) {
        rest = substr(rest, i + 1)
        c = index(rest, "`")
        if (c == 0) break
        span(substr(rest, 1, c - 1), where, progs)
        rest = substr(rest, c + 1)
      }
    }
    rest = para
    while (match(rest, /\]\([^)]+\)/)) {
      out("link", substr(rest, RSTART + 2, RLENGTH - 3), where)
      rest = substr(rest, RSTART + RLENGTH)
    }
    para = ""
  }
  FNR == 1 { flush(); fenced = 0; code = 0; blank = 1; in_block = 0; continued = 0 }
  /^ *```/ { flush(); fenced = !fenced; next }
  fenced { code_line($0, FILENAME ":" FNR); next }
  /^    / && (blank || code) { flush(); code = 1; code_line($0, FILENAME ":" FNR); next }
  /^[[:space:]]*$/ { flush(); blank = 1; code = 0; continued = 0; next }
  {
    if (para == "") {
      where = FILENAME ":" FNR
      inherited = in_block && $0 ~ /^[a-z]/ ? block_progs : ""
      in_block = 0
    }
    para = para == "" ? $0 : para " " $0
    blank = 0; code = 0
  }
  END { flush() }' "${pages[@]}" >"$work/named" || { echo "docs_check: the pages could not be read"; exit 1; }

: >"$work/missing"
missing() { printf '%s: %s\n' "$2" "$1" >>"$work/missing"; }
# Nothing read is nothing checked: pages without a name, or a tree without
# a program, fail.
[ -s "$work/named" ] || missing "no name, path or link found in the pages" "${pages[*]}"
awk -F'\t' '$1 !~ /^(scripts|cmake)\//' "$work/programs" | grep -q . ||
  missing "no program of the tree's CMakeLists.txt found (add_executable): no option could be checked" "${pages[0]}"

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
# Options with programs: each in the sources of each of its programs.
declare -A sources=()
while IFS=$'\t' read -r prog file; do sources[$prog]+="$file"$'\n'; done <"$work/programs"
awk -F'\t' '$1 == "option" && $4 != ""' "$work/named" | sort -u >"$work/options"
while IFS=$'\t' read -r _ option where progs; do
  for prog in $progs; do
    mapfile -t files < <(printf '%s' "${sources[$prog]}")
    grep -qsE -- "(^|[^A-Za-z0-9-])$option([^A-Za-z0-9-]|\$)" "${files[@]}" ||
      missing "$option (not an option of $prog)" "$where"
  done
done <"$work/options"
# The others are names.
awk -F'\t' '$1 == "option" && $4 == "" { $1 = "name" } 1' OFS='\t' "$work/named" >"$work/named.new"
mv "$work/named.new" "$work/named"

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
