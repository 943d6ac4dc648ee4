#!/usr/bin/env bash
# Checks the pages' tables of numbers against the one place that defines
# each number:
# - docs/first-exchange.md, the table whose first column is "number": a row
#   of an SCP export (its "where" names SCP_... or SetSinec...) gives an SCP
#   error number of comm/scp/scp_errors.h, and each export it names is one
#   that the header says sets that number; a negative number is a library
#   result of base/result_codes.h (the number as the engineering software
#   shows it, signed). Rows of other places (a connect's response word) are
#   not SCP error numbers and are left alone.
# - docs/installer.md, the table whose second column holds EXIT_ names: its
#   codes and names are those of setup/installer/exit_codes.nsh, every one
#   of them and no other.
# Prints each difference with its page and line; ends with 1 then.
#   docs_tables_check.sh [SOURCE_ROOT]
set -u
export LC_ALL=C
root=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../..}" && pwd)
cd "$root" || exit 1

errors=comm/scp/scp_errors.h
results=base/result_codes.h
exits=setup/installer/exit_codes.nsh
exchange=docs/first-exchange.md
installer=docs/installer.md
for f in "$errors" "$results" "$exits" "$exchange" "$installer"; do
  [ -f "$f" ] || { echo "docs_tables_check: $f is missing"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zuv-docs-tables.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

{
  # The SCP error numbers: "number<TAB>the exports that set it", from the
  # comment lines right above each constant.
  awk '
    /^\/\// { comment = comment " " $0; next }
    match($0, /^inline constexpr std::int32_t kScp[A-Za-z]+ = [0-9]+;/) {
      number = $0; sub(/;.*/, "", number); sub(/.*= /, "", number)
      sets = ""
      rest = comment
      while (match(rest, /(SCP_|SetSinec)[A-Za-z_]+/)) {
        sets = sets " " substr(rest, RSTART, RLENGTH)
        rest = substr(rest, RSTART + RLENGTH)
      }
      print number "\t" sets " "
    }
    { comment = "" }' "$errors" >"$work/errors"
  awk -F'\t' -v page="$exchange" -v results="$results" '
    NR == FNR { sets[$1] = $2; next }
    FILENAME == results {
      if (match($0, /= 0x[0-9A-Fa-f]+;/)) result[toupper(substr($0, RSTART + 4, RLENGTH - 5))] = 1
      next
    }
    /^\| *number *\|/ { table = 1; next }
    table && !/^\|/ { table = 0 }
    table && /^\| *-?[0-9]+ *\|/ {
      split($0, cell, "|")
      number = cell[2]; gsub(/[ `]/, "", number)
      where = cell[3]
      if (number + 0 < 0) {
        hex = sprintf("%08X", number + 4294967296)
        if (!(hex in result)) print page ":" FNR ": " number " (0x" hex ") is no result of " results
        next
      }
      if (where !~ /SCP_|SetSinec/) next
      if (!(number in sets)) { print page ":" FNR ": " number " is no SCP error number of the header"; next }
      rest = where
      while (match(rest, /(SCP_|SetSinec)[A-Za-z_]+/)) {
        name = substr(rest, RSTART, RLENGTH)
        if (index(sets[number], " " name " ") == 0) print page ":" FNR ": " number " is not set by " name
        rest = substr(rest, RSTART + RLENGTH)
      }
    }' "$work/errors" "$results" "$exchange"

  # The exit codes: "code name" from the setup's table and from the page's.
  awk -v page="$installer" -v table="$exits" '
    FILENAME == table {
      if ($1 == "!define" && $2 ~ /^EXIT_/) { defined[$3] = $2; where[$3] = FILENAME ":" FNR }
      next
    }
    /^\|/ {
      split($0, cell, "|")
      code = cell[2]; gsub(/[ `]/, "", code)
      name = cell[3]; gsub(/[ `]/, "", name)
      if (name !~ /^EXIT_/) next
      if (code in shown) print page ":" FNR ": exit code " code " twice"
      shown[code] = 1
      if (!(code in defined)) print page ":" FNR ": exit code " code " (" name ") is not in " table
      else if (defined[code] != name) print page ":" FNR ": exit code " code " is " defined[code] " in " table ", not " name
    }
    END {
      for (code in defined) if (!(code in shown)) print where[code] ": exit code " code " (" defined[code] ") is not in the table of " page
    }' "$exits" "$installer" | sort
} >"$work/problems"

if [ -s "$work/problems" ]; then
  cat "$work/problems"
  echo "docs_tables_check: $(wc -l <"$work/problems") differences between the pages' tables and their definitions"
  exit 1
fi
echo "docs_tables_check: the error numbers of $exchange and the exit codes of $installer are those defined"
