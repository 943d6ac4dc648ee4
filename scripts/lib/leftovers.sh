# The stand-ins a phase's tests left running. Sourced.

# Seconds a stand-in that is ending has before it counts as left running.
LEFTOVER_GRACE=${LEFTOVER_GRACE:-10}

# The programs that tests start as stand-ins of adapters, PLCs, hosts and
# servers: every program of standins/ and the tests' own.
standin_programs() {
  sed -n 's/^[[:space:]]*add_executable(\([A-Za-z0-9_]*\).*/\1/p' "$ROOT"/standins/*/CMakeLists.txt
  printf '%s\n' ZVUSBSvr_sim usb_claim_holder usb_pipe_script
}

# Lists "pid command" of each stand-in process whose program lies in the
# build folder: natively by its path, under wine by that path too (after
# the loader while wine starts it) or by the same path on drive Z. One that
# is still ending may take a few seconds: only those still there after that
# count, and are ended (they are this run's own, and would hold their ports
# for the next run). With no stand-in program found in standins/ nothing
# could be looked for: that is listed in their place.
end_leftover_standins() { # build folder
  local dir names found
  dir=$(cd "$1" 2>/dev/null && pwd) || return 0
  if [ -z "$(sed -n 's/^[[:space:]]*add_executable(\([A-Za-z0-9_]*\).*/\1/p' "$ROOT"/standins/*/CMakeLists.txt 2>/dev/null)" ]; then
    echo "no stand-in program found in $ROOT/standins/*/CMakeLists.txt (add_executable): none could be looked for"
    return 0
  fi
  names=$(standin_programs | paste -sd '|')
  list_standins() {
    ps -eo pid=,args= | awk -v dir="$dir" -v names="$names" '
      BEGIN { windir = "z:" dir; gsub("/", "\\", windir); windir = tolower(windir); names = tolower(names) }
      {
        line = $0; sub(/^ *[0-9]+ /, "", line)
        n = split(line, words, " "); program = words[1]
        # A wine program while wine starts it: the loader, then the program.
        loader = program; sub(/.*\//, "", loader)
        if (loader ~ /^wine(64)?(-preloader)?$/ && n > 1) program = words[2]
        low = tolower(program)
        if (index(program, dir "/") != 1 && index(low, windir "\\") != 1) next
        base = low; sub(/.*[\/\\]/, "", base); sub(/\.exe$/, "", base)
        if (base ~ ("^(" names ")$")) print
      }'
  }
  found=$(list_standins)
  [ -z "$found" ] && return 0
  local tries=$LEFTOVER_GRACE
  while [ -n "$found" ] && [ "$tries" -gt 0 ]; do
    sleep 1
    tries=$((tries - 1))
    found=$(list_standins)
  done
  [ -z "$found" ] && return 0
  echo "$found"
  local pids
  mapfile -t pids < <(awk '{ print $1 }' <<<"$found")
  kill "${pids[@]}" 2>/dev/null
  return 0
}

# Counts the stand-ins that end_leftover_standins listed (in a file) as one
# failure of the phase, with their command lines.
count_leftover_standins() { # list file, build folder, log
  local list=$1 dir=$2 log=$3 lines
  [ -s "$list" ] || return 0
  mapfile -t lines <"$list"
  {
    echo "== stand-ins left running after the tests of $dir:"
    printf '%s\n' "${lines[@]}"
  } >>"$log"
  failed=$((failed + 1))
  fail_report "stand-ins left running after the tests of $dir" "$log" "${lines[@]}"
}
