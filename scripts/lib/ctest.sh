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
# (at most 40 lines each); batches of cases (see count_ctest) are left out.
ctest_failures() { # log
  local log=$1 name how
  # Each failed test with how it ended (Failed, Timeout, an exit code), then
  # its output.
  sed -n '/^The following tests FAILED:/,$p' "$log" |
    sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\([^()]*\))$/\2\t\1/p' |
    while IFS=$'\t' read -r how name; do
      is_batch "$name" && continue
      echo "$name ($how):"
      awk -v name="$name" '
        index($0, "Test") && index($0, ": " name " ") { on = 1; n = 0; next }
        on && (/^ *[0-9]+\/[0-9]+ Test +#/ || /^ +Start +[0-9]+:/ || /tests passed, /) { on = 0 }
        on && n < 40 { print "  " $0; n++ }' "$log"
    done
}

# A test that runs a batch of a program's cases (cmake/gtest-batch-run).
is_batch() { [[ $1 =~ :batch[0-9]+of[0-9]+$ ]]; }

# Adds the counts of a ctest run from its log; a run that found no test, or
# broke off, counts as one failure. With the folder of
# case results that the run's batches wrote (ZUV_CASE_RESULTS), each case
# of a batch counts as a test of its own instead of the batch, and a batch
# that failed without naming a failed case (stopped by ctest) counts as one
# failure.
count_ctest() { # log, what, [case results folder]
  local log=$1 what=$2 cases=${3:-} line total nfail lines=() name how f
  local batches=0 bfailed=0 cpassed=0 cfailed=0 broken=()
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    if grep -q 'No tests were found' "$log"; then
      fail_report "$what found no test" "$log"
    else
      fail_report "$what broke off" "$log"
    fi
    return
  fi
  nfail=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  if [ -n "$cases" ]; then
    batches=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: [^ ]+:batch[0-9]+of[0-9]+ ' "$log")
    while IFS=$'\t' read -r how name; do
      is_batch "$name" || continue
      bfailed=$((bfailed + 1))
      f="$cases/$(printf '%s' "$name" | tr -c 'A-Za-z0-9_.-' '_')"
      grep -q '^failed' "$f.cases" 2>/dev/null || broken+=("$name ($how)")
    done < <(sed -n '/^The following tests FAILED:/,$p' "$log" |
      sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\([^()]*\))$/\2\t\1/p')
    cpassed=$(cat "$cases"/*.cases 2>/dev/null | grep -cE '^(passed|skipped)')
    cfailed=$(cat "$cases"/*.cases 2>/dev/null | grep -c '^failed')
  fi
  passed=$((passed + total - nfail - (batches - bfailed) + cpassed))
  failed=$((failed + nfail - bfailed + cfailed + ${#broken[@]}))
  if [ $((nfail - bfailed + cfailed + ${#broken[@]})) -ne 0 ]; then
    mapfile -t lines < <(
      ctest_failures "$log"
      [ -n "$cases" ] && cat "$cases"/*.failed 2>/dev/null
      for name in "${broken[@]}"; do echo "$name: the batch ended without its cases' results"; done
    )
    fail_report "$what: $((nfail - bfailed + cfailed + ${#broken[@]})) of $((total - batches + cpassed + cfailed)) tests" "$log" "${lines[@]}"
  fi
}
