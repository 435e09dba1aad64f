# Runs every gtest program of the suite whole, then with --gtest_repeat=2,
# as a developer runs one by hand, and tells per program which tests failed.
# CTest runs each test of a program in a process of its own, so state that
# a process keeps from one test to the next (statics, settings paths fixed
# at first use, the environment, a library loaded once) shows only here.
# A developer tool, not a test of the suite.
#
#   cmake [-DBUILD=<build folder>] [-DJOBS=<n>] [-DONLY=<regex>]
#         [-DWORK=<folder>] [-DROUND_LIMIT=<seconds>] -P tests/run-whole.cmake
#
# BUILD        the build folder (default: build/ beside tests/)
# JOBS         programs run at a time (default 4)
# ONLY         only the programs whose name matches this regular expression
# LIST         ON: only list the programs (with their commands) and what is
#              not run, without running anything
# REPORT       ON: only tell again what the last run in WORK found
# WORK         where the runs' CTest folder goes (default: <BUILD>/whole-runs);
#              made anew each time
# ROUND_LIMIT  at most this many seconds for one round of a program (default
#              3600); below that, a round may take as long as all the
#              program's tests may each take under CTest
#
# A program is the command of one of its CTest tests without its
# --gtest_filter argument, in the test's working folder, with its
# environment and runners (the end guard first); a program that CTest runs
# in several ways (a screen scale, a window manager) is run whole in each,
# named with the prefix its tests carry. The runs go through CTest, so that
# each keeps its resource locks and fixtures (the wine prefix and its
# server). Not run, each with its reason: what is no gtest program, and a
# variant for some of a program's tests only (a preloaded sanitizer). A
# program whose tests each need a process of their own runs them apart by
# itself (tests/support/EachTestApart.h). Exit status 0 only when every run
# passed.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED BUILD)
  get_filename_component(BUILD "${CMAKE_CURRENT_LIST_DIR}/../build" ABSOLUTE)
endif()
get_filename_component(BUILD "${BUILD}" ABSOLUTE)
if(NOT EXISTS "${BUILD}/CTestTestfile.cmake")
  message(FATAL_ERROR "run-whole: ${BUILD} is no build folder with tests")
endif()
if(NOT DEFINED JOBS)
  set(JOBS 4)
endif()
if(NOT DEFINED WORK)
  set(WORK "${BUILD}/whole-runs")
endif()
get_filename_component(WORK "${WORK}" ABSOLUTE)
if(NOT DEFINED ROUND_LIMIT)
  set(ROUND_LIMIT 3600)
endif()

# The properties of a test that its whole run keeps.
set(_kept_properties ENVIRONMENT WORKING_DIRECTORY RESOURCE_LOCK FIXTURES_REQUIRED
  FAIL_REGULAR_EXPRESSION PASS_REGULAR_EXPRESSION SKIP_RETURN_CODE PROCESSORS RUN_SERIAL)

# The JSON value at a path of `json` as a CMake list: an array's elements,
# else the value itself.
function(_json_list out json)
  string(JSON type TYPE "${json}" ${ARGN})
  set(items "")
  if(type STREQUAL "ARRAY")
    string(JSON count LENGTH "${json}" ${ARGN})
    if(count GREATER 0)
      math(EXPR last "${count} - 1")
      foreach(i RANGE ${last})
        string(JSON item GET "${json}" ${ARGN} ${i})
        list(APPEND items "${item}")
      endforeach()
    endif()
  else()
    string(JSON items GET "${json}" ${ARGN})
  endif()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

# The properties of the test `json` as prop_<NAME> (each a CMake list), and
# their names as prop_names; none of the test read before stays.
function(_read_properties json)
  foreach(pname IN LISTS prop_names)
    unset(prop_${pname} PARENT_SCOPE)
  endforeach()
  set(names "")
  string(JSON count LENGTH "${json}" properties)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(p RANGE ${last})
      string(JSON pname GET "${json}" properties ${p} name)
      _json_list(pvalue "${json}" properties ${p} value)
      set(prop_${pname} "${pvalue}" PARENT_SCOPE)
      list(APPEND names ${pname})
    endforeach()
  endif()
  set(prop_names "${names}" PARENT_SCOPE)
