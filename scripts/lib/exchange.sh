# The S7 exchange of scripts/run: the engineering stand-in loads the
# communication library by path, opens a soft-PLC logical device (set up
# through the PG/PC stand-in, its bus member at DEVICE_ADDRESS) and talks to
# the stand-in PLC started on PLC_ADDRESS, port 102 (a soft-PLC device always
# connects to port 102; binding it needs root). Sourced, with standin.sh and
# steps.sh; STEP_NAME is the prefix of its lines.

EXCHANGE_SCRIPT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/standins/engineering/s7_exchange.txt"

# Runs the exchange in ROOT (the known-folder root, made afresh) with the
# programs of BIN; the PLC options follow those of the exchange's PLC (rack
# 0, slot 2) and so can change them. 0 when every request got the answer of
# a good exchange; otherwise a line names the first request that did not
# and its answer, and the status is not 0.
s7_exchange() { # bin root plc_address device_address [plc option...]
  local bin=$1 root=$2 plc=$3 device=$4
  shift 4
  (
    # (Each step checked: a caller's "set -e" does not hold in a function
    # called before "||".)
    export ZUVALON_ROOT="$root"
    rm -rf "$ZUVALON_ROOT" && mkdir -p "$ZUVALON_ROOT" || exit 1
    unset Simatic_OAM_DATA
    local folder
    folder=$("$bin/pgpc_standin" folder) && export "$folder" || exit 1
    "$bin/pgpc_standin" create SoftPLC --type 4 --cp H1 || exit 1
    # The stand-in PLC says where it listens once it does; with the port
    # held by another program it ends, and the start says which program
    # holds it.
    standin_start "$ZUVALON_ROOT" "plc_standin: rack" "$plc" 102 \
      "$bin/plc_standin" --address "$plc" --port 102 --rack 0 --slot 2 "$@" || exit 1
    local log="$ZUVALON_ROOT/exchange.log" status=0
    # Shown as it comes and kept for the line below (the stand-in's last
    # line names the first request that failed).
    set -o pipefail
    "$bin/engineering_host" --dll "$bin/libOrvixPlexonL4.so" --timeout 5 \
      member SoftPLC "$device" 0 2 , \
      --script "$EXCHANGE_SCRIPT" \
      2>&1 | tee "$log" || status=$?
    standin_stop
    [ "$status" -eq 0 ] && exit 0
    local why
    why=$(sed -n 's/^engineering_host: .* failed, the first: //p' "$log" | tail -n 1)
    if [ -n "$why" ]; then
      echo "$STEP_NAME: the S7 exchange failed at $why" >&2
    else
      echo "$STEP_NAME: the S7 exchange failed (status $status): $(tail -n 1 "$log")" >&2
    fi
    exit "$status"
  )
}
