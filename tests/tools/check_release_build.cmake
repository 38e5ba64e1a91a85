# Builds the tree as a release build (-O3, no sanitizers) of src/, the server and the benchmarks
# in a folder of its own and fails on any compiler warning. GCC reports some warnings
# (maybe-uninitialized, string and memcpy bounds) only when it optimises, so the sanitized -O0
# build that runs the tests never shows them. The tests are left out: the sanitized build
# compiles them with -Werror already, and no release build ships them. The build carries -Werror
# (QV_WERROR); the output is read as well, so that a warning of a target that sets its own flags
# is caught too. A second run rebuilds only what changed, and the compiler cache serves what an
# earlier folder compiled.
# NICE=<n> runs the build at that niceness, so that it takes only the CPU that others leave.
#   cmake -D TREE=<source dir> -D BUILD=<folder> -D CXX=<compiler> -D GENERATOR=<generator>
#         [-D JOBS=<n>] [-D NICE=<n>] -P check_release_build.cmake
if(NOT JOBS)
  set(JOBS 2)
endif()
set(run)
if(NICE)
  find_program(NICE_PROGRAM nice REQUIRED)
  set(run ${NICE_PROGRAM} -n ${NICE})
endif()
execute_process(
  COMMAND ${run} ${CMAKE_COMMAND} -S ${TREE} -B ${BUILD} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_BUILD_TYPE=Release -DQV_SANITIZE=OFF -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON -DQV_WERROR=ON
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the release build does not configure:\n${out}")
endif()
execute_process(COMMAND ${run} ${CMAKE_COMMAND} --build ${BUILD} -j ${JOBS}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
# Every line that names a warning, with the file it is in (GCC writes "file:line:col: warning:").
string(REGEX MATCHALL "[^\n]*warning:[^\n]*" warnings "${out}")
if(NOT rc EQUAL 0 OR warnings)
  list(LENGTH warnings count)
  message(FATAL_ERROR "the release build in ${BUILD} failed or warned (${count} warning lines):\n${out}")
endif()
message(STATUS "release build in ${BUILD}: built without a warning")
