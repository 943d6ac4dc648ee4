#!/usr/bin/env bash
# scripts/run's S7 exchange (scripts/lib/exchange.sh) and the engineering
# stand-in's verdict: the good exchange ends with 0; a refused connect
# (nothing listens at the device's address, or the PLC refuses the slot)
# ends it non-zero with a line naming the connect and its answer. The
# stand-in itself: "expect" takes an error case's answer as the good one
# (and a good answer then fails), and a request without an answer within
# the wait says so.
#   run_exchange_test.sh SOURCE_ROOT BIN_DIR
# Needs root (a soft-PLC device connects to port 102); ends with 77 without.
set -u
root=$1 bin=$2
[ "$(id -u)" -eq 0 ] || { echo "needs root: port 102"; exit 77; }
# shellcheck source-path=SCRIPTDIR source=../support/shell_kit.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/shell_kit.sh" || exit 1
# Every case ends well within 60 s.
kit_start run-exchange 60
silent=""
at_exit() {
  [ -z "$silent" ] || { kill "$silent" 2>/dev/null; wait "$silent" 2>/dev/null; }
}

# Loopback addresses of the test's own (tests side by side never meet).
net=127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1))
plc=$net.$((RANDOM % 100 + 1))
other=$net.$((RANDOM % 100 + 120))

exchange() { # case device_address [plc option...]
  local name=$1
  shift
  OUT=$(timeout "$bound" bash -c '
    . "$1/scripts/lib/steps.sh"
    . "$1/scripts/lib/standin.sh"
    . "$1/scripts/lib/exchange.sh"
    STEP_NAME=run
    s7_exchange "$2" "$3" "${@:4}"' \
    exchange "$root" "$bin" "$work/$name" "$plc" "$@" </dev/null 2>&1)
  RC=$?
}

# case | device's address | PLC options | status | a part of the output
while IFS='|' read -r name device options status line; do
  [ -n "$name" ] || continue
  # shellcheck disable=SC2086
  exchange "$name" "$device" $options
  case $status in
    0) [ "$RC" -eq 0 ] || fail "$name: status $RC, expected 0: $OUT" ;;
    *) [ "$RC" -ne 0 ] && [ "$RC" -ne 124 ] || fail "$name: status $RC, expected a failure within $bound s: $OUT" ;;
  esac
  grep -qF -- "$line" <<<"$OUT" || fail "$name: no line '$line' in: $OUT"
done <<EOF2
good|$plc||0|< read: response 3, length 102, data 32 03 00 00 02 00 00 02 00 08 00 00 04 01 FF 04 00 20 00 00 00 00
refused, nothing at the address|$other||1|run: the S7 exchange failed at connect 2 0 2: response 22, where a good exchange gets response 1
refused, the PLC's slot|$plc|--slot 3|1|run: the S7 exchange failed at connect 2 0 2: response 22, where a good exchange gets response 1
EOF2

# The stand-in with a logical device of its own whose member is at ADDRESS.
export ZUVALON_ROOT="$work/host"
mkdir -p "$ZUVALON_ROOT"
unset Simatic_OAM_DATA
export "$("$bin/pgpc_standin" folder)"
"$bin/pgpc_standin" create SoftPLC --type 4 --cp H1 >/dev/null
host() { # timeout address command...
  local t=$1 address=$2
  shift 2
  OUT=$(timeout "$bound" "$bin/engineering_host" --dll "$bin/libOrvixPlexonL4.so" --timeout "$t" \
    member SoftPLC "$address" 0 2 , open SoftPLC , s7open , "$@" </dev/null 2>&1)
  RC=$?
}
host 5 "$other" connect 2 0 2 expect 22
[ "$RC" -eq 0 ] || fail "expect 22 of a refused connect: status $RC: $OUT"
host 5 "$other" connect 2 0 2
[ "$RC" -eq 1 ] || fail "a refused connect: status $RC, expected 1: $OUT"
grep -qxF "engineering_host: 1 of 4 commands failed, the first: connect 2 0 2: response 22, where a good exchange gets response 1" \
  <<<"$OUT" || fail "a refused connect: no line naming it: $OUT"
host 5 "$other" connect 2 0 2 expect 16
grep -qxF "engineering_host: 1 of 4 commands failed, the first: connect 2 0 2 expect 16: response 22, where response 16 was expected" \
  <<<"$OUT" && [ "$RC" -eq 1 ] || fail "expect 16 of a refused connect: status $RC: $OUT"
host 5 "$other" connect 2 0 2 expect x
[ "$RC" -eq 1 ] || fail "expect without a number: status $RC: $OUT"
OUT_OPEN=$(timeout "$bound" "$bin/engineering_host" --dll "$bin/libOrvixPlexonL4.so" \
  open NoSuchDevice expect 786 </dev/null 2>&1)
[ $? -eq 0 ] || fail "expect 786 of an open of no device: $OUT_OPEN"

# A listener that takes the connection and never answers: with a wait of
# 1 s the connect gets no answer, and says so.
mkfifo "$work/silent.out"
perl -MIO::Socket::INET -e '
  my $s = IO::Socket::INET->new(LocalAddr => $ARGV[0], LocalPort => 102, Listen => 5,
                                ReuseAddr => 1) or die "cannot listen: $!\n";
  $| = 1; print "listening\n"; my @c; while (my $c = $s->accept) { push @c, $c } ' \
  "$other" >"$work/silent.out" 2>&1 &
silent=$!
IFS= read -r -t 10 ready <"$work/silent.out"
if [ "$ready" = listening ]; then
  host 1 "$other" connect 2 0 2
  [ "$RC" -eq 1 ] || fail "a connect without an answer: status $RC, expected 1: $OUT"
  grep -qxF "< connect: no answer within 1 s" <<<"$OUT" || fail "a connect without an answer says: $OUT"
else
  fail "the silent listener did not listen: $ready"
fi

kit_end "all passed"
