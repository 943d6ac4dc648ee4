#!/usr/bin/env bash
# Runs the adapter search dialogs' test under wine in a network namespace of
# its own: a veth pair whose ends both stay in the namespace carries the
# broadcasts between the client's address and the simulated adapters'. Wine
# gets a copy of the build's prefix, so that its server starts inside the
# namespace. Needs root (iproute2's "ip").
#   adapter_search_netns.sh TEST.exe PREFIX
set -euo pipefail
exe=$1 prefix=$2
ns="zuvsearch$$"
work=$(mktemp -d)
cleanup() {
  WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1 || true
  ip netns del "$ns" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
ip netns add "$ns"
ip -n "$ns" link set lo up
ip -n "$ns" link add zsc type veth peer name zsa
ip -n "$ns" addr add 10.199.0.1/24 dev zsc
for a in 2 3 4 5 6 7; do ip -n "$ns" addr add "10.199.0.$a/24" dev zsa; done
ip -n "$ns" link set zsc up
ip -n "$ns" link set zsa up
cp -a "$prefix" "$work/prefix"
rm -f "$work/prefix/.update-timestamp.lock"
cd "$(dirname "$exe")"
ip netns exec "$ns" env WINEPREFIX="$work/prefix" WINEDEBUG=-all xvfb-run -a wine "$(basename "$exe")"