endfunction()

# One argument of a generated CTest file, as CTest itself writes it.
function(_quoted out text)
  set(${out} "[==[${text}]==]" PARENT_SCOPE)
endfunction()

function(_command_line out)
  set(line "")
  foreach(argument IN LISTS ARGN)
    _quoted(q "${argument}")
    string(APPEND line " ${q}")
  endforeach()
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

# The test program of a CTest command: the first file of the build folder
# that it names, but for the end guard; empty when it names none.
function(_program_of out command)
  set(program "")
  foreach(argument IN LISTS command)
    string(FIND "${argument}" "${BUILD}/" at)
    get_filename_component(file_name "${argument}" NAME)
    if(at EQUAL 0 AND NOT file_name STREQUAL "end_guard" AND EXISTS "${argument}"
       AND NOT IS_DIRECTORY "${argument}")
      set(program "${argument}")
      break()
    endif()
  endforeach()
  set(${out} "${program}" PARENT_SCOPE)
endfunction()

# A CTest test without --gtest_filter runs its program whole already. It is
# run here too, repeated, when that program is a gtest program (a Win32 one
# under wine, the screen tests that need a display of their own); why not,
# otherwise.
function(_whole_already out why command)
  _program_of(program "${command}")
  set(gtest FALSE)
  set(reason "")
  if(program STREQUAL "")
    set(reason "no test program of the build")
    if(command MATCHES "run-fuzz\\.sh")
      set(reason "the bounded fuzz run under libFuzzer's own main, no gtest program")
    endif()
  else()
    file(STRINGS "${program}" plain LIMIT_COUNT 1 REGEX "PlainTestProgram")
    file(STRINGS "${program}" gtest_flags LIMIT_COUNT 1 REGEX "gtest_repeat")
    if(plain)
      set(reason "a test by itself (PlainTestProgram), no gtest program: CTest runs it whole")
    elseif(NOT gtest_flags)
      set(reason "no gtest program")
    else()
      set(gtest TRUE)
    endif()
  endif()
  set(${out} ${gtest} PARENT_SCOPE)
  set(${why} "${reason}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --show-only=json-v1
  WORKING_DIRECTORY "${BUILD}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE listing_error RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "run-whole: ctest --show-only=json-v1 failed: ${listing_error}")
endif()

set(programs "")          # program labels, in the suite's order
set(skipped "")           # "<test>: <why>"
set(fixture_tests "")     # indices of the tests that set up or clean up a fixture
string(JSON test_count LENGTH "${listing}" tests)
math(EXPR last_test "${test_count} - 1")
foreach(t RANGE ${last_test})
  string(JSON test GET "${listing}" tests ${t})
  string(JSON name GET "${test}" name)
  string(JSON has_command ERROR_VARIABLE no_command TYPE "${test}" command)
  if(no_command)
    list(APPEND skipped "${name}: not built")
    continue()
  endif()
  _json_list(command "${test}" command)

  _read_properties("${test}")

  if("FIXTURES_SETUP" IN_LIST prop_names OR "FIXTURES_CLEANUP" IN_LIST prop_names)
    # Run here as in the suite, around the programs that need the fixture.
    list(APPEND fixture_tests ${t})
    continue()
  endif()

  # The per-test arguments that CTest adds; the rest is the program.
  set(filter "")
  set(whole "")
  foreach(argument IN LISTS command)
    if(argument MATCHES "^--gtest_filter=(.*)$")
      set(filter "${CMAKE_MATCH_1}")
    elseif(NOT argument STREQUAL "--gtest_also_run_disabled_tests")
      list(APPEND whole "${argument}")
    endif()
  endforeach()

  if(filter STREQUAL "")
    _whole_already(gtest why "${command}")
    if(NOT gtest)
      list(APPEND skipped "${name}: ${why}")
      continue()
    endif()
    set(label "${name}")
    set(registered_whole_${label} TRUE)
  else()
    # The program's name, with the prefix its tests carry in this variant
    # (a screen scale "ratio1.25.", a desktop "openbox.", "LeakSanitizer:").
    _program_of(program "${whole}")
    get_filename_component(label "${program}" NAME)
    string(LENGTH "${name}" name_length)
    string(LENGTH "${filter}" filter_length)
    if(name_length GREATER filter_length)
      math(EXPR prefix_length "${name_length} - ${filter_length}")
      string(SUBSTRING "${name}" ${prefix_length} -1 tail)
      if(tail STREQUAL filter)
        string(SUBSTRING "${name}" 0 ${prefix_length} prefix)
        set(label "${prefix}${label}")
      endif()
    endif()
  endif()

  # One program per command, folder and environment.
  string(JOIN "\n" key ${whole} "|${prop_WORKING_DIRECTORY}|${prop_ENVIRONMENT}")
  string(MD5 key "${key}")
  if(NOT DEFINED program_${key})
    set(base "${label}")
    set(n 2)
    while(label IN_LIST programs)
      set(label "${base}#${n}")
      math(EXPR n "${n} + 1")
    endwhile()
    set(program_${key} "${label}")
    list(APPEND programs "${label}")
    set(command_${label} "${whole}")
    _program_of(path_${label} "${whole}")
    set(limit_${label} 0)
    set(tests_${label} 0)
  endif()
  set(label "${program_${key}}")
  foreach(pname IN LISTS _kept_properties)
    if(DEFINED prop_${pname})
      list(APPEND property_${label}_${pname} ${prop_${pname}})
      list(REMOVE_DUPLICATES property_${label}_${pname})
    endif()
  endforeach()
  set(limit 1500)
  if(DEFINED prop_TIMEOUT)
    string(REGEX REPLACE "\\..*$" "" limit "${prop_TIMEOUT}")
  endif()
  if(limit GREATER limit_${label})
    set(limit_${label} ${limit})
  endif()
  math(EXPR tests_${label} "${tests_${label}} + 1")
endforeach()

# A round may take as long as the program's tests may each take under
# CTest. A variant that CTest runs for some of a program's tests only
# (LeakSanitizer: runs one test again with the sanitizer preloaded) is a
# check of those tests, not a way to run the program: the program runs
# whole in its plain form.
set(variants_of_some "")
foreach(label IN LISTS programs)
  set(count ${tests_${label}})
  set(fullest "${label}")
  foreach(other IN LISTS programs)
    if(path_${other} STREQUAL path_${label} AND tests_${other} GREATER count)
      set(count ${tests_${other}})
      set(fullest "${other}")
    endif()
  endforeach()
  math(EXPR limit_${label} "${limit_${label}} * ${count}")
  if(tests_${label} LESS count)
    list(APPEND variants_of_some "${label}")
    list(APPEND skipped "${label}: CTest runs ${tests_${label}} of the ${count} tests this way, \
a check of those: the program runs whole as ${fullest}")
  endif()
endforeach()
list(REMOVE_ITEM programs ${variants_of_some})

# How a program's tests are registered, for the lines below.
foreach(label IN LISTS programs)
  if(registered_whole_${label})
    set(about_${label} "one CTest test")
  elseif(tests_${label} EQUAL 1)
    set(about_${label} "1 test")
  else()
    set(about_${label} "${tests_${label}} tests")
  endif()
endforeach()

if(DEFINED ONLY)
  list(FILTER programs INCLUDE REGEX "${ONLY}")
endif()
if(NOT programs)
  message(FATAL_ERROR "run-whole: no gtest program to run")
endif()
if(LIST)
  foreach(label IN LISTS programs)
    list(JOIN command_${label} " " line)
    message("${label} (${about_${label}}): ${line}")
  endforeach()
  foreach(entry IN LISTS skipped)
    message("not run: ${entry}")
  endforeach()
  return()
endif()

list(LENGTH programs program_count)
if(NOT REPORT)
  # A CTest folder of its own: two tests per program, whole and repeated, and
  # the fixtures' steps that they need.
  if(IS_SYMLINK "${WORK}" OR (EXISTS "${WORK}" AND NOT IS_DIRECTORY "${WORK}"))
    message(FATAL_ERROR "run-whole: ${WORK} is no folder")
  endif()
  if(IS_DIRECTORY "${WORK}" AND NOT EXISTS "${WORK}/run-whole.stamp")
    message(FATAL_ERROR "run-whole: ${WORK} holds something else; name another WORK folder")
  endif()
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}")
  file(WRITE "${WORK}/run-whole.stamp" "made by tests/run-whole.cmake\n")

  set(lines "# Made by tests/run-whole.cmake from the tests of ${BUILD}.\n")
  set(fixtures_needed "")
  foreach(label IN LISTS programs)
    set(limit ${limit_${label}})
    if(limit GREATER ROUND_LIMIT)
      set(limit ${ROUND_LIMIT})
    endif()
    foreach(round whole repeat)
      set(command ${command_${label}})
      set(round_limit ${limit})
      if(round STREQUAL "repeat")
        list(APPEND command --gtest_repeat=2)
        math(EXPR round_limit "${limit} * 2")
      endif()
      _quoted(test_name "${round}:${label}")
      _command_line(arguments ${command})
      string(APPEND lines "add_test(${test_name}${arguments})\n")
      set(properties " TIMEOUT ${round_limit}")
      foreach(pname IN LISTS _kept_properties)
        if(DEFINED property_${label}_${pname})
          _quoted(q "${property_${label}_${pname}}")
          string(APPEND properties " ${pname} ${q}")
        endif()
      endforeach()
      string(APPEND lines "set_tests_properties(${test_name} PROPERTIES${properties})\n")
    endforeach()
    list(APPEND fixtures_needed ${property_${label}_FIXTURES_REQUIRED})
  endforeach()
  foreach(t IN LISTS fixture_tests)
    string(JSON test GET "${listing}" tests ${t})
    string(JSON name GET "${test}" name)
    _json_list(command "${test}" command)
    set(properties "")
    set(wanted FALSE)
    _read_properties("${test}")
    foreach(pname IN LISTS prop_names)
      if(pname MATCHES "^FIXTURES_(SETUP|CLEANUP)$")
        foreach(fixture IN LISTS prop_${pname})
          if(fixture IN_LIST fixtures_needed)
            set(wanted TRUE)
          endif()
        endforeach()
      endif()
      # A fixture's step runs as in the suite, with its own bound.
      if(pname MATCHES "^(FIXTURES_SETUP|FIXTURES_CLEANUP|TIMEOUT)$" OR
         pname IN_LIST _kept_properties)
        _quoted(q "${prop_${pname}}")
        string(APPEND properties " ${pname} ${q}")
      endif()
    endforeach()
    if(wanted)
      _quoted(test_name "${name}")
      _command_line(arguments ${command})
      string(APPEND lines "add_test(${test_name}${arguments})\n")
      if(properties)
        string(APPEND lines "set_tests_properties(${test_name} PROPERTIES${properties})\n")
      endif()
    endif()
  endforeach()
  file(WRITE "${WORK}/CTestTestfile.cmake" "${lines}")

  message(STATUS "run-whole: ${program_count} programs of ${BUILD}, ${JOBS} at a time")
  execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" -j ${JOBS}
    --output-log "${WORK}/ctest.log"
    --test-output-size-failed 104857600
    WORKING_DIRECTORY "${WORK}")
