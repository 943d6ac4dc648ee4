#!/usr/bin/env bash
# Tests docs_tables_check.sh on a scratch tree whose pages' tables differ
# from their definitions in each way it must see: an SCP error number the
# header does not define, an export that does not set the number, a
# negative number that is no library result, a 0xFFF2nnnn result shown
# otherwise than as the open leaves it (its low 16 bits), two rows whose
# numbers are swapped against their constants, a response word said to be set by an
# export, an exit code under another name, one the setup does not have,
# one shown twice and one missing. The rows that agree must pass
# unreported. Then the same tree with what the check reads taken away one
# at a time (the table's header changed, a table without rows, a file
# without its definitions): each must fail, never pass on nothing.
#   docs_tables_check_test.sh DOCS_TABLES_CHECK
set -u
check=$1
# shellcheck source-path=SCRIPTDIR source=../support/shell_kit.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/shell_kit.sh" || exit 1
kit_start docs-tables-test

tree=$work/tree
mkdir -p "$tree/comm/scp" "$tree/base" "$tree/setup/installer" "$tree/docs"
cat >"$tree/comm/scp/scp_errors.h" <<'FILE'
// SCP_open: the open failed.
inline constexpr std::int32_t kScpErrOpenFailed = 784;
// SCP_open: no record.
inline constexpr std::int32_t kScpErrNoRecord = 786;
// SCP_open, SCP_openW: no properties library.
// SCP_send: refused.
inline constexpr std::int32_t kScpErrRefused = 898;
// SCP_receive: no answer ready.
inline constexpr std::int32_t kScpErrNoAnswerReady = 896;
FILE
printf 'inline constexpr Result TRL_ERR_BAD_PARAM = 0xFFF00001;\ninline constexpr Result TRL40_ERROR_ADAPTER_REMOVED = 0xFFF20008;\n' \
  >"$tree/base/result_codes.h"
printf 'constexpr std::uint16_t kRespTimeout = 16;\nconstexpr std::uint16_t kRespRejected = 22;\n' \
  >"$tree/comm/scp/scp_services.cpp"
printf '; done\n!define EXIT_OK 0\n; cancelled\n!define EXIT_CANCELLED 1\n; first\n!define EXIT_FIRST 14\n; second\n!define EXIT_SECOND 24\n' \
  >"$tree/setup/installer/exit_codes.nsh"
cat >"$tree/docs/first-exchange.md" <<'PAGE'
| number | name | where | what it means |
|---|---|---|---|
| 784 | `kScpErrOpenFailed` | `SCP_open` | failed |
| 898 | `kScpErrRefused` | `SCP_open`, `SCP_send` | refused |
| 896 | `kScpErrNoAnswerReady` | `SCP_send` | not set there |
| 785 | `kScpErrNotDefined` | `SCP_open` | not defined |
| -1048575 | `TRL_ERR_BAD_PARAM` | `SCP_open` | a library result |
| -1048574 | `TRL_ERR_BAD_PARAM` | `SCP_open` | another library result |
| 784 | `kScpErrNoRecord` | `SCP_open` | no record, the number of another |
| 786 | `kScpErrOpenFailed` | `SCP_open` | failed, the number of another |
| 22 | `kRespRejected` | connect | a response word |
| 16 | `kRespTimeout` | `SCP_open` | a response word set by an export |
| 8 | `TRL40_ERROR_ADAPTER_REMOVED` | `SCP_open` | its low 16 bits, as the open leaves them |
| -917496 | `TRL40_ERROR_ADAPTER_REMOVED` | `SCP_open` | whole, as the open never leaves it |
| 9 | `TRL40_ERROR_ADAPTER_REMOVED` | `SCP_open` | the low bits of another |
| 65544 | `TRL40_ERROR_ADAPTER_REMOVED` | `SCP_open` | more than 16 bits |
PAGE
cat >"$tree/docs/installer.md" <<'PAGE'
| code | name | when |
|---|---|---|
| 0 | `EXIT_OK` | done |
| 14 | `EXIT_SECOND` | the name of another |
| 14 | `EXIT_FIRST` | twice |
| 30 | `EXIT_NONE` | no such code |
| 24 | `EXIT_SECOND` | the second |
PAGE
out=$(bash "$check" "$tree")
rc=$?
expected="docs/first-exchange.md:5: kScpErrNoAnswerReady is not set by SCP_send
docs/first-exchange.md:6: 785 names kScpErrNotDefined, which is defined nowhere
docs/first-exchange.md:8: -1048574 (0xFFF00002) is not TRL_ERR_BAD_PARAM (0xFFF00001)
docs/first-exchange.md:9: 784 is not kScpErrNoRecord (786)
docs/first-exchange.md:10: 786 is not kScpErrOpenFailed (784)
docs/first-exchange.md:12: kRespTimeout is a response word, set by no export
docs/first-exchange.md:14: -917496 is not TRL40_ERROR_ADAPTER_REMOVED (0xFFF20008), which an open leaves as 8
docs/first-exchange.md:15: 9 is not TRL40_ERROR_ADAPTER_REMOVED (0xFFF20008), which an open leaves as 8
docs/first-exchange.md:16: 65544 is not TRL40_ERROR_ADAPTER_REMOVED (0xFFF20008), which an open leaves as 8
docs/installer.md:4: exit code 14 is EXIT_FIRST in setup/installer/exit_codes.nsh, not EXIT_SECOND
docs/installer.md:5: exit code 14 twice
docs/installer.md:6: exit code 30 (EXIT_NONE) is not in setup/installer/exit_codes.nsh
setup/installer/exit_codes.nsh:4: exit code 1 (EXIT_CANCELLED) is not in the table of docs/installer.md
docs_tables_check: 13 differences between the pages' tables and their definitions"
if [ "$rc" -ne 1 ] || [ "$out" != "$expected" ]; then
  fail "docs_tables_check.sh ended with $rc and printed:
