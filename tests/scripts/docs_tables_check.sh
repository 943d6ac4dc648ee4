#!/usr/bin/env bash
# Checks the pages' tables of numbers against the one place that defines
# each number:
# - docs/first-exchange.md, the table headed "| number | name | where |":
#   each row names the constant of its number, and the constant has that
#   number: an SCP error number of comm/scp/scp_errors.h (and each export
#   that the row's "where" names is one that the header says sets it), a
#   library result of base/result_codes.h (shown as the engineering software
#   shows it, signed; a 0xFFF2nnnn result as the open leaves it, its low 16
#   bits), or a response word of comm/scp/scp_services.cpp (a connect's
#   answer, set by no export).
# - docs/installer.md, the table whose second column holds EXIT_ names: its
#   codes and names are those of setup/installer/exit_codes.nsh, every one
#   of them and no other.
# A table, a row or a definition that is not found is a difference too, so
# that a page or a file changed past the check's reading cannot pass.
# Prints each difference with its page and line; ends with 1 then.
#   docs_tables_check.sh [SOURCE_ROOT]
set -u
export LC_ALL=C
root=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../..}" && pwd)
cd "$root" || exit 1

errors=comm/scp/scp_errors.h
results=base/result_codes.h
responses=comm/scp/scp_services.cpp
exits=setup/installer/exit_codes.nsh
exchange=docs/first-exchange.md
installer=docs/installer.md
for f in "$errors" "$results" "$responses" "$exits" "$exchange" "$installer"; do
  [ -f "$f" ] || { echo "docs_tables_check: $f is missing"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zuv-docs-tables.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

{
  # The constants: "name<TAB>number<TAB>kind<TAB>the exports that set it"
  # (kind: scp, result or response; the exports from the comment lines
  # right above each SCP error number).
  awk -v errors="$errors" -v results="$results" -v responses="$responses" '
    FILENAME == errors && /^\/\// { comment = comment " " $0; next }
    FILENAME == errors && match($0, /^inline constexpr std::int32_t kScp[A-Za-z]+ = [0-9]+;/) {
      split(substr($0, RSTART, RLENGTH - 1), f, " ")
      sets = ""
      rest = comment
      while (match(rest, /(SCP_|SetSinec)[A-Za-z_]+/)) {
        sets = sets " " substr(rest, RSTART, RLENGTH)
        rest = substr(rest, RSTART + RLENGTH)
      }
      print f[4] "\t" f[6] "\tscp\t" sets " "; n[errors]++
    }
    FILENAME == errors { comment = ""; next }
    FILENAME == results && match($0, /constexpr Result [A-Z0-9_]+ = 0x[0-9A-Fa-f]+;/) {
      split(substr($0, RSTART, RLENGTH - 1), f, " ")
      print f[3] "\t" toupper(substr(f[5], 3)) "\tresult\t"; n[results]++
      next
    }
    FILENAME == responses && match($0, /constexpr std::uint16_t kResp[A-Za-z]+ = [0-9]+;/) {
      split(substr($0, RSTART, RLENGTH - 1), f, " ")
      print f[3] "\t" f[5] "\tresponse\t"; n[responses]++
    }
    END {
      if (!n[errors]) print "!" errors ": no SCP error numbers found (inline constexpr std::int32_t kScp... = N;)"
      if (!n[results]) print "!" results ": no library results found (constexpr Result NAME = 0x...;)"
      if (!n[responses]) print "!" responses ": no response words found (constexpr std::uint16_t kResp... = N;)"
    }' "$errors" "$results" "$responses" >"$work/constants"
  sed -n 's/^!//p' "$work/constants"
  awk -F'\t' -v page="$exchange" '
    function hex(s,    i, v) {
      v = 0
      for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789ABCDEF", substr(s, i, 1)) - 1
      return v
    }
    NR == FNR {
      if (!/^!/) { number[$1] = $2; kind[$1] = $3; sets[$1] = $4 }
      next
    }
    /^\| *number *\| *name *\| *where *\|/ { table = 1; tables++; getline; next }
    table && !/^\|/ { table = 0 }
    !table { next }
    {
      rows++
      split($0, cell, "|")
      shown = cell[2]; gsub(/[ `]/, "", shown)
      name = cell[3]; gsub(/[ `]/, "", name)
      where = cell[4]
      at = page ":" FNR ": "
      if (shown !~ /^-?[0-9]+$/) { print at "a row without a number: " shown; next }
      if (!(name in kind)) { print at shown " names " (name == "" ? "no constant" : name ", which is defined nowhere"); next }
      k = kind[name]
      if (k == "result" && number[name] ~ /^FFF2/) {
        # The open leaves the low 16 bits of such a result as its error.
        low = hex(substr(number[name], 5))
        if (shown != low "") print at shown " is not " name " (0x" number[name] "), which an open leaves as " low
      } else if (k == "result") {
        value = shown + 0 < 0 ? sprintf("%08X", shown + 4294967296) : sprintf("%08X", shown)
        if (value != number[name]) print at shown " (0x" value ") is not " name " (0x" number[name] ")"
      } else if (shown != number[name]) {
        print at shown " is not " name " (" number[name] ")"
      }
      exports = where ~ /SCP_|SetSinec/
      if (k == "response" && exports) print at name " is a response word, set by no export"
      if (k != "scp") next
      rest = where
      while (match(rest, /(SCP_|SetSinec)[A-Za-z_]+/)) {
        export = substr(rest, RSTART, RLENGTH)
        if (index(sets[name], " " export " ") == 0) print at name " is not set by " export
        rest = substr(rest, RSTART + RLENGTH)
      }
    }
    END {
      if (!tables) print page ": no table of SCP error numbers (headed \"| number | name | where |\")"
      else if (!rows) print page ": the table of SCP error numbers has no rows"
    }' "$work/constants" "$exchange"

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
      if (length(defined) == 0) print table ": no exit codes found (!define EXIT_... N)"
      if (length(shown) == 0) print page ": no table of exit codes (a row with an EXIT_ name)"
      else for (code in defined) if (!(code in shown)) print where[code] ": exit code " code " (" defined[code] ") is not in the table of " page
    }' "$exits" "$installer" | sort
} >"$work/problems"

if [ -s "$work/problems" ]; then
  cat "$work/problems"
  echo "docs_tables_check: $(wc -l <"$work/problems") differences between the pages' tables and their definitions"
  exit 1
fi
echo "docs_tables_check: the error numbers of $exchange and the exit codes of $installer are those defined"