endif()

# Each run's status, from CTest's own lines.
file(STRINGS "${WORK}/ctest.log" console REGEX "Test +#[0-9]+: ")
foreach(line IN LISTS console)
  if(line MATCHES "Test +#[0-9]+: ([^ ]+) [ .]*(.*[^ ]) +[0-9.]+ sec$")
    set(run "${CMAKE_MATCH_1}")
    string(REPLACE "***" " " status "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "[ :]+$" "" status "${status}")
    string(STRIP "${status}" status_${run})
  endif()
endforeach()

# What each run that did not pass printed: the tests that failed, and in
# which round of a repeated run.
# Read as lines of plain text: CMake would take a semicolon for a list's
# separator and join lines across an unmatched bracket, so gtest's
# "[  FAILED  ]" is read as "(  FAILED  )".
file(READ "${WORK}/Testing/Temporary/LastTest.log" log_text)
string(REPLACE ";" "," log_text "${log_text}")
string(REPLACE "[" "(" log_text "${log_text}")
string(REPLACE "]" ")" log_text "${log_text}")
string(REPLACE "\n" ";" log_lines "${log_text}")
set(current "")
set(in_output FALSE)
foreach(line IN LISTS log_lines)
  if(NOT in_output AND line MATCHES "^[0-9]+/[0-9]+ Test: (.+)$")
    set(current "${CMAKE_MATCH_1}")
    set(failed_${current} "")
    set(running_${current} "")
    set(last_${current} "")
    set(round 1)
  elseif(NOT in_output AND line STREQUAL "Output:")
    set(in_output TRUE)
  elseif(in_output AND line MATCHES "^<end of output>$")
    set(in_output FALSE)
  elseif(in_output)
    if(line MATCHES "^Repeating all tests \\(iteration ([0-9]+)\\)")
      set(round ${CMAKE_MATCH_1})
    elseif(line MATCHES "^\\( RUN      \\) ([^ ]+)")
      set(running_${current} "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^\\(  FAILED  \\) [0-9]+ tests?, listed below")
      # gtest's closing list repeats the failures already seen.
    elseif(line MATCHES "^\\(  FAILED  \\) ([^ ,]+)")
      set(failure "${CMAKE_MATCH_1}")
      if(current MATCHES "^repeat:")
        set(failure "${failure} (round ${round})")
      endif()
      if(NOT failure IN_LIST failed_${current})
        list(APPEND failed_${current} "${failure}")
      endif()
      set(running_${current} "")
    elseif(line MATCHES "^\\(       OK \\)|^\\(  SKIPPED \\)")
      set(running_${current} "")
    endif()
    string(STRIP "${line}" stripped)
    if(NOT stripped STREQUAL "" AND NOT stripped MATCHES "^-+$")
      string(SUBSTRING "${stripped}" 0 300 last_${current})
    endif()
  endif()
endforeach()

set(failures 0)
message("")
message("run-whole: each program whole, then with --gtest_repeat=2")
foreach(label IN LISTS programs)
  set(report "")
  foreach(round whole repeat)
    set(run "${round}:${label}")
    set(status "${status_${run}}")
    if(status STREQUAL "Passed")
      continue()
    endif()
    if(status STREQUAL "")
      set(status "not run")
    endif()
    math(EXPR failures "${failures} + 1")
    set(word "whole")
    if(round STREQUAL "repeat")
      set(word "repeated")
    endif()
    string(APPEND report "\n        ${word}: ${status}")
    if(failed_${run})
      list(JOIN failed_${run} ", " names)
      string(APPEND report ": ${names}")
    endif()
    if(running_${run})
      string(APPEND report "\n          ended inside ${running_${run}}")
    endif()
    if(NOT failed_${run} AND last_${run} AND NOT last_${run} MATCHES "^\\( RUN      \\)")
      string(APPEND report "\n          last line: ${last_${run}}")
    endif()
  endforeach()
  if(report)
    message("  FAIL  ${label} (${about_${label}})${report}")
  else()
    message("  pass  ${label} (${about_${label}})")
  endif()
endforeach()
if(skipped)
  message("")
  message("Not run here:")
  foreach(entry IN LISTS skipped)
    message("  ${entry}")
  endforeach()
endif()
message("")
math(EXPR runs "${program_count} * 2")
math(EXPR passed "${runs} - ${failures}")
message("run-whole: ${passed} of ${runs} runs passed; CTest's logs are in ${WORK}")
if(failures GREATER 0)
  message(FATAL_ERROR "run-whole: ${failures} runs failed")
endif()