$out
expected (ending with 1):
$expected"
fi

# Nothing to compare: each case changes one file of a good tree, and the
# check must end with 1 saying what it did not find.
good=$work/good
cp -r "$tree" "$good"
printf '| number | name | where |\n|---|---|---|\n| 784 | `kScpErrOpenFailed` | `SCP_open` |\n' \
  >"$good/docs/first-exchange.md"
printf '| code | name |\n|---|---|\n| 0 | `EXIT_OK` |\n| 1 | `EXIT_CANCELLED` |\n| 14 | `EXIT_FIRST` |\n| 24 | `EXIT_SECOND` |\n' \
  >"$good/docs/installer.md"
out=$(bash "$check" "$good")
[ $? -eq 0 ] || fail "the good tree does not pass: $out"
# case | file | its new content | the line said
while IFS='|' read -r name file content line; do
  [ -n "$name" ] || continue
  rm -rf "$work/case" && cp -r "$good" "$work/case"
  printf '%b' "$content" >"$work/case/$file"
  out=$(bash "$check" "$work/case")
  rc=$?
  [ "$rc" -eq 1 ] || fail "$name: status $rc, expected 1: $out"
  line=$(printf '%b' "$line")
  grep -qxF -- "$line" <<<"$out" || fail "$name: no line '$line' in: $out"
done <<'CASES'
the header's first word changed|docs/first-exchange.md|\x7c code \x7c name \x7c where \x7c\n\x7c---\x7c---\x7c---\x7c\n\x7c 999 \x7c `kScpErrOpenFailed` \x7c `SCP_open` \x7c\n|docs/first-exchange.md: no table of SCP error numbers (headed "\x7c number \x7c name \x7c where \x7c")
a table without rows|docs/first-exchange.md|\x7c number \x7c name \x7c where \x7c\n\x7c---\x7c---\x7c---\x7c\n\ntext\n|docs/first-exchange.md: the table of SCP error numbers has no rows
no SCP error numbers|comm/scp/scp_errors.h|#define SCP_ERR_OPEN_FAILED 784\n|comm/scp/scp_errors.h: no SCP error numbers found (inline constexpr std::int32_t kScp... = N;)
no library results|base/result_codes.h|enum { TRL_ERR_BAD_PARAM = 1 };\n|base/result_codes.h: no library results found (constexpr Result NAME = 0x...;)
no response words|comm/scp/scp_services.cpp|enum { kRespRejected = 22 };\n|comm/scp/scp_services.cpp: no response words found (constexpr std::uint16_t kResp... = N;)
no exit codes|setup/installer/exit_codes.nsh|!define OK 0\n|setup/installer/exit_codes.nsh: no exit codes found (!define EXIT_... N)
no table of exit codes|docs/installer.md|\x7c code \x7c meaning \x7c\n\x7c 0 \x7c done \x7c\n|docs/installer.md: no table of exit codes (a row with an EXIT_ name)
CASES
kit_end "docs_tables_check_test: every difference was reported, and nothing to compare fails"
