# Steps of scripts/setup and scripts/run: a line when a step starts and one
# with its time when it ends, so that a long quiet command cannot be taken
# for a hung one. A command's output goes to the step log; when it fails, the
# tail of that log is shown. Sourced; the caller sets STEP_NAME (the prefix
# of every line) and STEP_LOG (the log file).

# Seconds as "42 s" or "6 min 05 s".
step_duration() { # seconds
  local s=$1
  if [ "$s" -ge 60 ]; then
    printf '%d min %02d s' $((s / 60)) $((s % 60))
  else
    printf '%d s' "$s"
  fi
}

step_begin() { # what
  STEP_WHAT=$1
  STEP_START=$(date +%s)
  echo "$STEP_NAME: $STEP_WHAT ..."
}

step_end() {
  echo "$STEP_NAME: $STEP_WHAT: done in $(step_duration $(($(date +%s) - STEP_START)))"
}

fail() { # message
  echo "$STEP_NAME: $*" >&2
  if [ -s "$STEP_LOG" ]; then
    echo "$STEP_NAME: the last lines of its log ($STEP_LOG):" >&2
    tail -n 40 "$STEP_LOG" >&2
  fi
  exit 1
}

# Takes the lock of descriptor FD (with flock's OPTION, -s for a shared one).
# While another process holds it, says what it waits for (WHO: who holds it,
# when known), then every LOCK_REPORT_SECONDS how long it has waited, and
# at the end how long it took: no wait is silent.
LOCK_REPORT_SECONDS=${LOCK_REPORT_SECONDS:-60}
wait_lock() { # fd what [who] [option]
  local fd=$1 what=$2 who=${3:-} option=${4:-} start
  flock -n $option "$fd" && return 0
  start=$(date +%s)
  echo "$STEP_NAME: waiting for $what${who:+ ($who)}"
  until flock -w "$LOCK_REPORT_SECONDS" $option "$fd"; do
    echo "$STEP_NAME: still waiting for $what: $(step_duration $(($(date +%s) - start))) so far"
  done
  echo "$STEP_NAME: $what ended after $(step_duration $(($(date +%s) - start)))"
}

# Runs a command with its output in the step log; a failure ends the script.
quiet() { # command...
  "$@" >>"$STEP_LOG" 2>&1 || fail "failed: $*"
}
