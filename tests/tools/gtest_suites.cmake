# One ctest test per GoogleTest suite instead of one per case.
#
# A sanitized test binary costs over half a second of CPU to start, whatever it then runs; with a
# process per case that start-up was most of the unit tests' time. Each suite now runs in one
# process (`--gtest_filter=Suite.*`), still under the leftover guard, and gtest's own output
# names every failed case ("[  FAILED  ] Suite.Case"), which ctest shows with
# --output-on-failure. A suite with many cases is split into shards (gtest's GTEST_TOTAL_SHARDS
# and GTEST_SHARD_INDEX) so that ctest can still spread it over the cores.
#
# The list of suites is read from the built binary after each link (like gtest_discover_tests),
# written to <target>_suites.cmake in the build folder and read by ctest.
#
#   qv_add_gtest_suites(TARGET target PREFIX name EMULATOR guard [ENVIRONMENT VAR=value...]
#                       [CASES_PER_SHARD n] [DISCOVERY_TIMEOUT seconds])

set(QV_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/discover_gtest_suites.cmake)

function(qv_add_gtest_suites)
  cmake_parse_arguments(arg "" "TARGET;PREFIX;EMULATOR;CASES_PER_SHARD;DISCOVERY_TIMEOUT" "ENVIRONMENT" ${ARGN})
  if(NOT arg_CASES_PER_SHARD)
    set(arg_CASES_PER_SHARD 0)
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 60)
  endif()
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_suites_include.cmake)
  # A list in one command argument would be split into several: its separators travel as words.
  string(REPLACE ";" "<semicolon>" environment "${arg_ENVIRONMENT}")
  add_custom_command(TARGET ${arg_TARGET} POST_BUILD
    BYPRODUCTS ${ctest_file}
    COMMAND ${CMAKE_COMMAND}
      -D "TEST_EXECUTABLE=$<TARGET_FILE:${arg_TARGET}>"
      -D "TEST_EMULATOR=${arg_EMULATOR}"
      -D "TEST_PREFIX=${arg_PREFIX}"
      -D "TEST_ENVIRONMENT=${environment}"
      -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
      -D "CASES_PER_SHARD=${arg_CASES_PER_SHARD}"
      -D "DISCOVERY_TIMEOUT=${arg_DISCOVERY_TIMEOUT}"
      -D "CTEST_FILE=${ctest_file}"
      -P ${QV_GTEST_SUITES_SCRIPT}
    VERBATIM)
  # Until the binary is built, ctest shows one failing placeholder for it.
  file(WRITE ${include_file}
    "if(EXISTS \"${ctest_file}\")\n"
    "  include(\"${ctest_file}\")\n"
    "else()\n"
    "  add_test(${arg_TARGET}_NOT_BUILT ${arg_TARGET}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
