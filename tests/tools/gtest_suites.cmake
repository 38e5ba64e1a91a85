# Few ctest tests per GoogleTest binary, each running several suites in one process.
#
# A sanitized test binary costs over half a second of CPU to start, whatever it then runs (1.2 to
# 1.4 s under load), and a process per suite spent more on starting than many suites spend on
# their cases. The suites of a binary are put together into groups of about GROUP_SECONDS of
# measured cost (tests/tools/test_costs.txt; a suite not listed there is estimated from its
# number of cases), a suite that costs more than SHARD_SECONDS runs in shards (gtest's
# GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX), and every ctest test carries its cost (ctest COST),
# so the longest start first and the short ones fill the cores at the end. Each runs under the
# leftover guard; gtest's own output names every failed case ("[  FAILED  ] Suite.Case"), which
# ctest shows with --output-on-failure. A group is named after its costliest suite and the number
# of the others ("chat:DeckMutations+4"); the suites of every test are in the written file.
#
# The list of suites is read from the built binary (like gtest_discover_tests), written to
# <target>_suites.cmake in the build folder and read by ctest; it is written again when the
# binary or the costs change.
#
#   qv_add_gtest_suites(TARGET target PREFIX name EMULATOR guard [ENVIRONMENT VAR=value...]
#                       [GROUP_SECONDS s] [SHARD_SECONDS s] [DISCOVERY_TIMEOUT seconds])

set(QV_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/discover_gtest_suites.cmake)
set(QV_TEST_COSTS_FILE ${CMAKE_CURRENT_LIST_DIR}/test_costs.txt)
# A suite that test_costs.txt does not list: this much per case (about the median of those
# measured), and what a sanitized test process costs to start, added to every ctest COST.
set(QV_GTEST_CASE_MS 400)
set(QV_GTEST_START_MS 1000)

function(qv_add_gtest_suites)
  cmake_parse_arguments(arg "" "TARGET;PREFIX;EMULATOR;GROUP_SECONDS;SHARD_SECONDS;DISCOVERY_TIMEOUT" "ENVIRONMENT" ${ARGN})
  if(NOT arg_GROUP_SECONDS)
    set(arg_GROUP_SECONDS 20)
  endif()
  if(NOT arg_SHARD_SECONDS)
    set(arg_SHARD_SECONDS 60)
  endif()
  math(EXPR group_ms "${arg_GROUP_SECONDS} * 1000")
  math(EXPR shard_ms "${arg_SHARD_SECONDS} * 1000")
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 60)
  endif()
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_suites_include.cmake)
  # A list in one command argument would be split into several: its separators travel as words.
  string(REPLACE ";" "<semicolon>" environment "${arg_ENVIRONMENT}")
  add_custom_command(OUTPUT ${ctest_file}
    COMMAND ${CMAKE_COMMAND}
      -D "TEST_EXECUTABLE=$<TARGET_FILE:${arg_TARGET}>"
      -D "TEST_EMULATOR=${arg_EMULATOR}"
      -D "TEST_PREFIX=${arg_PREFIX}"
      -D "TEST_ENVIRONMENT=${environment}"
      -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
      -D "COSTS_FILE=${QV_TEST_COSTS_FILE}"
      -D "GROUP_MS=${group_ms}"
      -D "SHARD_MS=${shard_ms}"
      -D "CASE_MS=${QV_GTEST_CASE_MS}"
      -D "START_MS=${QV_GTEST_START_MS}"
      -D "DISCOVERY_TIMEOUT=${arg_DISCOVERY_TIMEOUT}"
      -D "CTEST_FILE=${ctest_file}"
      -P ${QV_GTEST_SUITES_SCRIPT}
    DEPENDS ${arg_TARGET} ${QV_GTEST_SUITES_SCRIPT} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/test_costs.cmake ${QV_TEST_COSTS_FILE}
    VERBATIM)
  add_custom_target(${arg_TARGET}_suites ALL DEPENDS ${ctest_file})
  # Until the binary is built, ctest shows one failing placeholder for it.
  file(WRITE ${include_file}
    "if(EXISTS \"${ctest_file}\")\n"
    "  include(\"${ctest_file}\")\n"
    "else()\n"
    "  add_test(${arg_TARGET}_NOT_BUILT ${arg_TARGET}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
