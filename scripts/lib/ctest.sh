# Counting of scripts/test: each phase adds to its counts (passed, failed)
# and writes what failed, readably, to its report (REPORT); the logs are
# named relative to ROOT. Sourced.
passed=0 failed=0
REPORT=/dev/null

fail_report() { # title, log, [lines...]: one failure's readable report
  local title=$1 log=$2
  shift 2
  {
    echo "FAILED: $title (log: ${log#"$ROOT"/})"
    if [ $# -gt 0 ]; then
      printf '    %s\n' "$@"
    else
      tail -n 30 "$log" | sed 's/^/    /'
    fi
  } >>"$REPORT"
}

# Lists the test programs of a build all at once, side by side; ctest then
# reads the lists and lists again only what is missing. A program that
# cannot list its tests becomes a failing test. Programs not built (a build
# of some targets only) are left out.
discover_tests() { # build folder, jobs
  local dir=$1 jobs=$2 script name
  find "$dir/tests" -name '*_discover.cmake' | while read -r script; do
    name=$(basename "$script" _discover.cmake)
    [ -f "$dir/bin/$name" ] || [ -f "$dir/bin/$name.exe" ] && echo "$script"
  done | xargs -r -P "$jobs" -I{} cmake -P {} >/dev/null 2>&1
}

# The failed tests of a ctest log, each with the output ctest printed for it
# (at most 40 lines each).
ctest_failures() { # log
  local log=$1 name how
  # Each failed test with how it ended (Failed, Timeout, an exit code), then
  # its output.
  sed -n '/^The following tests FAILED:/,$p' "$log" |
    sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\([^()]*\))$/\2\t\1/p' |
    while IFS=$'\t' read -r how name; do
      echo "$name ($how):"
      awk -v name="$name" '
        index($0, "Test") && index($0, ": " name " ") { on = 1; n = 0; next }
        on && (/^ *[0-9]+\/[0-9]+ Test +#/ || /^ +Start +[0-9]+:/ || /tests passed, /) { on = 0 }
        on && n < 40 { print "  " $0; n++ }' "$log"
    done
}

# Adds the counts of a ctest run from its log; a run that found no test adds
# nothing, a run that broke off counts as one failure.
count_ctest() { # log, what
  local log=$1 what=$2 line total nfail
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    nfail=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + total - nfail))
    failed=$((failed + nfail))
    if [ "$nfail" -ne 0 ]; then
      local lines
      mapfile -t lines < <(ctest_failures "$log")
      fail_report "$what: $nfail of $total tests" "$log" "${lines[@]}"
    fi
  elif ! grep -q 'No tests were found' "$log"; then
    failed=$((failed + 1))
    fail_report "$what broke off" "$log"
  fi
}
