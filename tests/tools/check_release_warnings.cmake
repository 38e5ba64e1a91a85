# Compiles each of FILES (relative to TREE) with the release build's optimisation and warning
# flags plus -Werror, and fails on the first warning.
#   cmake -D CXX=<compiler> -D TREE=<source dir> -D FILES=<a;b> -P check_release_warnings.cmake
set(flags -std=c++20 -O3 -DNDEBUG -Wall -Wextra -Wno-unused-parameter -Werror
  -DFMT_SHARED -DSPDLOG_COMPILED_LIB -DSPDLOG_FMT_EXTERNAL -DSPDLOG_SHARED_LIB
  -I${TREE}/src -I/usr/include/soci -isystem /usr/include/postgresql -isystem /usr/include/freetype2)
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${CXX} ${flags} -c -o /dev/null ${TREE}/${file}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${file} warns when built for release:\n${err}")
  endif()
  message(STATUS "${file}: no warning at -O3")
endforeach()
