# Starting a stand-in program that serves a TCP port, for scripts/run. The
# stand-in says where it listens on its first line, and only once it does; one
# that cannot listen ends with the reason instead. So the first line tells
# whether the listener is our own stand-in (never some other program on the
# port), and the start stops at once when it is not, naming the program that
# holds the port. Sourced; STEP_NAME is the prefix of its lines.

# The longest wait for the first line of a stand-in, in seconds.
STANDIN_START_BOUND=${STANDIN_START_BOUND:-10}

# "NAME (pid N)" of the program that listens on the TCP port of the address
# (or of every address), as ss shows it; "a program ss does not name" when ss
# shows a listener but not whose it is; nothing when ss shows none.
port_holder() { # address port
  command -v ss >/dev/null 2>&1 || return 0
  ss -ltnpH "sport = :$2" 2>/dev/null | awk -v a="$1" -v p="$2" '
    $4 == a ":" p || $4 == "0.0.0.0:" p || $4 == "*:" p || $4 == "[::]:" p ||
    $4 == "[::ffff:" a "]:" p {
      if (match($0, /users:\(\("[^"]*",pid=[0-9]+/)) {
        split(substr($0, RSTART + 8, RLENGTH - 8), f, "\"")
        sub(/^,pid=/, "", f[3])
        print f[2] " (pid " f[3] ")"
      } else {
        print "a program ss does not name"
      }
      exit
    }'
}

# Starts the command with its input from a pipe of ours (STANDIN_IN, the
# descriptor that standin_stop writes "quit" to; STANDIN_PID its process) and
# waits for its first line. A line that starts with READY is shown and the
# start succeeds; any other line, silence for STANDIN_START_BOUND seconds or
# the stand-in's end stop it: the reason and the program that holds the port
# are said, and the answer is 1. The stand-in's later output goes on to our
# standard error. DIR takes the pipes.
standin_start() { # dir ready address port command...
  local dir=$1 ready=$2 address=$3 port=$4
  shift 4
  rm -f "$dir/standin-input" "$dir/standin-output"
  mkfifo "$dir/standin-input" "$dir/standin-output"
  "$@" <"$dir/standin-input" >"$dir/standin-output" 2>&1 &
  STANDIN_PID=$!
  local out line=""
  exec {STANDIN_IN}>"$dir/standin-input" {out}<"$dir/standin-output"
  if IFS= read -r -t "$STANDIN_START_BOUND" line <&"$out" && [[ $line == "$ready"* ]]; then
    echo "$line"
    cat <&"$out" >&2 &
    exec {out}<&-
    return 0
  fi
  exec {out}<&-
  [ -n "$line" ] || line="$(basename "$1") did not say within $STANDIN_START_BOUND s that it listens"
  echo "$STEP_NAME: $line" >&2
  local holder
  holder=$(port_holder "$address" "$port")
  if [ -n "$holder" ]; then
    echo "$STEP_NAME: $address TCP port $port is held by $holder" >&2
  fi
  standin_stop
  return 1
}

# Ends the stand-in: "quit" on its input, then its input ends; one still
# running after STANDIN_START_BOUND seconds is ended by a signal.
standin_stop() {
  # It may have ended already: a write to its closed input is no failure.
  (echo quit >&"$STANDIN_IN") 2>/dev/null || true
  exec {STANDIN_IN}>&-
  local i
  for ((i = 0; i < STANDIN_START_BOUND * 20; i++)); do
    kill -0 "$STANDIN_PID" 2>/dev/null || break
    sleep 0.05
  done
  kill "$STANDIN_PID" 2>/dev/null || true
  wait "$STANDIN_PID" 2>/dev/null || true
}
