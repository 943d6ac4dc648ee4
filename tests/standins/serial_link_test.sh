#!/usr/bin/env bash
# serial_adapter_sim's --link: made where nothing is, or over a link to a
# pty that is gone or to its own (a killed run's); a file, a folder or any
# other link at the path stays untouched and the program ends with 1 naming
# the path and the reason (a missing folder too). Its link goes at its end: its input's, the --while
# file's, SIGTERM's and SIGINT's.
#   serial_link_test.sh SERIAL_ADAPTER_SIM
set -u
sim=$1
# shellcheck source-path=SCRIPTDIR source=../support/shell_kit.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/shell_kit.sh" || exit 1
kit_start serial-link 10
pid=""
at_exit() {
  [ -z "$pid" ] || { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
}
link=$work/dosdevices/com1
mkdir -p "$work/dosdevices"

# Starts the program on the link; PTY is the pty it says once linked (empty
# when it ended instead), IN the descriptor of its input.
start() { # option...
  rm -f "$work/in" "$work/out"
  mkfifo "$work/in" "$work/out"
  # (SIGINT as in a terminal: a job in the background ignores it.)
  env --default-signal=INT "$sim" --link "$link" "$@" <"$work/in" >"$work/out" 2>&1 &
  pid=$!
  exec {IN}>"$work/in" {OUT}<"$work/out"
  PTY=""
  IFS= read -r -t "$bound" PTY <&"$OUT"
}
# Waits for the program's end; RC its status, REST what it said after.
finish() {
  REST=$(timeout "$bound" cat <&"$OUT")
  exec {OUT}<&- {IN}>&-
  wait "$pid" 2>/dev/null
  RC=$?
  pid=""
}

# Where the link can be made: it points at the pty, and goes at the end.
while IFS='|' read -r name before end status; do
  [ -n "$name" ] || continue
  rm -rf "$link"
  case $before in
    nothing) ;;
    "gone pty") ln -s /dev/pts/999999 "$link" ;;
  esac
  marker=$work/running
  : >"$marker"
  options=()
  [ "$end" = "while file" ] && options=(--while "$marker")
  start "${options[@]}"
  case $PTY in /dev/pts/*) ;; *) fail "$name: the program said '$PTY'"; finish; continue ;; esac
  [ "$(readlink "$link")" = "$PTY" ] || fail "$name: the link points at '$(readlink "$link")', not $PTY"
  case $end in
    input) exec {IN}>&- ;;
    "while file") rm -f "$marker" ;;
    SIGTERM) kill -TERM "$pid" ;;
    SIGINT) kill -INT "$pid" ;;
  esac
  finish
  [ "$RC" -eq "$status" ] || fail "$name, ended by $end: status $RC, expected $status ($REST)"
  [ -e "$link" ] || [ -L "$link" ] && fail "$name, ended by $end: the link stays"
done <<'CASES'
nothing there|nothing|input|0
a link to a pty that is gone|gone pty|input|0
nothing there|nothing|while file|0
nothing there|nothing|SIGTERM|143
nothing there|nothing|SIGINT|130
CASES

# A link a killed run left: its pty's number comes again to the next pty
# opened, mostly this program's own, which it takes (else that pty is gone).
# Another program on the machine may open a pty between the two runs and
# get that number: then the link names a live pty not its own, which it
# leaves as it is.
rm -rf "$link"
start
first=$PTY
kill -KILL "$pid"
finish
[ -L "$link" ] || fail "a killed run left no link to $first"
start
case $PTY in
  /dev/pts/*)
    [ "$(readlink "$link")" = "$PTY" ] || fail "over a killed run's link: it points at '$(readlink "$link")', not $PTY"
    exec {IN}>&-
    finish
    [ "$RC" -eq 0 ] || fail "over a killed run's link: status $RC ($REST)"
    ;;
  "serial_adapter_sim: cannot link $link to /dev/pts/"*": it exists, a link to $first (not a pty that is gone)")
    finish
    [ "$RC" -eq 1 ] || fail "over a killed run's link to $first, now another's: status $RC, expected 1"
    [ "$(readlink "$link")" = "$first" ] || fail "over a killed run's link to $first, now another's: it points at '$(readlink "$link")'"
    ;;
  *)
    fail "over a killed run's link to $first: the program said '$PTY'"
    finish
    ;;
esac

# What must stay: the program ends with 1 and says why.
state() { # what is at the link's path: listing, link target, file contents
  # (the folder and what is in it; not "..", which the run's own fifos touch)
  ls -ld "$work/dosdevices" 2>&1
  ls -lA "$work/dosdevices" 2>&1
  if [ -L "$link" ]; then readlink "$link"; elif [ -f "$link" ]; then cat "$link"; fi
  [ -f "$link/inside" ] && cat "$link/inside"
}
echo "keep me" >"$work/other"
while IFS='|' read -r name make reason; do
  [ -n "$name" ] || continue
  rm -rf "$work/dosdevices"
  mkdir -p "$work/dosdevices"
  case $make in
    file) echo "keep me" >"$link" ;;
    folder) mkdir "$link" && echo "keep me" >"$link/inside" ;;
    "link to a file") ln -s "$work/other" "$link" ;;
    "link to a live pty") ln -s /dev/ptmx "$link" ;;
    "no folder") rm -rf "$work/dosdevices" ;;
  esac
  before=$(state)
  start
  finish
  [ "$RC" -eq 1 ] || fail "$name: status $RC, expected 1 ($PTY $REST)"
  said="$PTY$REST"
  case $said in
    "serial_adapter_sim: cannot link $link to /dev/pts/"*": $reason") ;;
    *) fail "$name: said '$said', expected 'serial_adapter_sim: cannot link $link to /dev/pts/N: $reason'" ;;
  esac
  after=$(state)
  [ "$before" = "$after" ] || fail "$name: the path changed: before
$before
after
$after"
done <<CASES
a file|file|it exists, a file
a folder|folder|it exists, a folder
a link to a file|link to a file|it exists, a link to $work/other (not a pty that is gone)
a link to a pty there|link to a live pty|it exists, a link to /dev/ptmx (not a pty that is gone)
no folder|no folder|No such file or directory (its folder must exist)
CASES

kit_end "all passed"
