# Lists the test cases of one GoogleTest program and writes the ctest file
# that adds each case as one test. Run by ctest through the include file that
# zuv_test generates (discovery when ctest starts, so that the Windows build
# lists its tests under wine), or beforehand with `cmake -P` on the program's
# discover script, which scripts/test does for many programs at once.
#
# A program that cannot list its tests (it crashes, times out, or wine does
# not start it) does not stop ctest: its ctest file then adds one failing test
# named <target>_DISCOVERY_FAILED that prints what the listing gave, and it
# removes itself once read, so the next ctest run lists again.
#
# Set by the discover script: ZUV_TARGET, ZUV_EXE, ZUV_EMULATOR (a list),
# ZUV_RUNNER (a command that each case or batch runs under, or empty),
# ZUV_WORKDIR, ZUV_TESTS_FILE, ZUV_BATCHES_FILE, ZUV_BATCH_SIZE,
# ZUV_BATCH_RUNNER, ZUV_PROPERTIES (a list), ZUV_TIMEOUT, ZUV_CMAKE (the cmake
# program), ZUV_DISCOVERY_SCRIPT (this file) and ZUV_FILTER (a GoogleTest
# filter of the cases to list, or empty).
#
# Beside the file with one test per case it writes ZUV_BATCHES_FILE, which
# adds the same cases as tests of ZUV_BATCH_SIZE cases each (none: one test
# per case there too), run by ZUV_BATCH_RUNNER in as few processes as it
# can: a program start costs more than most cases under wine and the
# sanitizers. ctest reads that file instead when ZUV_TEST_BATCHES is set in
# its environment (scripts/test does so).
# With ZUV_DISCOVERY_LOG set instead, prints that log and fails: the command
# of the failing test.
cmake_minimum_required(VERSION 3.25)

if(DEFINED ZUV_DISCOVERY_LOG)
  file(READ "${ZUV_DISCOVERY_LOG}" text)
  message(FATAL_ERROR "${text}")
endif()

# One command line of the ctest file, every argument in brackets.
function(zuv_discovery_line out command)
  set(line "${command}(")
  set(joined FALSE)
  foreach(arg IN LISTS ARGN)
    # Locks and labels come joined by commas; one bracket argument keeps them
    # one list.
    if(joined)
      string(REPLACE "," ";" arg "${arg}")
    endif()
    if(arg STREQUAL "RESOURCE_LOCK" OR arg STREQUAL "LABELS")
      set(joined TRUE)
    else()
      set(joined FALSE)
    endif()
    string(APPEND line " [==[${arg}]==]")
  endforeach()
  set(${out} "${${out}}${line})\n" PARENT_SCOPE)
endfunction()

# A lock that stands for something of the whole machine (the adapter clients'
# fixed UDP ports, which every program binds on the machine's addresses) holds
# across ctest runs too: the native and wine phases of scripts/test run side
# by side. Such a test waits, at most 600 s, for a lock file of that name; the
# lock is not handed to what the test starts (a wineserver may outlive it).
set(machine_locks adapter_client_ports)
set(lock_prefix "")
# What each case and batch runs under: a lock, or the runner.
set(run_prefix ${ZUV_RUNNER})
# Holders in other phases run up to a minute under wine each and several may
# queue: a waiter waits up to ten minutes, and its time limit grows by that.
set(lock_wait 600)
list(FIND ZUV_PROPERTIES RESOURCE_LOCK at)
if(at GREATER -1)
  math(EXPR at "${at} + 1")
  list(GET ZUV_PROPERTIES ${at} test_locks)
  string(REPLACE "," ";" test_locks "${test_locks}")
  find_program(flock_program flock)
  foreach(lock IN LISTS machine_locks)
    if(flock_program AND lock IN_LIST test_locks)
      list(APPEND lock_prefix "${flock_program}" --close --wait ${lock_wait} "/tmp/zuvalon-tests-${lock}.lock")
    endif()
  endforeach()
endif()
list(APPEND run_prefix ${lock_prefix})

set(filter_arg "")
if(ZUV_FILTER)
  set(filter_arg "--gtest_filter=${ZUV_FILTER}")
