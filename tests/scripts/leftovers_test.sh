#!/usr/bin/env bash
# Tests the check of scripts/test for stand-ins a phase's tests left
# running (scripts/lib/leftovers.sh): a stand-in of the build folder, also
# as wine names it (on drive Z, or after its loader), is listed, ended and
# counted as a failure; one that ends
# within the grace time, one of another build folder (the same path with a
# suffix) and another program are not.
#   leftovers_test.sh SOURCE_ROOT
set -u
ROOT=$1
# shellcheck source-path=SCRIPTDIR source=../support/shell_kit.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/shell_kit.sh" || exit 1
kit_start leftovers-test
pids=()
at_exit() { kill "${pids[@]}" 2>/dev/null; }
LEFTOVER_GRACE=2
# shellcheck source=/dev/null
. "$ROOT/scripts/lib/ctest.sh"
# shellcheck source=/dev/null
. "$ROOT/scripts/lib/leftovers.sh"
running() { kill -0 "$1" 2>/dev/null && [ "$(ps -o stat= -p "$1" | cut -c1)" != Z ]; }

build=$work/build
mkdir -p "$build/bin" "$build-asan/bin"
sleeper=$(command -v sleep)
cp "$sleeper" "$build/bin/zvpro_sim"
cp "$sleeper" "$build/bin/zvclassic_sim"
cp "$sleeper" "$build/bin/unrelated"
cp "$sleeper" "$build-asan/bin/plc_standin"
"$build/bin/zvpro_sim" 60 &
left=$!
(exec -a "Z:${build//\//\\}\\bin\\PLC_Standin.exe" "$sleeper" 60) &
wine=$!
: >"$build/bin/serial_adapter_sim.exe"
python3 -c 'import os, sys; os.execv("/usr/bin/tail", ["/usr/lib/wine/wine64", sys.argv[1], "-f"])' \
  "$build/bin/serial_adapter_sim.exe" &
starting=$!
"$build/bin/zvclassic_sim" 1 &
ending=$!
"$build/bin/unrelated" 60 &
unrelated=$!
"$build-asan/bin/plc_standin" 60 &
other=$!
pids=("$left" "$wine" "$starting" "$ending" "$unrelated" "$other")
# Each fake shows the command line it stands for once it has exec'd (python
# takes a while on a busy machine): listed before that, it would be missed.
shows() { ps -o args= -p "$1" 2>/dev/null | grep -q -- "^$2"; }
for _ in $(seq 100); do
  shows "$left" "$build/bin/zvpro_sim" && shows "$wine" Z: && shows "$starting" /usr/lib/wine/wine64 && break
  sleep 0.1
done

end_leftover_standins "$build" >"$work/left"
expect "stand-ins listed" "$(printf '%s\n' "$left" "$wine" "$starting" | sort -n | paste -sd ' ')" \
  "$(awk '{ print $1 }' "$work/left" | sort -n | paste -sd ' ')"
# Ended ones stay as zombies of this script, which `running` leaves out.
for _ in $(seq 50); do
  running "$left" || running "$wine" || running "$starting" || break
  sleep 0.1
done
running "$left" && expect "the stand-in ended" "ended" "running"
running "$wine" && expect "the stand-in under wine ended" "ended" "running"
running "$starting" && expect "the stand-in wine starts ended" "ended" "running"
running "$unrelated" || expect "another program kept" "running" "ended"
running "$other" || expect "another build's stand-in kept" "running" "ended"

REPORT=$work/report
: >"$REPORT"
passed=0 failed=0
count_leftover_standins "$work/left" "$build" "$work/log"
expect "counted as one failure" "0 1" "$passed $failed"
expect "the report names them" "3" "$(grep -c 'zvpro_sim 60\|PLC_Standin.exe 60\|wine64 .*serial_adapter_sim.exe' "$REPORT")"

: >"$work/none"
count_leftover_standins "$work/none" "$build" "$work/log"
expect "nothing left: nothing counted" "0 1" "$passed $failed"
mkdir -p "$work/empty"
expect "nothing left: nothing listed" "" "$(end_leftover_standins "$work/empty" 2>&1; end_leftover_standins "$work/missing" 2>&1)"

kit_end "leftovers_test: all passed"
