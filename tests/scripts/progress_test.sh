#!/usr/bin/env bash
# Tests the progress lines of scripts/test (scripts/lib/progress.sh): what
# they read from a build's and a ctest run's logs, and that a step under
# with_progress keeps its output in its log, its exit status and its time,
# also when it leaves a process running (as the wine server stays).
#   progress_test.sh SOURCE_ROOT
set -u
root=$1
# shellcheck source-path=SCRIPTDIR source=../support/shell_kit.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/shell_kit.sh" || exit 1
kit_start progress-test
PROGRESS_SECONDS=1
# shellcheck source=/dev/null
. "$root/scripts/lib/progress.sh"

for n in "0 0" "999 999" "1000 1,000" "1756 1,756" "100000 100,000" "1234567 1,234,567"; do
  expect "thousands ${n% *}" "${n#* }" "$(thousands "${n% *}")"
done

# A build log: CMake's configure lines, then Ninja's steps; the last counts.
log=$work/build.log
printf -- '-- Configuring done\n' >"$log"
expect "build before its first step" "configuring" "$(build_progress "$log")"
expect "build without a log yet" "configuring" "$(build_progress "$work/none.log")"
printf '[1/3377] Building CXX object a.o\nwarning: [2/9] is no step\n[1204/3377] Building CXX object b.o\nIn file included from x.h:\n' >>"$log"
expect "build under way" "building, 1,204 of 3,377 steps" "$(build_progress "$log")"

# A ctest log with -j: start lines, ended tests in any order, a failed
# test's output among them. Skipped and disabled tests count as ended, not
# failed.
log=$work/tests.log
expect "tests without a log yet" "tests starting" "$(tests_progress "$work/none.log")"
cat >"$log" <<'EOF'
Test project /build/linux
      Start  3: a
      Start  1: b
   1/1756 Test    #3: a ..................................   Passed    0.02 sec
   2/1756 Test    #1: b ..................................***Failed    1.20 sec
[ RUN      ] Suite.Case
 3/9 Test #4 inside a test's output is no ended test
   3/1756 Test    #7: c:batch1of2 ........................***Timeout 120.01 sec
   4/1756 Test   #12: d ..................................***Skipped   0.00 sec
   5/1756 Test  #900: e ..................................***Exception: SegFault  0.10 sec
   6/1756 Test #1001: f ..................................   Passed    3.00 sec
   7/1756 Test   #90: Unreachable/L3Contract.Holds/Case  # GetParam() = Case ...***Not Run (Disabled)   0.00 sec
EOF
expect "tests under way" "tests 7 of 1,756, 3 failed" "$(tests_progress "$log")"
: >"$work/empty.log"
expect "tests before the first ends" "tests starting" "$(tests_progress "$work/empty.log")"

# with_progress: a step of 2.5 s prints a progress line a second into the
# caller's output, its own output into the log; its status comes back; a
# process it leaves behind (with the log open) does not hold it up. The
# bound lies far from both the step (2.5 s, longer on a loaded machine) and
# the process left behind (60 s).
step() {
  local i
  for i in 1 2 3 4 5; do
    echo "[$i/5] step $i"
    sleep 0.5
  done
  sleep 60 &
  echo $! >"$work/left.pid"
  return 3
}
log=$work/step.log
: >"$log"
start=$(date +%s%N)
with_progress phase build "$log" step >"$work/lines"
rc=$?
took=$((($(date +%s%N) - start) / 1000000))
kill "$(cat "$work/left.pid")" 2>/dev/null
expect "the step's status" 3 "$rc"
expect "the step's output in its log" "[5/5] step 5" "$(tail -n 1 "$log")"
[ "$took" -le 30000 ] || fail "the step of 2.5 s took $took ms under with_progress"
if ! grep -qE '^phase: building, [1-5] of 5 steps$' "$work/lines" ||
  grep -vqE '^phase: building, [1-5] of 5 steps$' "$work/lines"; then
  fail "the progress lines of the step:
$(sed 's/^/    /' "$work/lines")"
fi

kit_end "progress lines: all checks passed"
