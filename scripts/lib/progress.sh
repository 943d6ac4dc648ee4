# The progress lines of scripts/test: while a phase builds or runs its
# tests, a line about once a minute says how far it has come, read from the
# step's log, so that a long quiet phase cannot be taken for a hung one.
# Nothing is built or run for it. Sourced.

# Seconds between two progress lines of a step.
PROGRESS_SECONDS=${PROGRESS_SECONDS:-60}

# A count with thousands separators: 1756 as "1,756".
thousands() { # number
  local n=$1 out=""
  while [ "${#n}" -gt 3 ]; do
    out=",${n: -3}$out"
    n=${n:0:${#n}-3}
  done
  echo "$n$out"
}

# How far a build is, from Ninja's "[done/total]" lines in its log.
build_progress() { # log
  local step
  step=$(tac "$1" 2>/dev/null | grep -m 1 -oE '^\[[0-9]+/[0-9]+\]')
  if [ -z "$step" ]; then
    echo "configuring"
    return
  fi
  step=${step#[}
  step=${step%]}
  echo "building, $(thousands "${step%/*}") of $(thousands "${step#*/}") steps"
}

# How far a ctest run is, from its log: the tests ended so far (a batch of
# a program's cases counts as one test) and how many of them failed
# (skipped and disabled ones did not).
tests_progress() { # log
  local done total failed
  read -r done total failed < <(awk '
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
      split($1, n, "/"); total = n[2]; done++
      if (index($0, "***") && !index($0, "***Skipped") && !index($0, "***Not Run (Disabled)")) failed++
    }
    END { print done + 0, total + 0, failed + 0 }' "$1" 2>/dev/null)
  if [ "${done:-0}" -eq 0 ]; then
    echo "tests starting"
    return
  fi
  echo "tests $(thousands "$done") of $(thousands "$total"), $failed failed"
}

# Runs a command with its output appended to a log and, beside it, prints
# "<phase>: <progress>" every PROGRESS_SECONDS from that log. The poller
# waits on a pipe that the command's end closes, so it stops at once and
# the step takes no longer.
with_progress() { # phase, kind (build or tests), log, command...
  local phase=$1 kind=$2 log=$3 dir poller stop rc
  shift 3
  dir=$(mktemp -d)
  mkfifo "$dir/stop"
  progress_poll "$phase" "$kind" "$log" <"$dir/stop" &
  poller=$!
  exec {stop}>"$dir/stop"
  # The command and what it leaves running (a wine server) must not hold
  # the pipe open.
  "$@" >>"$log" 2>&1 {stop}>&-
  rc=$?
  exec {stop}>&-
  wait "$poller"
  rm -rf "$dir"
  return "$rc"
}

progress_poll() { # phase, kind, log; stdin: the pipe that ends it
  local rc
  while :; do
    read -r -t "$PROGRESS_SECONDS" _
    rc=$?
    # A time-out (status above 128) means a minute more; anything else, the
    # end of the pipe.
    [ "$rc" -gt 128 ] || return 0
    echo "$1: $("$2_progress" "$3")"
  done
}
