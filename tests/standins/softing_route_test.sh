#!/usr/bin/env bash
# The Softing board's route of docs/first-exchange.md with the board's
# stand-in program, as the page gives it: without the stand-in the open
# answers -1048562 (no board); with it the library finds the board at its
# device file and the exchange reads the station's flags (00 01 02 03), also
# with two programs reading at once, each its own; the
# device file's BoardNr reaches the stand-in of that board, and a board
# without the station refuses the connect (22). The stand-in ends when its
# input ends.
#   softing_route_test.sh BIN_DIR
set -u
bin=$1
# shellcheck source-path=SCRIPTDIR source=../support/shell_kit.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/shell_kit.sh" || exit 1
kit_start softing-route 20
sim_pid=
at_exit() {
  [ -n "$sim_pid" ] || return
  exec 7>&-
  kill "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
}

export ZUVALON_ROOT=$work/root
folder=$ZUVALON_ROOT/Documents/KORVALINDE/ORVIX-Tarlin
mkdir -p "$folder"
echo '<Tarlin><Device><DevType>S7_SOFTING</DevType></Device></Tarlin>' >"$folder/Tarlin40CfgDev0007.xml"
# shellcheck disable=SC2046
export $("$bin/pgpc_standin" folder)
"$bin/pgpc_standin" create MySofting --type 8 --cp MPI --ts-adr 7 >/dev/null || fail "the logical device"
echo 'active = 2' >"$ZUVALON_ROOT/board.txt"

exchange() {
  OUT=$(timeout "$bound" "$bin/engineering_host" --dll "$bin/libOrvixPlexonL4.so" \
    open MySofting , s7open , connect 2 0 2 , read MB 0 0 4 , s7close , close 2>&1)
}

# Starts the stand-in with these options, its input the descriptor 7, and
# waits for its first line.
start_board() { # options...
  rm -f "$work/in" "$work/out"
  mkfifo "$work/in" "$work/out"
  SOFTING_SCENARIO=$ZUVALON_ROOT/board.txt timeout "$bound" "$bin/softing_board_sim" "$@" \
    <"$work/in" >"$work/out" 2>"$work/err" &
  sim_pid=$!
  exec 7>"$work/in"
  local line=""
  IFS= read -r -t "$bound" line <"$work/out"
  case $line in
    "softing_board_sim: board "*" at $ZUVALON_ROOT/Devices/PROFIBUS/Board"*/Pb0/Service) ;;
    *) fail "the stand-in's first line: '$line' $(cat "$work/err")" ;;
  esac
}

# Ends the stand-in's input: it ends at once, well within the bound.
stop_board() {
  exec 7>&-
  wait "$sim_pid"
  expect "the stand-in's status at the end of its input" 0 "$?"
  sim_pid=
}

exchange
grep -q "open: handle 0xFFFFFFFF, SCP error -1048562" <<<"$OUT" || fail "without the stand-in: $OUT"

start_board
exchange
grep -q "open: handle 0x0007, SCP error 0" <<<"$OUT" || fail "the open: $OUT"
grep -q "connect: response 1," <<<"$OUT" || fail "the connect: $OUT"
grep -q "read: response 3, .* 00 01 02 03$" <<<"$OUT" || fail "the read: $OUT"

# Two programs on the board at once, one reading MB 0 to 3, the other MB 4
# to 7: each gets its own answers.
reads() { # start
  local c="open MySofting , s7open , connect 2 0 2" n
  for ((n = 0; n < 50; n++)); do c="$c , read MB 0 $1 4"; done
  echo "$c , s7close , close"
}
# shellcheck disable=SC2046
timeout "$bound" "$bin/engineering_host" --dll "$bin/libOrvixPlexonL4.so" $(reads 0) >"$work/first" 2>&1 &
first=$!
# shellcheck disable=SC2046
timeout "$bound" "$bin/engineering_host" --dll "$bin/libOrvixPlexonL4.so" $(reads 4) >"$work/second" 2>&1
wait "$first"
expect "the first program's own reads" 50 "$(grep -c '^< read: response 3, .* 00 01 02 03$' "$work/first")"
expect "the second program's own reads" 50 "$(grep -c '^< read: response 3, .* 04 05 06 07$' "$work/second")"
stop_board

# Board 1, named by the device file, without the station.
echo '<Tarlin><Device><DevType>S7_SOFTING</DevType>
  <S7_Softing><BoardNr>1</BoardNr></S7_Softing></Device></Tarlin>' >"$folder/Tarlin40CfgDev0007.xml"
echo 'active = 3' >"$ZUVALON_ROOT/board.txt"
start_board --board 1
exchange
grep -q "open: handle 0x0007, SCP error 0" <<<"$OUT" || fail "the open of board 1: $OUT"
grep -q "connect: response 22," <<<"$OUT" || fail "the connect without the station: $OUT"
stop_board

kit_end "the Softing route runs as the page gives it"
