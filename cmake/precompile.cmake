# Precompiled headers: every file of a target parses the heavy shared headers once instead of
# once per file. The header is compiled once, in qv_util, and every other library reuses it:
# compiled per target it cost as much as a large source file, fifteen times, and each target's
# files waited for their own. Reuse needs the same flags, so every library compiles with
# -pthread (an image library asks some for it, and GCC refuses a header made without the
# _REENTRANT it defines). qv_json, which does not link the logger, has its own.
#
# The headers are named relative to cmake/ (an include directory of every target that uses
# them), not by absolute path: the wrapper CMake writes around them then reads the same from any
# clone, and the compiler cache can reuse a header compiled in another clone, and with it every
# file compiled against it.
option(QV_PCH "Precompile the heavy shared headers" ON)
set(QV_PCH_DIR ${CMAKE_CURRENT_LIST_DIR})

function(qv_precompile target)
  target_compile_options(${target} PRIVATE -pthread)
  if(NOT QV_PCH)
    return()
  endif()
  target_include_directories(${target} PRIVATE ${QV_PCH_DIR})
  if(target STREQUAL "qv_json")
    target_precompile_headers(${target} PRIVATE [["pch/library.hpp"]])
  elseif(target STREQUAL "qv_util")
    target_precompile_headers(${target} PRIVATE [["pch/logging.hpp"]])
  else()
    target_precompile_headers(${target} REUSE_FROM qv_util)
  endif()
endfunction()
