# shellcheck shell=bash
# What the shell tests share. Sourced by a test (ctest runs each as
# "bash /path/of/the/test.sh ..."), after it has read its arguments:
#   . "$(dirname "${BASH_SOURCE[0]}")/../support/shell_kit.sh" || exit 1
#   kit_start NAME [SECONDS]
# kit_start makes $work, a scratch folder of the test's own that goes at the
# test's end, after the test's own at_exit when it defines one (to end the
# processes it started); sets $bound, the seconds within which whatever the
# test tries must end, when given; and counts the failures that fail and
# expect report. kit_end ends the test: 0 and its message when nothing
# failed, else 1.

kit_start() { # name [bound in seconds]
  KIT_NAME=$1
  failures=0
  [ $# -lt 2 ] || bound=$2
  work=$(mktemp -d "${TMPDIR:-/tmp}/zuv-$1.XXXXXX") || exit 1
  trap kit_exit EXIT
}

kit_exit() {
  if declare -F at_exit >/dev/null; then at_exit; fi
  [ -z "${work:-}" ] || rm -rf "$work"
}

fail() { # what went wrong
  echo "FAILED: $*"
  failures=$((failures + 1))
}

expect() { # what, expected, got
  [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}

kit_end() { # message when all passed
  if [ "$failures" -eq 0 ]; then
    echo "$1"
    exit 0
  fi
  echo "$KIT_NAME: $failures failed"
  exit 1
}
