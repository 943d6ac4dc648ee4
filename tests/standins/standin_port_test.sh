#!/usr/bin/env bash
# The stand-in programs that serve a TCP port, and scripts/run's start of
# the stand-in PLC (scripts/lib/standin.sh), with the port held by a program
# that is none of ours: each program ends at once saying why it cannot listen
# (in use, with the address and port; needs root), and the start stops at
# once naming the program that holds the port. An address that none can use
# ends each with 1 too. A free port starts and stops.
#   standin_port_test.sh SOURCE_ROOT BIN_DIR
set -u
root=$1 bin=$2
# shellcheck source-path=SCRIPTDIR source=../support/shell_kit.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/shell_kit.sh" || exit 1
# Whatever is tried must end within 5 s: "at once".
kit_start standin-port 5
holders=()
at_exit() {
  local p
  for p in "${holders[@]}"; do
    kill "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
}

# A loopback address of the test's own (tests side by side never meet) and
# ports on it.
address=127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))
held_port=$((RANDOM % 10000 + 30000))
free_port=$((held_port + 10000))
low_port=$((RANDOM % 400 + 600))

# Holds address:port with a program of no stand-in's (perl); HOLDER is its
# pid once it listens.
hold() { # address port
  mkfifo "$work/holder.out"
  perl -MIO::Socket::INET -e '
    my $s = IO::Socket::INET->new(LocalAddr => $ARGV[0], LocalPort => $ARGV[1],
                                  Listen => 1, ReuseAddr => 1) or die "cannot hold: $!\n";
    $| = 1; print "holding\n"; sleep 120' "$1" "$2" >"$work/holder.out" 2>&1 &
  HOLDER=$!
  holders+=("$HOLDER")
  local line=""
  IFS= read -r -t 10 line <"$work/holder.out"
  [ "$line" = holding ] || { echo "the holder did not listen: $line"; exit 1; }
}
hold "$address" "$held_port"

# Runs a command with the bound; OUT its output, RC its status (124: it
# overran the bound).
run_bounded() { # command...
  OUT=$(timeout "$bound" "$@" </dev/null 2>&1)
  RC=$?
}

# Each program with the port held: status 1 and the reason.
in_use="cannot listen on $address TCP port $held_port: in use by another program (EADDRINUSE)"
for program in plc_standin zvpro_sim zvclassic_sim; do
  extra=()
  [ "$program" = plc_standin ] || extra=(--no-search)
  run_bounded "$bin/$program" "${extra[@]}" --address "$address" --port "$held_port"
  [ "$RC" -eq 1 ] || fail "$program on a held port: status $RC, expected 1 ($OUT)"
  case $OUT in
    *"$program: $in_use"*) ;;
    *) fail "$program on a held port says: '$OUT', expected '$program: $in_use'" ;;
  esac
done

# An address none of them can use (one of no interface here, a
# documentation address; nothing is sent to it): status 1, as for a held
# port, and the address said.
foreign=192.0.2.$((RANDOM % 250 + 1))
for program in plc_standin zvpro_sim zvclassic_sim; do
  extra=()
  [ "$program" = plc_standin ] || extra=(--no-search)
  run_bounded "$bin/$program" "${extra[@]}" --address "$foreign" --port "$free_port"
  [ "$RC" -eq 1 ] || fail "$program on $foreign: status $RC, expected 1 ($OUT)"
  case $OUT in
    *"$program: cannot listen on $foreign TCP port $free_port: "*) ;;
    *) fail "$program on $foreign says: '$OUT'" ;;
  esac
done

# A port below 1024 without the right to bind one: needs root.
no_bind=()
if [ "$(id -u)" -eq 0 ]; then
  no_bind=(setpriv --inh-caps=-net_bind_service --bounding-set=-net_bind_service)
fi
run_bounded "${no_bind[@]}" "$bin/plc_standin" --address "$address" --port "$low_port"
needs_root="plc_standin: cannot listen on $address TCP port $low_port: a port below 1024 needs root (EACCES)"
[ "$RC" -eq 1 ] || fail "plc_standin on port $low_port without the right: status $RC, expected 1 ($OUT)"
case $OUT in
  *"$needs_root"*) ;;
  *) fail "plc_standin on port $low_port without the right says '$OUT', expected '$needs_root'" ;;
esac

# scripts/run's start: the held port ends it at once with the holder named.
start() { # port
  timeout "$bound" bash -c '
    . "$1/scripts/lib/standin.sh"
    STEP_NAME=run
    dir=$2 address=$3 port=$4 bin=$5
    standin_start "$dir" "plc_standin: rack" "$address" "$port" \
      "$bin/plc_standin" --address "$address" --port "$port" || exit $?
    standin_stop' \
    start "$root" "$work/$1" "$address" "$1" "$bin" 2>&1
}
mkdir "$work/$held_port" "$work/$free_port"
OUT=$(start "$held_port")
RC=$?
[ "$RC" -eq 1 ] || fail "the start on a held port: status $RC, expected 1 ($OUT)"
holder_line="run: $address TCP port $held_port is held by perl (pid $HOLDER)"
case $OUT in
  *"$holder_line"*) ;;
  *) fail "the start on a held port says '$OUT', expected the line '$holder_line'" ;;
esac
# A free port: the stand-in's line, and it ends when told.
OUT=$(start "$free_port")
RC=$?
[ "$RC" -eq 0 ] || fail "the start on a free port: status $RC, expected 0 ($OUT)"
case $OUT in
  "plc_standin: rack 0 slot 2 at $address, port $free_port") ;;
  *) fail "the start on a free port says '$OUT'" ;;
esac

kit_end "all passed"
