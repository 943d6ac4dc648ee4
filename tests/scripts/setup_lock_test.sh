#!/usr/bin/env bash
# scripts/setup's locks, on a dependency cache of the test's own
# (ZUV_DEPS_CACHE) whose sources are in place: while another setup builds a
# target's libraries (its compiler held here), "setup packages" ends at once
# without waiting for it; while another setup holds the packages step, it
# waits, says for what, and says again how long it has waited (every second
# here, every minute by default), and goes on when that ends.
#   setup_lock_test.sh SOURCE_ROOT
# Needs the packages in place and root, as scripts/test's own setup; ends
# with 77 without root.
set -u
root=$1
[ "$(id -u)" -eq 0 ] || { echo "needs root, as scripts/setup"; exit 77; }
# shellcheck source-path=SCRIPTDIR source=../support/shell_kit.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/shell_kit.sh" || exit 1
# Whatever must not wait ends within 60 s (a few seconds on an idle
# machine; a busy one has taken over 30 s for the packages step alone).
kit_start setup-lock 60
pids=()
at_exit() {
  local p
  for p in "${pids[@]}"; do
    kill -- -"$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
}
export ZUV_DEPS_CACHE=$work/cache ZUV_SETUP_WAIT_SECONDS=1
# The sources the packages step fetches, in place.
mkdir -p "$ZUV_DEPS_CACHE/src/tinyxml-2.6.2" "$work/bin"

# Another setup building the libraries of x86_64-w64-mingw32: its compiler
# says it started and then waits until told (within the bound).
mkfifo "$work/started" "$work/release"
cat >"$work/bin/x86_64-w64-mingw32-g++-posix" <<FAKE
#!/bin/sh
echo started >"$work/started"
timeout $bound sh -c 'read -r _ <"$work/release"'
exit 1
FAKE
chmod +x "$work/bin/x86_64-w64-mingw32-g++-posix"
PATH="$work/bin:$PATH" setsid "$root/scripts/setup" x86_64-w64-mingw32 >"$work/builder.out" 2>&1 &
pids+=($!)
# (Opened for reading and writing: a plain open would wait for a writer
# without bound when the build never starts its compiler.)
if IFS= read -r -t "$bound" line <>"$work/started"; then
  out=$(timeout "$bound" "$root/scripts/setup" packages 2>&1)
  rc=$?
  [ "$rc" -eq 0 ] || fail "setup packages beside a library build: status $rc (124: it waited): $out"
  grep -q "waiting" <<<"$out" && fail "setup packages beside a library build waited: $out"
  (timeout 5 sh -c 'echo >"$1"' release "$work/release") || true
else
  fail "the library build did not start: $(cat "$work/builder.out")"
fi

# Another setup in its packages step: the lock held until told.
mkfifo "$work/holder-in" "$work/waiter-out"
setsid flock "$ZUV_DEPS_CACHE/.packages.lock" -c "echo \$\$ >'$ZUV_DEPS_CACHE/.packages.lock'; read -r _" \
  <"$work/holder-in" >/dev/null 2>&1 &
pids+=($!)
exec {hold}>"$work/holder-in"
# The holder took the lock once it wrote its process id.
for ((i = 0; i < bound * 20; i++)); do
  [ -s "$ZUV_DEPS_CACHE/.packages.lock" ] && break
  sleep 0.05
done
# (Without our end of the holder's input: its close lets the holder go.)
setsid "$root/scripts/setup" packages >"$work/waiter-out" 2>&1 {hold}>&- &
waiter=$!
pids+=("$waiter")
exec {said}<"$work/waiter-out"
lines=""
while IFS= read -r -t "$bound" line <&"$said"; do
  lines+="$line"$'\n'
  case $line in *"still waiting"*) break ;; esac
done
grep -q "^setup: waiting for another setup's packages step (pid [0-9]*: " <<<"$lines" ||
  fail "the wait does not say what it waits for: $lines"
grep -q "^setup: still waiting for another setup's packages step: [0-9]* s so far$" <<<"$lines" ||
  fail "the wait does not say how long it has waited: $lines"
exec {hold}>&-
rest=$(timeout "$bound" cat <&"$said")
wait "$waiter"
rc=$?
[ "$rc" -eq 0 ] || fail "setup packages after the wait: status $rc: $lines$rest"
grep -q "^setup: another setup's packages step ended after" <<<"$rest" &&
  grep -q "^setup: packages in place" <<<"$rest" || fail "after the wait: $rest"

kit_end "all passed"
