# Room on the disk for scripts/test's builds. Sourced.

# About what each phase's build folder grows to, with its test files and
# wine prefixes, in MB.
declare -A PHASE_DISK_MB=([linux]=4000 [linux-asan]=7000 [linux-tsan]=1000 [win64]=7000 [win32]=1000 [fuzz]=700)

# Whether the disk of the build folder has room for the phases named, beside
# what their build folders already hold. When it has not, says so: a run
# that fills the disk fails in every phase at once, far from the cause.
disk_has_room() { # phases...
  local phase need=0 have held free
  mkdir -p "$ROOT/build"
  for phase in "$@"; do
    have=${PHASE_DISK_MB[$phase]:-0}
    held=0
    [ -d "$ROOT/build/$phase" ] && held=$(du -sm "$ROOT/build/$phase" 2>/dev/null | cut -f1)
    [ "$held" -lt "$have" ] && need=$((need + have - held))
  done
  free=$(df -Pm "$ROOT/build" | awk 'NR == 2 { print $4 }')
  [ "$free" -ge "$need" ] && return 0
  echo "FAILED: the disk of $ROOT/build has $((free / 1024)) GB free; the builds and tests of" \
    "$* need about $(((need + 1023) / 1024)) GB more (free some room, or name fewer phases)"
  return 1
}
