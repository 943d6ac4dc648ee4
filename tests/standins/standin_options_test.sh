#!/usr/bin/env bash
# The stand-in programs' command lines: every option refuses a text it
# cannot read (status 2, a line naming the program, the option and the text,
# and no listener started), --help shows the usage (status 0), and the texts
# they can read are still taken. scripts/run's start of the PLC stand-in
# stops at a refused option and says why.
#   standin_options_test.sh SOURCE_ROOT BIN_DIR
set -u
root=$1 bin=$2
# shellcheck source-path=SCRIPTDIR source=../support/shell_kit.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/shell_kit.sh" || exit 1
kit_start standin-options 5

# A loopback address of the test's own; the programs that listen take a
# free port on it.
address=127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))

# Runs a command with the bound and no input; OUT its standard output, ERR
# its standard error, RC its status (124: it overran the bound).
run_bounded() { # command...
  OUT=$(timeout "$bound" "$@" </dev/null 2>"$work/err")
  RC=$?
  ERR=$(cat "$work/err")
}

plc=("$bin/plc_standin" --address "$address" --port 0)
pro=("$bin/zvpro_sim" --no-search --address "$address" --port 0)
classic=("$bin/zvclassic_sim" --no-search --address "$address" --port 0)
serial=("$bin/serial_adapter_sim")
engineering=("$bin/engineering_host" --dll "$bin/none.so")

