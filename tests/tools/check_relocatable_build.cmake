# Fails if a generated file that the compiler reads as source text names the tree's folder: the
# unity batches and the precompiled headers' wrappers. Such a name reaches the compiled text (a
# batch's __FILE__, every line marker) and the compiler cache then misses for a clone at any
# other path.
#   cmake -D TREE=<source dir> -D BUILD=<build dir> -P check_relocatable_build.cmake
file(GLOB_RECURSE texts ${BUILD}/*.cpp ${BUILD}/*.cxx ${BUILD}/*.hxx)
# Ours (unity/<target>/batch_N.cpp), CMake's own (Unity/unity_N_cxx.cxx) and the wrappers.
list(FILTER texts INCLUDE REGEX "/unity/[^/]+/batch_[0-9]+\\.cpp$|/Unity/unity_[0-9]+_cxx\\.cxx$|/cmake_pch\\.hxx$")
# Only the files this build compiles: a build folder configured earlier in another way keeps
# the batches of that way, which nothing reads any more.
file(READ ${BUILD}/build.ninja ninja_text)
set(used "")
foreach(text IN LISTS texts)
  file(RELATIVE_PATH rel ${BUILD} ${text})
  string(FIND "${ninja_text}" "${rel}" at)
  if(NOT at EQUAL -1)
    list(APPEND used ${text})
  endif()
endforeach()
set(texts ${used})
if(NOT texts)
  message(FATAL_ERROR "no unity batch or precompiled header wrapper found under ${BUILD}")
endif()
set(named "")
foreach(text IN LISTS texts)
  file(READ ${text} content)
  string(FIND "${content}" "${TREE}/" at)
  if(NOT at EQUAL -1)
    list(APPEND named ${text})
  endif()
endforeach()
if(named)
  string(REPLACE ";" "\n  " named "${named}")
  message(FATAL_ERROR "these files name the tree's folder ${TREE}:\n  ${named}")
endif()
list(LENGTH texts checked)
message(STATUS "${checked} files name no folder of the tree")