endif()
string(TIMESTAMP started "%s")
execute_process(
  COMMAND ${ZUV_EMULATOR} "${ZUV_EXE}" --gtest_list_tests ${filter_arg}
  WORKING_DIRECTORY "${ZUV_WORKDIR}"
  TIMEOUT ${ZUV_TIMEOUT}
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
string(TIMESTAMP ended "%s")
math(EXPR seconds "${ended} - ${started}")

set(log "${ZUV_TESTS_FILE}.log")
set(script "")
set(count 0)
# The cases to run, by their GoogleTest names; a disabled one stays a test
# of its own (it is shown as disabled).
set(batched "")
set(unbatched "")
# The Windows C runtime ends its lines with CR LF.
string(REPLACE "\r" "" output "${output}")
# gtest_main greets before it lists: a listing without the greeting did not
# come from the program (a wine start that failed yet answered 0).
if(result EQUAL 0 AND output MATCHES "Running main\\(\\) from")
  # The names follow CMake's gtest_discover_tests: "Suite.Test",
  # "Suite.Test/param" for value-parameterized and "Suite.Test<type>" for
  # typed tests; DISABLED_ cases are added as disabled tests.
  string(REPLACE ";" "\\;" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "" OR line MATCHES "gtest_main\\.cc")
      continue()
    endif()
    if(NOT line MATCHES "^  ")
      string(REGEX REPLACE "\\.( *#.*)?$" "" suite "${line}")
      if(line MATCHES "#")
        string(REGEX REPLACE "/.*" "" pretty_suite "${line}")
        string(REGEX REPLACE ".*/[0-9]+[ .#]+TypeParam = (.*)" "\\1" type_param "${line}")
        set(type_suffix "<${type_param}>")
      else()
        set(pretty_suite "${suite}")
        set(type_suffix "")
      endif()
      string(REGEX REPLACE "^DISABLED_" "" pretty_suite "${pretty_suite}")
      continue()
    endif()
    string(STRIP "${line}" test)
    if(test MATCHES "#")
      string(REGEX REPLACE "/[0-9]+[ #]+GetParam\\(\\) = " "/" pretty_test "${test}")
    else()
      set(pretty_test "${test}")
    endif()
    string(REGEX REPLACE "^DISABLED_" "" pretty_test "${pretty_test}")
    string(REGEX REPLACE " +#.*" "" test "${test}")
    set(name "${pretty_suite}.${pretty_test}${type_suffix}")
    set(one "")
    zuv_discovery_line(one add_test "${name}" ${run_prefix} ${ZUV_EMULATOR} "${ZUV_EXE}"
      "--gtest_filter=${suite}.${test}" --gtest_also_run_disabled_tests)
    zuv_discovery_line(one set_tests_properties "${name}" PROPERTIES
      WORKING_DIRECTORY "${ZUV_WORKDIR}"
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
      ${ZUV_PROPERTIES})
    if(lock_prefix)
      math(EXPR locked_limit "${ZUV_TIMEOUT} + ${lock_wait}")
      zuv_discovery_line(one set_tests_properties "${name}" PROPERTIES TIMEOUT ${locked_limit})
    endif()
    if(suite MATCHES "^DISABLED_" OR test MATCHES "^DISABLED_")
      zuv_discovery_line(one set_tests_properties "${name}" PROPERTIES DISABLED TRUE)
      string(APPEND unbatched "${one}")
    else()
      list(APPEND batched "${suite}.${test}")
    endif()
    string(APPEND script "${one}")
    math(EXPR count "${count} + 1")
  endforeach()
  file(WRITE "${log}" "${ZUV_TARGET}: ${count} tests listed in ${seconds} s\n")
  file(WRITE "${ZUV_TESTS_FILE}" "${script}")
  # The batches: as many as the size asks, the cases spread evenly over
  # them in the listed order. Each case keeps its own time limit inside the
  # batch; the batch's limit only backs that up.
  # A machine-wide lock is waited for a bounded time; held over a batch it
  # would keep the other side waiting many times as long, so such a program
  # keeps one case per test.
  list(LENGTH batched cases)
  if(ZUV_BATCH_SIZE GREATER 0 AND cases GREATER 0 AND NOT lock_prefix)
    math(EXPR nbatches "(${cases} + ${ZUV_BATCH_SIZE} - 1) / ${ZUV_BATCH_SIZE}")
    set(script "${unbatched}")
    foreach(b RANGE 1 ${nbatches})
      math(EXPR first "(${b} - 1) * ${cases} / ${nbatches}")
      math(EXPR end "${b} * ${cases} / ${nbatches}")
      math(EXPR size "${end} - ${first}")
      list(SUBLIST batched ${first} ${size} these)
      list(JOIN these ":" filter)
      set(name "${ZUV_TARGET}:batch${b}of${nbatches}")
      math(EXPR limit "${size} * ${ZUV_TIMEOUT} + 60")
      zuv_discovery_line(script add_test "${name}" ${run_prefix} "${ZUV_BATCH_RUNNER}"
        "${name}" "${ZUV_TIMEOUT}" "${filter}" -- ${ZUV_EMULATOR} "${ZUV_EXE}")
      zuv_discovery_line(script set_tests_properties "${name}" PROPERTIES
        WORKING_DIRECTORY "${ZUV_WORKDIR}" ${ZUV_PROPERTIES})
      zuv_discovery_line(script set_tests_properties "${name}" PROPERTIES TIMEOUT ${limit} COST ${size})
    endforeach()
  endif()
  file(WRITE "${ZUV_BATCHES_FILE}" "${script}")
  return()
endif()

# The failure, kept in the log for the failing test to print. The properties
# stay (labels, locks) so that the test is selected where the program's
# tests would have been.
string(REPLACE "\n" "\n    " output "${output}")
string(REPLACE "\n" "\n    " errors "${errors}")
list(JOIN ZUV_EMULATOR " " emulator)
if(result EQUAL 0)
  set(result "0, but no test list in the output")
endif()
file(WRITE "${log}"
  "Listing the tests of ${ZUV_TARGET} failed after ${seconds} s.\n"
  "  Command: ${emulator} ${ZUV_EXE} --gtest_list_tests\n"
  "  Result: ${result}\n"
  "  Output:\n    ${output}\n"
  "  Errors:\n    ${errors}\n")
set(name "${ZUV_TARGET}_DISCOVERY_FAILED")
zuv_discovery_line(script add_test "${name}" "${ZUV_CMAKE}"
  "-DZUV_DISCOVERY_LOG=${log}" -P "${ZUV_DISCOVERY_SCRIPT}")
zuv_discovery_line(script set_tests_properties "${name}" PROPERTIES ${ZUV_PROPERTIES})
string(APPEND script "file(REMOVE [==[${ZUV_TESTS_FILE}]==] [==[${ZUV_BATCHES_FILE}]==])\n")
file(WRITE "${ZUV_TESTS_FILE}" "${script}")
file(WRITE "${ZUV_BATCHES_FILE}" "${script}")