# Texts refused: program, option, text, what the line says of it. The
# option comes after the good ones, so that it is the one refused.
number="is not a number from"
refusals=(
  "plc --port abc|$number 0 to 65535"
  "plc --port 1o99|$number 0 to 65535"
  "plc --port 99999|$number 0 to 65535"
  "plc --port |$number 0 to 65535"
  "plc --port -1|$number 0 to 65535"
  "plc --port +7|$number 0 to 65535"
  "plc --port 0x66|$number 0 to 65535"
  "plc --port  102|$number 0 to 65535"
  "plc --rack x|$number 0 to 7"
  "plc --rack 8|$number 0 to 7"
  "plc --slot 32|$number 0 to 31"
  "plc --slot 2x|$number 0 to 31"
  "plc --pdu 70000|$number 0 to 65535"
  "plc --read-bytes 1k|$number"
  "plc --read-pause -1|$number"
  "plc --window 4096x|$number"
  "plc --address 127.0.0|is not an address such as 127.0.0.2"
  "plc --address 127.0.0.1 x|is not an address such as 127.0.0.2"
  "plc --address 127.0.0.256|is not an address such as 127.0.0.2"
  "plc --address localhost|is not an address such as 127.0.0.2"
  "plc --address |is not an address such as 127.0.0.2"
  "pro --port abc|$number 0 to 65535"
  "pro --port 99999|$number 0 to 65535"
  "pro --port -1|$number 0 to 65535"
  "pro --type 256|$number 0 to 255"
  "pro --version 3a|$number 0 to 65535"
  "pro --accepted |$number 0 to 65535"
  "pro --active x|$number 0 to 126"
  "pro --passive 127|$number 0 to 126"
  "pro --ppi 1o|$number 0 to 126"
  "pro --dp -5|$number 0 to 126"
  "pro --ready 300|$number 0 to 126"
  "pro --address 10.0.0|is not an address such as 127.0.0.2"
  "pro --address 0x7F000001|is not an address such as 127.0.0.2"
  "pro --refuse-login 12|is not four hex digits"
  "classic --port 1o99|$number 0 to 65535"
  "classic --port |$number 0 to 65535"
  "classic --restart-port 70000|$number 0 to 65535"
  "classic --serial x|$number 0 to 4294967295"
  "classic --serial 4294967296|$number 0 to 4294967295"
  "classic --active 2.5|$number 0 to 126"
  "classic --address 1.2.3.4.5|is not an address such as 127.0.0.2"
  "serial --rate abc|$number 1 to 4294967295"
  "serial --rate 0|$number 1 to 4294967295"
  "serial --rate |$number 1 to 4294967295"
  "engineering --timeout abc|$number 0 to 65535"
  "engineering --timeout 70000|$number 0 to 65535"
)
# PROGRAM and COMMAND of a short name.
pick() { # short name
  case $1 in
    plc) PROGRAM=plc_standin COMMAND=("${plc[@]}") ;;
    pro) PROGRAM=zvpro_sim COMMAND=("${pro[@]}") ;;
    classic) PROGRAM=zvclassic_sim COMMAND=("${classic[@]}") ;;
    serial) PROGRAM=serial_adapter_sim COMMAND=("${serial[@]}") ;;
    engineering) PROGRAM=engineering_host COMMAND=("${engineering[@]}") ;;
  esac
}
for row in "${refusals[@]}"; do
  head=${row%%|*} says=${row#*|}
  who=${head%% *}
  rest=${head#* }
  option=${rest%% *}
  text=${rest#"$option"}
  text=${text# }
  pick "$who"
  program=$PROGRAM
  run_bounded "${COMMAND[@]}" "$option" "$text"
  want="$program: $option \"$text\" $says"
  [ "$RC" -eq 2 ] || fail "$program $option '$text': status $RC, expected 2 ($OUT $ERR)"
  case $ERR in
    "$want"*) ;;
    *) fail "$program $option '$text' says '$ERR', expected a line beginning '$want'" ;;
  esac
done

# An option without its value, one the program does not know, and one
# required but missing.
for who in plc pro classic serial engineering; do
  pick "$who"
  program=$PROGRAM
  option=--port
  [ "$who" = serial ] && option=--rate
  [ "$who" = engineering ] && option=--timeout
  run_bounded "${COMMAND[@]}" "$option"
  [ "$RC" -eq 2 ] || fail "$program $option without a value: status $RC ($ERR)"
  [[ $ERR == "$program: $option needs a value"* ]] || fail "$program $option without a value says '$ERR'"
  run_bounded "${COMMAND[@]}" --no-such
  [ "$RC" -eq 2 ] || fail "$program --no-such: status $RC ($ERR)"
  [[ $ERR == "$program: unknown option --no-such"* ]] || fail "$program --no-such says '$ERR'"
  # --help: the usage on standard output, status 0, nothing started.
  run_bounded "$bin/$program" --help
  [ "$RC" -eq 0 ] || fail "$program --help: status $RC ($ERR)"
  [[ $OUT == "usage: $program "* ]] || fail "$program --help shows '$OUT' (error '$ERR')"
done
for program in zvpro_sim zvclassic_sim; do
  run_bounded "$bin/$program" --no-search --port 0
  [ "$RC" -eq 2 ] || fail "$program without --address: status $RC ($ERR)"
  [[ $ERR == "$program: --address is required for every adapter"* ]] ||
    fail "$program without --address says '$ERR'"
done
run_bounded "$bin/engineering_host" --timeout 5
[[ $RC -eq 2 && $ERR == "engineering_host: --dll is required"* ]] ||
  fail "engineering_host without --dll: status $RC, says '$ERR'"

# The texts they can read are taken: each starts, says where it listens,
# and ends with its input.
run_bounded "${plc[@]}" --rack 7 --slot 31 --pdu 960 --read-bytes 1024 --read-pause 20 \
  --window 4096 --order "6ES7 315-2EH14-0AB0"
[[ $RC -eq 0 && $OUT == "plc_standin: rack 7 slot 31 at $address, port "* ]] ||
  fail "plc_standin with good options: status $RC, '$OUT' ($ERR)"
run_bounded "${pro[@]}" --serial ZVP7 --type 3 --version 3 --accepted 3 --active 2 \
  --passive 3 --ppi 4 --dp 126 --ready 0 --refuse-login 0a0B --name "Hall 3" \
  --next --address "$address" --port 0 --no-listen
[[ $RC -eq 0 && $OUT == "zvpro_sim: adapter ZVP7 at $address, TCP port "* ]] ||
  fail "zvpro_sim with good options: status $RC, '$OUT' ($ERR)"
run_bounded "${classic[@]}" --serial 4294967295 --restart-port 65535 --kind KV02 \
  --version V01.22 --active 2 --passive 3 --ppi 4
[[ $RC -eq 0 && $OUT == "zvclassic_sim: adapter 4294967295 at $address, TCP port "* ]] ||
  fail "zvclassic_sim with good options: status $RC, '$OUT' ($ERR)"
run_bounded "${serial[@]}" --rate 187500 --version 0.75 --pace
[[ $RC -eq 0 && $OUT == /dev/pts/* ]] ||
  fail "serial_adapter_sim with good options: status $RC, '$OUT' ($ERR)"

# scripts/run's start: a refused option stops it at once, saying why.
# shellcheck disable=SC2016 # the inner script's own arguments
OUT=$(timeout "$bound" bash -c '
  . "$1/scripts/lib/standin.sh"
  STEP_NAME=run
  standin_start "$2" "plc_standin: rack" "$3" 0 \
    "$4/plc_standin" --address "$3" --port 0 --rack x || exit $?
  standin_stop' start "$root" "$work" "$address" "$bin" 2>&1)
RC=$?
[ "$RC" -eq 1 ] || fail "the start with --rack x: status $RC, expected 1 ($OUT)"
[[ $OUT == "run: plc_standin: --rack \"x\" is not a number from 0 to 7"* ]] ||
  fail "the start with --rack x says '$OUT'"

kit_end "all passed"
