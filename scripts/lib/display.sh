# The virtual display of scripts/test's GUI tests. Sourced.

# Runs a command with DISPLAY on an Xvfb of its own. Xvfb picks a free
# display itself and names it when it is ready (-displayfd): no race with
# other X servers started at the same time.
with_display() { # command...
  local dir pid display rc
  dir=$(mktemp -d)
  mkfifo "$dir/display"
  # -noreset: by default the server resets when its last client leaves and
  # drops the connections being set up meanwhile; with many test programs
  # starting and ending side by side, one of them then finds no display.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
  pid=$!
  read -r -t 60 display <"$dir/display"
  if [ -z "$display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    kill "$pid" 2>/dev/null
    rm -rf "$dir"
    return 1
  fi
  DISPLAY=":$display" "$@"
  rc=$?
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -rf "$dir"
  return $rc
}
