#!/usr/bin/env bash
# The two queries of the logical-device judge, run by xmllint on the fixture
# files: each file selects what the judge's table assumes (one root, the
# number of Unit values, and the Unit text), independently of pugixml.
# Usage: check_fixture_queries.sh FIXTURE_FOLDER
set -uo pipefail
dir=$1/logdevice
root='count(/LogDevice)'
unit='/LogDevice/Busparameter/LocalSettings/Parameter[Name[text()="Unit"]]/Value'

# file  roots  units  unit text ("-" for none; "!" when the file is no XML)
table='
full_path.xml 1 1 C:\ZuvExist\s7onlinx.dll
full_path_upper.xml 1 1 C:\ZUVEXIST\S7ONLINX.DLL
full_path_siemens.xml 1 1 c:\zuvexist\siemensx.dll
id_sieqz_upper.xml 1 1 C:\ZuvExist\s7onlinx.dll
id_sieqz_mixed.xml 1 1 C:\ZuvExist\s7onlinx.dll
id_siekv.xml 1 1 C:\ZuvExist\s7onlinx.dll
id_missing.xml 1 1 C:\ZuvExist\s7onlinx.dll
id_empty.xml 1 1 C:\ZuvExist\s7onlinx.dll
unit_brace_open.xml 1 1 {C:\ZuvExist\s7onlinx.dll
unit_brace_close.xml 1 1 C:\ZuvExist\s7onlinx.dll}
unit_six.xml 1 1 c:\a.b
unit_seven.xml 1 1 c:\ab.c
unit_empty.xml 1 1 -
unit_missing.xml 1 0 -
unit_twice.xml 1 2 C:\ZuvExist\s7onlinx.dll
bare_name.xml 1 1 s7onlinx.dll
missing_folder.xml 1 1 C:\Nowhere\s7onlinx.dll
other_name.xml 1 1 C:\ZuvExist\acmestack.dll
other_name_missing_folder.xml 1 1 C:\Nowhere\acmestack.dll
long_folder.xml 1 1 ?
long_name.xml 1 1 ?
two_roots.xml ! ! !
not_xml.xml ! ! !
'
status=0 checked=0
while read -r file roots units text; do
  [ -n "$file" ] || continue
  checked=$((checked + 1))
  if [ "$roots" = "!" ]; then
    if xmllint --noout "$dir/$file" 2>/dev/null; then
      echo "$file: xmllint reads it, the table says it is no XML"; status=1
    fi
    continue
  fi
  got_roots=$(xmllint --xpath "$root" "$dir/$file" 2>/dev/null)
  got_units=$(xmllint --xpath "count($unit)" "$dir/$file" 2>/dev/null)
  got_text=$(xmllint --xpath "string($unit)" "$dir/$file" 2>/dev/null)
  [ -n "$got_text" ] || got_text=-
  [ "$got_roots" = "$roots" ] || { echo "$file: $got_roots roots, expected $roots"; status=1; }
  [ "$got_units" = "$units" ] || { echo "$file: $got_units units, expected $units"; status=1; }
  if [ "$text" = "?" ]; then
    [ ${#got_text} -gt 256 ] || { echo "$file: unit of ${#got_text} characters, expected more than 256"; status=1; }
  elif [ "$got_text" != "$text" ]; then
    echo "$file: unit '$got_text', expected '$text'"; status=1
  fi
done <<<"$table"
files=$(ls "$dir"/*.xml | wc -l)
[ "$checked" = "$files" ] || { echo "$checked files in the table, $files in $dir"; status=1; }
exit $status
