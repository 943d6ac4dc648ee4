#!/usr/bin/env bash
# Runs cmake/gtest-batch-run over the probe program (batch_probe.cpp) on the
# batches of the table below, all side by side into one results folder, and
# checks each batch: its exit status, one line per case in its .cases file
# with the case's verdict, the failed cases' output (and why they failed) in
# its .failed file, and which cases shared a process (the probe logs each
# case with its process id). A Windows build's probe runs through the runner
# given after it (the wine wrapper that ctest uses).
#   gtest_batch_run_test.sh GTEST_BATCH_RUN PROBE [RUNNER...]
set -u
shopt -s extglob
batch_run=$1 probe=$2
shift 2
runner=("$@")
# The time limit of a case (the hanging cases sleep 60 s). It bounds a
# process's start too, which takes seconds when the machine is busy: more
# than 3 s for a sanitizer build beside the other phases, longer under
# wine. The runner counts whole seconds: it stops after limit - 1 s at the
# earliest.
limit=8
[ ${#runner[@]} -gt 0 ] && limit=10
# shellcheck source-path=SCRIPTDIR source=../support/shell_kit.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/shell_kit.sh" || exit 1
kit_start batch-test
results=$work/results
mkdir "$results"
# The probe under wine opens its log by a Windows path.
drive=""
[ ${#runner[@]} -gt 0 ] && drive=Z:

P=Probe K=Kinds/ProbeParam.Case
# One batch a line: name | environment | cases | exit status |
# verdicts (case=passed, skipped, or why it failed: Failed, Timeout, ended
# (its process ended during it), exit (an exit status after it passed),
# stuck (its process did not end after it), notrun) | the processes that ran
# cases, in order, " + " between them.
table="
probe:batch1of2 | - | $P.Passes:$P.Fails:$P.Skips:$K/0:$K/1 | 1
  | $P.Passes=passed $P.Fails=Failed $P.Skips=skipped $K/0=passed $K/1=Failed
  | $P.Passes,$P.Fails,$P.Skips,$K/0,$K/1 + $P.Passes,$P.Skips,$K/0
probe:batch2of2 | ZUV_PROBE_CRLF=1 | $P.Passes:$P.Fails:$P.Skips:$K/0:$K/1 | 1
  | $P.Passes=passed $P.Fails=Failed $P.Skips=skipped $K/0=passed $K/1=Failed
  | $P.Passes,$P.Fails,$P.Skips,$K/0,$K/1 + $P.Passes,$P.Skips,$K/0
all-pass | - | $P.Passes:$P.Skips:$K/0 | 0
  | $P.Passes=passed $P.Skips=skipped $K/0=passed
  | $P.Passes,$P.Skips,$K/0
hang | - | $P.Passes:$P.Hangs:$P.Skips:$K/0 | 1
  | $P.Passes=passed $P.Hangs=Timeout $P.Skips=skipped $K/0=passed
  | $P.Passes,$P.Hangs + $P.Passes,$P.Skips,$K/0
crash | ZUV_PROBE_CRLF=1 | $P.Passes:$P.Crashes:$P.Fails:$K/0 | 1
  | $P.Passes=passed $P.Crashes=ended $P.Fails=Failed $K/0=passed
  | $P.Passes,$P.Crashes + $P.Passes,$P.Fails,$K/0 + $P.Passes,$K/0
hang-crash | - | $P.Hangs:$P.Crashes:$P.Skips | 1
  | $P.Hangs=Timeout $P.Crashes=ended $P.Skips=skipped
  | $P.Hangs + $P.Crashes + $P.Skips
error-at-exit | - | $P.Passes:$P.LeavesAnErrorAtExit:$K/0 | 1
  | $P.Passes=passed $P.LeavesAnErrorAtExit=exit $K/0=passed
  | $P.Passes,$P.LeavesAnErrorAtExit,$K/0 + $P.Passes + $P.LeavesAnErrorAtExit + $K/0
error-at-exit-alone | - | $P.LeavesAnErrorAtExit | 1
  | $P.LeavesAnErrorAtExit=exit
  | $P.LeavesAnErrorAtExit
error-at-exit-after-failure | - | $P.Fails:$P.LeavesAnErrorAtExit | 1
  | $P.Fails=Failed $P.LeavesAnErrorAtExit=exit
  | $P.Fails,$P.LeavesAnErrorAtExit + $P.LeavesAnErrorAtExit
hang-at-exit | - | $P.Passes:$P.HangsAtExit | 1
  | $P.Passes=passed $P.HangsAtExit=stuck
  | $P.Passes,$P.HangsAtExit + $P.Passes + $P.HangsAtExit
no-line-end | - | $P.Passes:$P.Skips:$P.PrintsNoLineEnd | 0
  | $P.Passes=passed $P.Skips=skipped $P.PrintsNoLineEnd=passed
  | $P.Passes,$P.Skips,$P.PrintsNoLineEnd
unknown-case | - | $P.Passes:$P.NoSuchCase | 1
  | $P.Passes=passed $P.NoSuchCase=notrun
  | $P.Passes
"

# The start of the line in .failed that heads a case failed for a reason.
heading() { # case reason
  case $2 in
    Failed) head="$1 (Failed):" ;;
    Timeout) head="$1 (Timeout: stopped after $limit s)" ;;
    ended) head="$1 (its process ended during it, exit status" ;;
    exit) head="$1 (exit status" ;;
    stuck) head="$1 (its process did not end" ;;
    notrun) head="$1 (did not run" ;;
  esac
}

