# Reads a built GoogleTest binary's list of tests and writes the ctest file that runs it one suite
# per test (see gtest_suites.cmake). Run with cmake -P and the -D values set there.

execute_process(
  COMMAND ${TEST_EMULATOR} "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT ${DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}\n${errors}")
endif()

# Suites in the order gtest runs them, with the number of cases that run by default.
set(suites "")
set(suite "")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # A suite line ends with the suite's dot, then perhaps "  # TypeParam = ..."; case lines are
  # indented, perhaps followed by "  # GetParam() = ...".
  if(line MATCHES "^([^ ]+)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${suite}" key)
    set(cases_${key} 0)
    list(APPEND suites "${suite}")
  elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_|/DISABLED_")
      math(EXPR cases_${key} "${cases_${key}} + 1")
    endif()
  endif()
endforeach()

string(REPLACE "<semicolon>" ";" environment "${TEST_ENVIRONMENT}")
include(${CMAKE_CURRENT_LIST_DIR}/test_costs.cmake)
qv_read_test_costs("${COSTS_FILE}")

# Each suite's cost: measured (test_costs.txt, "<prefix><suite>"), else estimated from its cases.
set(ranked "")
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  set(cases ${cases_${key}})
  if(cases EQUAL 0)
    continue()
  endif()
  math(EXPR estimate "${cases} * ${CASE_MS}")
  qv_test_cost_ms("${TEST_PREFIX}${suite}" ${estimate} cost)
  set(cost_${key} ${cost})
  # Zero-padded so that sorting the strings sorts by cost.
  string(LENGTH "${cost}" digits)
  math(EXPR pad "10 - ${digits}")
  string(REPEAT "0" ${pad} zeros)
  list(APPEND ranked "${zeros}${cost}|${suite}")
endforeach()
list(SORT ranked ORDER DESCENDING)

set(script "# Written by discover_gtest_suites.cmake from ${TEST_EXECUTABLE}\n")
# One ctest test: `name` runs the gtest filter `filter` (with `shard_env` added to the
# environment), expected to take `ms` of one core.
macro(emit name filter shard_env ms)
  set(env "${environment}")
  list(APPEND env ${shard_env})
  math(EXPR with_start "${ms} + ${START_MS}")
  qv_cost_seconds(${with_start} seconds)
  string(APPEND script
    "add_test([==[${name}]==] ${TEST_EMULATOR} [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " ENVIRONMENT [==[${env}]==] COST ${seconds})\n")
endmacro()

# A suite that costs more than a group runs alone, and one that costs more than SHARD_MS is
# split into shards (gtest's GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX) of at most about that
# cost, so that no single test holds up the end of a run; each shard runs the suite's own
# set-up again, so suites are split no more than that. The other suites are put together, the
# costliest first, each into the first group that still has room (first fit decreasing), so
# that a binary runs in few processes of about GROUP_MS each. A group is named after its
# costliest suite and the number of the others; gtest names every failed case in its output,
# which ctest shows with --output-on-failure.
set(groups 0)
foreach(entry IN LISTS ranked)
  string(REGEX REPLACE "^0*([0-9]+)\\|.*$" "\\1" cost "${entry}")
  string(REGEX REPLACE "^[0-9]+\\|" "" suite "${entry}")
  string(MAKE_C_IDENTIFIER "${suite}" key)
  set(cases ${cases_${key}})
  if(cost GREATER_EQUAL GROUP_MS)
    math(EXPR shards "(${cost} + ${SHARD_MS} - 1) / ${SHARD_MS}")
    if(shards GREATER cases)
      set(shards ${cases})
    endif()
    if(shards GREATER 1)
      math(EXPR last "${shards} - 1")
      math(EXPR shard_ms "${cost} / ${shards}")
      foreach(index RANGE ${last})
        math(EXPR number "${index} + 1")
        emit("${TEST_PREFIX}${suite}#${number}of${shards}" "${suite}.*"
             "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}" ${shard_ms})
      endforeach()
    else()
      emit("${TEST_PREFIX}${suite}" "${suite}.*" "" ${cost})
    endif()
    continue()
  endif()
  set(placed FALSE)
  if(groups GREATER 0)
    math(EXPR last "${groups} - 1")
    foreach(g RANGE ${last})
      math(EXPR room "${GROUP_MS} - ${group_ms_${g}}")
      if(cost LESS_EQUAL room)
        list(APPEND group_suites_${g} "${suite}")
        math(EXPR group_ms_${g} "${group_ms_${g}} + ${cost}")
        set(placed TRUE)
        break()
      endif()
    endforeach()
  endif()
  if(NOT placed)
    set(group_suites_${groups} "${suite}")
    set(group_ms_${groups} ${cost})
    math(EXPR groups "${groups} + 1")
  endif()
endforeach()
if(groups GREATER 0)
  math(EXPR last "${groups} - 1")
  foreach(g RANGE ${last})
    list(GET group_suites_${g} 0 first)
    list(LENGTH group_suites_${g} count)
    set(name "${TEST_PREFIX}${first}")
    if(count GREATER 1)
      math(EXPR others "${count} - 1")
      string(APPEND name "+${others}")
    endif()
    list(TRANSFORM group_suites_${g} APPEND ".*" OUTPUT_VARIABLE patterns)
    list(JOIN patterns ":" filter)
    emit("${name}" "${filter}" "" ${group_ms_${g}})
  endforeach()
endif()
file(WRITE "${CTEST_FILE}" "${script}")
