#!/usr/bin/env bash
# Tests docs_tables_check.sh on a scratch tree whose pages' tables differ
# from their definitions in each way it must see: an SCP error number the
# header does not define, an export that does not set the number, a
# negative number that is no library result, an exit code under another
# name, one the setup does not have, one shown twice and one missing. The
# rows that agree (and a connect's response word, which is no SCP error
# number) must pass unreported.
#   docs_tables_check_test.sh DOCS_TABLES_CHECK
set -u
check=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zuv-docs-tables-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/comm/scp" "$work/base" "$work/setup/installer" "$work/docs"
cat >"$work/comm/scp/scp_errors.h" <<'FILE'
// SCP_open: the open failed.
inline constexpr std::int32_t kScpErrOpenFailed = 784;
// SCP_open, SCP_openW: no properties library.
// SCP_send: refused.
inline constexpr std::int32_t kScpErrRefused = 898;
// SCP_receive: no answer ready.
inline constexpr std::int32_t kScpErrNoAnswerReady = 896;
FILE
printf 'inline constexpr Result TRL_ERR_BAD_PARAM = 0xFFF00001;\n' >"$work/base/result_codes.h"
printf '; done\n!define EXIT_OK 0\n; cancelled\n!define EXIT_CANCELLED 1\n; first\n!define EXIT_FIRST 14\n; second\n!define EXIT_SECOND 24\n' \
  >"$work/setup/installer/exit_codes.nsh"
cat >"$work/docs/first-exchange.md" <<'PAGE'
| number | where | what it means |
|---|---|---|
| 784 | `SCP_open` | failed |
| 898 | `SCP_open`, `SCP_send` | refused |
| 896 | `SCP_send` | not set there |
| 786 | `SCP_open` | not defined |
| -1048575 | `SCP_open` | a library result |
| -1048574 | `SCP_open` | no library result |
| 22 | connect | a response word |
PAGE
cat >"$work/docs/installer.md" <<'PAGE'
| code | name | when |
|---|---|---|
| 0 | `EXIT_OK` | done |
| 14 | `EXIT_SECOND` | the name of another |
| 14 | `EXIT_FIRST` | twice |
| 30 | `EXIT_NONE` | no such code |
| 24 | `EXIT_SECOND` | the second |
PAGE
out=$(bash "$check" "$work")
rc=$?
expected="docs/first-exchange.md:5: 896 is not set by SCP_send
docs/first-exchange.md:6: 786 is no SCP error number of the header
docs/first-exchange.md:8: -1048574 (0xFFF00002) is no result of base/result_codes.h
docs/installer.md:4: exit code 14 is EXIT_FIRST in setup/installer/exit_codes.nsh, not EXIT_SECOND
docs/installer.md:5: exit code 14 twice
docs/installer.md:6: exit code 30 (EXIT_NONE) is not in setup/installer/exit_codes.nsh
setup/installer/exit_codes.nsh:4: exit code 1 (EXIT_CANCELLED) is not in the table of docs/installer.md
docs_tables_check: 7 differences between the pages' tables and their definitions"
if [ "$rc" -ne 1 ] || [ "$out" != "$expected" ]; then
  echo "FAILED: docs_tables_check.sh ended with $rc and printed:"
  echo "$out"
  echo "expected (ending with 1):"
  echo "$expected"
  exit 1
fi
echo "docs_tables_check_test: every difference was reported"
