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
set(script "# Written by discover_gtest_suites.cmake from ${TEST_EXECUTABLE}\n")
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  set(cases ${cases_${key}})
  if(cases EQUAL 0)
    continue()
  endif()
  set(shards 1)
  if(CASES_PER_SHARD GREATER 0 AND cases GREATER CASES_PER_SHARD)
    math(EXPR shards "(${cases} + ${CASES_PER_SHARD} - 1) / ${CASES_PER_SHARD}")
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    set(name "${TEST_PREFIX}${suite}")
    set(env "${environment}")
    if(shards GREATER 1)
      math(EXPR number "${index} + 1")
      string(APPEND name "#${number}of${shards}")
      list(APPEND env "GTEST_TOTAL_SHARDS=${shards}" "GTEST_SHARD_INDEX=${index}")
    endif()
    string(APPEND script
      "add_test([==[${name}]==] ${TEST_EMULATOR} [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
      " ENVIRONMENT [==[${env}]==])\n")
  endforeach()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
