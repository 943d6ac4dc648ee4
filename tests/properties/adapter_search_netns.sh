#!/usr/bin/env bash
# Runs the adapter search dialogs' test under wine between two network
# namespaces of its own, joined by a veth pair: the simulated adapters, as
# the native programs zvpro_sim and zvclassic_sim, in one; the wine test, with
# a copy of the build's prefix so that its wine server starts there too
# (wine makes the sockets in its server), in the other. The simulators append
# what they receive to report files that the test reads.
#
# Wine binds a UDP socket bound to an interface's address to 0.0.0.0 on that
# interface instead (so that broadcasts arrive as on Windows): the client's
# namespace has one address on one interface, and replies must come in over
# the veth, never through the namespace's own loopback.
#
# Made with unshare as whoever runs it: as root directly, otherwise in a user
# namespace. Where no network namespace can be made it says why and exits 77
# (ctest counts the test as skipped).
#   adapter_search_netns.sh TEST.exe PREFIX SIM_DIR RUNNER...
# RUNNER runs a Windows program (the build's wine wrapper and wine).
# GTEST_FILTER picks test cases as usual.
set -euo pipefail

readonly kSkip=77
readonly kWaitTenths=100  # bounded waits: 10 s in steps of 0.1 s
readonly kClientAddress=10.199.0.1/24
readonly kAdapterAddresses=(10.199.0.2 10.199.0.3 10.199.0.4 10.199.0.5 10.199.0.6)

# Waits until the command succeeds, at most 10 s.
eventually() {
  local n
  for ((n = 0; n < kWaitTenths; n++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

stage=${1:-}
case $stage in
--adapters)
  shift
  exe=$1 prefix=$2 simdir=$3
  shift 3
  work=$(mktemp -d)
  pids=()
  cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
  }
  trap cleanup EXIT
  ip link set lo up
  unshare --net -- bash "$0" --client "$work" "$exe" "$prefix" "$@" &
  client=$!
  pids+=("$client")
  own=$(readlink /proc/self/ns/net)
  in_own_namespace() { [ "$(readlink "/proc/$client/ns/net" 2>/dev/null)" != "$own" ]; }
  eventually in_own_namespace || { echo "the client's namespace was not made" >&2; exit 1; }
  ip link add zsa type veth peer name zsc netns "$client"
  for a in "${kAdapterAddresses[@]}"; do ip addr add "$a/24" dev zsa; done
  ip link set zsa up
  # The simulators run until they are stopped: their input stays open.
  mkfifo "$work/input"
  exec 8<>"$work/input"
  # The adapters the test expects: PRO types 0, 1 and 7; a lite adapter that
  # can be read and one that cannot (no TCP side).
  "$simdir/zvpro_sim" --report "$work/pro.report" \
    --address 10.199.0.2 --serial ZVP0002 --name "Hall A" --type 0 --password Sr4chPw --next \
    --address 10.199.0.3 --serial ZVP0003 --name "Usb 1" --type 1 --password Sr4chPw --next \
    --address 10.199.0.4 --serial ZVP0004 --name Router --type 7 --password Sr4chPw \
    <&8 >"$work/pro.out" 2>&1 &
  pids+=($!)
  "$simdir/zvclassic_sim" --report "$work/lite.report" \
    --address 10.199.0.5 --serial 5 --next \
    --address 10.199.0.6 --serial 6 --no-listen \
    <&8 >"$work/lite.out" 2>&1 &
  pids+=($!)
  started() { [ "$(grep -c 'adapter' "$work/pro.out")" -eq 3 ] && [ "$(grep -c 'adapter' "$work/lite.out")" -eq 2 ]; }
  if ! eventually started; then
    echo "the simulated adapters did not start:" >&2
    cat "$work/pro.out" "$work/lite.out" >&2
    exit 1
  fi
  touch "$work/adapters.ready"
  rc=0
  wait "$client" || rc=$?
  exit "$rc"
  ;;
--client)
  shift
  work=$1 exe=$2 prefix=$3
  shift 3
  ip link set lo up
  has_link() { ip link show zsc >/dev/null 2>&1; }
  eventually has_link || { echo "the veth pair did not reach the client's namespace" >&2; exit 1; }
  ip addr add "$kClientAddress" dev zsc
  ip link set zsc up
  carries() { ip -o link show zsc | grep -q LOWER_UP && [ -e "$work/adapters.ready" ]; }
  eventually carries || { echo "the veth pair did not come up" >&2; exit 1; }
  cp -a "$prefix" "$work/prefix"
  rm -f "$work/prefix/.update-timestamp.lock"
  export WINEPREFIX="$work/prefix" WINEDEBUG=-all ZUV_SEARCH_REPORTS="$work"
  stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
  trap stop_wine EXIT
  cd "$(dirname "$exe")"
  display=()
  [ -n "${DISPLAY:-}" ] || display=(xvfb-run -a)
  "${display[@]}" "$@" "$exe"
  ;;
*)
  [ $# -ge 4 ] || { echo "usage: adapter_search_netns.sh TEST.exe PREFIX SIM_DIR RUNNER..." >&2; exit 2; }
  # Directly where allowed (root), else inside a user namespace.
  userns=()
  if ! why=$(unshare --net -- true 2>&1); then
    userns=(--user --map-root-user)
    if ! why=$(unshare "${userns[@]}" --net -- true 2>&1); then
      echo "SKIPPED: no network namespace can be made here (${why:-unshare failed})"
      exit "$kSkip"
    fi
  fi
  command -v ip >/dev/null || { echo "iproute2's ip is missing (scripts/setup installs it)" >&2; exit 1; }
  prefix=${WINEPREFIX:-$2}
  exec unshare "${userns[@]}" --net -- bash "$0" --adapters "$1" "$prefix" "${@:3}"
  ;;
esac
