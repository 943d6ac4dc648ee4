#!/usr/bin/env bash
# Each check of the project on an input where it finds nothing to check
# must fail, saying so, never pass on nothing: the export check with a .def
# without exports and with an objdump that shows no export table, the
# import check with one that shows no import, the installer check with an
# installer that 7z lists nothing of and with an empty list, the resource
# check on an empty folder, the names check on pages that name nothing and
# on a tree without programs, the leftover check without stand-in programs
# to look for, and the test count with a ctest run that found no test.
# (The tables check has its own test: docs_tables_check_test.sh.) The
# objdump and 7z here are fakes that print what the case gives.
#   checks_nothing_test.sh SOURCE_ROOT
set -u
root=$1
# shellcheck source-path=SCRIPTDIR source=../support/shell_kit.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/shell_kit.sh" || exit 1
kit_start checks-nothing

# An objdump that prints the file FAKE_OUT, and a 7z likewise.
mkdir -p "$work/bin"
printf '#!/bin/sh\ncat "$FAKE_OUT"\n' >"$work/bin/objdump"
printf '#!/bin/sh\ncat "$FAKE_OUT"\n' >"$work/bin/7z"
chmod +x "$work/bin/objdump" "$work/bin/7z"
: >"$work/empty"
: >"$work/file.dll"
printf 'LIBRARY file\nEXPORTS\n  Open @1\n' >"$work/one.def"
printf 'LIBRARY file\n; nothing exported\n' >"$work/none.def"
printf 'Ordinal Base 1\n[Ordinal/Name Pointer] Table\n\t[   0] Open\n\n' >"$work/exports"
printf '\tDLL Name: KERNEL32.dll\n' >"$work/imports"
printf 'Path = $_1_/a.dll\n' >"$work/listing"
printf '# files\n$VAR/a.dll\n' >"$work/list"
printf '# no files\n\n' >"$work/nolist"
mkdir -p "$work/nobin"

# The docs check on a tree whose pages name nothing, and on one without a
# program.
mkdir -p "$work/docs-none/docs" "$work/docs-none/tools" "$work/docs-noprog/docs" "$work/docs-good/docs" \
  "$work/docs-good/tools"
printf 'add_executable(tool tool.cpp)\n' >"$work/docs-none/tools/CMakeLists.txt"
printf 'Plain words only.\n' >"$work/docs-none/README.md"
printf 'Nothing here either.\n' >"$work/docs-none/docs/page.md"
printf 'Run `tool`.\n\n    tools/\n' >"$work/docs-noprog/README.md"
printf 'See `tools/x.txt`.\n' >"$work/docs-noprog/docs/page.md"
mkdir -p "$work/docs-noprog/tools" && : >"$work/docs-noprog/tools/x.txt"
printf 'tool\n' >"$work/docs-noprog/tools/names.txt"
cp -r "$work/docs-none/tools" "$work/docs-good/"
printf 'Run `tool`.\n\n    docs/\n    tools/\n' >"$work/docs-good/README.md"
printf 'See `tools/CMakeLists.txt`.\n' >"$work/docs-good/docs/page.md"

# The leftover check's tree without stand-in programs.
mkdir -p "$work/leftover-root/standins/none" "$work/leftover-build"
printf '# no programs\n' >"$work/leftover-root/standins/none/CMakeLists.txt"
leftovers() { # root
  bash -c '. "$1/scripts/lib/leftovers.sh"; ROOT=$2; end_leftover_standins "$3"' \
    leftovers "$root" "$1" "$work/leftover-build"
}

# A ctest log of a run that found no test, counted.
printf 'Test project /x\nNo tests were found!!!\n' >"$work/ctest-none.log"
count() { # log
  bash -c '. "$1/scripts/lib/ctest.sh"; REPORT=$2; count_ctest "$3" "ctest of x"; echo "$passed passed, $failed failed"' \
    count "$root" "$work/report" "$1"
}

# Runs one case: STATUS and OUT.
run() { # fake output file, command...
  local fake=$1
  shift
  OUT=$(FAKE_OUT=$fake PATH="$work/bin:$PATH" "$@" 2>&1)
  STATUS=$?
}

# case | fake output | command | status | a line it says
while IFS='|' read -r name fake command status line; do
  [ -n "$name" ] || continue
  eval "args=($command)"
  run "$work/$fake" "${args[@]}"
  [ "$STATUS" = "$status" ] || fail "$name: status $STATUS, expected $status ($OUT)"
  grep -qF -- "$line" <<<"$OUT" || fail "$name: no line '$line' in: $OUT"
done <<CASES
exports, both there|exports|bash "$root/scripts/check-exports" objdump "$work/file.dll" "$work/one.def"|0|
exports, a .def without exports|empty|bash "$root/scripts/check-exports" objdump "$work/file.dll" "$work/none.def"|1|check-exports: $work/none.def names no export (no EXPORTS lines)
exports, no export table shown|empty|bash "$root/scripts/check-exports" objdump "$work/file.dll" "$work/one.def"|1|check-exports: objdump shows no export table of $work/file.dll
imports, one there|imports|bash "$root/scripts/check-imports" objdump "$work/file.dll"|0|
imports, none shown|empty|bash "$root/scripts/check-imports" objdump "$work/file.dll"|1|check-imports: objdump shows no imported DLL of $work/file.dll
installer, as listed|listing|bash "$root/scripts/check-installer" "$work/file.dll" "$work/list"|0|check-installer: 1 files as listed
installer, nothing listed by 7z|empty|bash "$root/scripts/check-installer" "$work/file.dll" "$work/list"|1|check-installer: 7z lists no file of $work/file.dll
installer, nothing listed and a list without files|empty|bash "$root/scripts/check-installer" "$work/file.dll" "$work/nolist"|1|check-installer: $work/nolist names no file
installer, a list without files|listing|bash "$root/scripts/check-installer" "$work/file.dll" "$work/nolist"|1|check-installer: $work/nolist names no file
resources, an empty folder|empty|bash "$root/scripts/check-resources" "$work/nobin"|1|check-resources: $work/nobin/QZPlexonB.dll missing
docs, pages that name something|empty|bash "$root/tests/scripts/docs_check.sh" "$work/docs-good"|0|docs_check: every name of 2 pages exists
docs, pages that name nothing|empty|bash "$root/tests/scripts/docs_check.sh" "$work/docs-none"|1|README.md docs/page.md: no name, path or link found in the pages
docs, a tree without programs|empty|bash "$root/tests/scripts/docs_check.sh" "$work/docs-noprog"|1|README.md: no program of the tree's CMakeLists.txt found (add_executable): no option could be checked
leftovers, the project's stand-ins|empty|leftovers "$root"|0|
leftovers, no stand-in programs|empty|leftovers "$work/leftover-root"|0|no stand-in program found in $work/leftover-root/standins/*/CMakeLists.txt (add_executable): none could be looked for
ctest, a run that found no test|empty|count "$work/ctest-none.log"|0|0 passed, 1 failed
CASES
grep -qF "FAILED: ctest of x found no test" "$work/report" || fail "the count's report: $(cat "$work/report" 2>&1)"

kit_end "checks_nothing_test: every check fails on nothing"