# The table's rows, each joined to one line.
mapfile -t rows < <(awk 'NF == 0 { next } /^  \|/ { row = row $0; next } { if (row != "") print row; row = $0 }
  END { if (row != "") print row }' <<<"$table")
# A table read as no rows would check nothing.
[ ${#rows[@]} -gt 0 ] || fail "batch all: the table has no rows"

# Every batch at once, into the one results folder.
pids=()
for i in "${!rows[@]}"; do
  IFS='|' read -r name env cases _ <<<"${rows[$i]}"
  read -r name <<<"$name"
  read -r env <<<"$env"
  read -r cases <<<"$cases"
  [ "$env" = - ] && env=""
  (
    start=$SECONDS
    # shellcheck disable=SC2086
    env ZUV_CASE_RESULTS="$results" ZUV_PROBE_LOG="$drive$work/$i.log" $env \
      timeout 60 "$batch_run" "$name" "$limit" "$cases" -- "${runner[@]}" "$probe" >"$work/$i.out" 2>&1
    echo "$? $((SECONDS - start))" >"$work/$i.rc"
  ) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

# The checks use the shell's own commands: the machine is shared, and a
# process start costs much when it is busy.
files=()
for i in "${!rows[@]}"; do
  IFS='|' read -r name _ cases want_rc verdicts processes <<<"${rows[$i]}"
  read -r name <<<"$name"
  read -r want_rc <<<"$want_rc"
  read -r -a verdicts <<<"$verdicts"
  read -r -a processes <<<"$processes"
  processes=${processes[*]}
  # The batch runner's file name of a batch.
  file=${name//[^A-Za-z0-9_.-]/_}
  files+=("$file.cases" "$file.failed")
  f=$results/$file
  read -r rc took <"$work/$i.rc"
  echo "=== batch $name: exit status $rc after $took s"
  before=$failures

  [ "$rc" = "$want_rc" ] || fail "batch $name: exit status $rc, expected $want_rc"
  # A hang costs the time limit, at most twice in a batch here, and never
  # the hanging case's own time.
  [ "$took" -lt 45 ] || fail "batch $name: took $took s"

  # One line per case, with its verdict, and no other.
  lines=()
  [ -f "$f.cases" ] && mapfile -t lines <"$f.cases"
  declare -A verdict_of=()
  for line in "${lines[@]}"; do
    c=${line#*$'\t'}
    [ -n "${verdict_of[$c]:-}" ] && fail "batch $name: $c has two lines"
    verdict_of[$c]=${line%%$'\t'*}
  done
  [ ${#lines[@]} -eq ${#verdicts[@]} ] || fail "batch $name: ${#lines[@]} lines for ${#verdicts[@]} cases"
  for v in "${verdicts[@]}"; do
    c=${v%=*} how=${v##*=}
    [[ $how == @(passed|skipped) ]] || how=failed
    [ "${verdict_of[$c]:-none}" = "$how" ] || fail "batch $name: $c ${verdict_of[$c]:-has no line}, expected $how"
  done
  unset verdict_of

  # A failed case's heading says why, and its own output follows it; a
  # case that did not fail has none.
  lines=()
  [ -f "$f.failed" ] && mapfile -t lines <"$f.failed"
  declare -A block_of=()
  c=""
  for line in "${lines[@]}"; do
    [[ $line == " "* ]] || c=${line%% (*}
    block_of[$c]+=$line$'\n'
  done
  for v in "${verdicts[@]}"; do
    c=${v%=*} how=${v##*=}
    block=${block_of[$c]:-}
    if [[ $how == @(passed|skipped) ]]; then
      [ -z "$block" ] || fail "batch $name: $c is in the failures file"
      continue
    fi
    heading "$c" "$how"
    [[ $block == "$head"* ]] || fail "batch $name: $c failed not as \"$head\":
$block"
    [[ $how == notrun || $block == *$'\n'"  probe output of $c"$'\n'* ]] ||
      fail "batch $name: the failures file lacks the output of $c:
$block"
    [[ $how != exit || $block == *"probe: error report at exit"* ]] ||
      fail "batch $name: the failures file lacks the report at the exit of $c:
$block"
  done
  unset block_of
  [[ ${lines[*]} != *$'\r'* ]] || fail "batch $name: carriage returns in its failures file"

  # The processes: the cases each ran, in the order they ran.
  lines=()
  [ -f "$work/$i.log" ] && mapfile -t lines <"$work/$i.log"
  declare -A process_of=()
  groups=()
  for line in "${lines[@]}"; do
    line=${line%$'\r'}
    pid=${line%% *}
    if [ -z "${process_of[$pid]:-}" ]; then
      process_of[$pid]=${#groups[@]}
      groups+=("${line#* }")
    else
      groups[${process_of[$pid]}]+=",${line#* }"
    fi
  done
  unset process_of
  got=""
  for g in "${groups[@]}"; do got+="${got:+ + }$g"; done
  [ "$got" = "$processes" ] || fail "batch $name: processes:
  $got
  expected:
  $processes"

  if [ "$failures" -ne "$before" ]; then
    mapfile -t lines <"$work/$i.out"
    printf '    %s\n' "${lines[@]}"
  fi
done

# Side by side, each batch wrote its own two files and no others.
got=("$results"/*)
got=("${got[@]#"$results/"}")
[ "${#got[@]}" -eq "${#files[@]}" ] || fail "batch all: the results folder holds: ${got[*]}"
for f in "${files[@]}"; do
  [ -f "$results/$f" ] || fail "batch all: $f is missing"
done

kit_end "gtest_batch_run_test: all batches as expected"
