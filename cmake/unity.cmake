# Unity builds: the files of a target are compiled in batches, so the templates they share
# (records, JSON, the standard library) are instantiated and emitted once per batch instead of
# once per file. Most of the build's time went to that repeated code, not to parsing.
#
# The batch files are written here rather than by CMake's UNITY_BUILD, which includes each
# source by its absolute path: a batch's text, its preprocessed form and its object then
# depended on where the tree was cloned, and the compiler cache missed every batch of a clone
# at another path. These batches name each source relative to src/ or tests/, both include
# directories of the targets that own the sources, so that the cache (with CCACHE_BASEDIR,
# scripts/ccache_env) sees the same input from any clone.
#
#   qv_unity(target [BATCH n])
#
# Files of one batch share a translation unit: helpers in anonymous namespaces need distinct
# names. A source outside src/ and tests/ (a generated file) is compiled on its own.
option(QV_UNITY "Compile each target's files in batches" ON)
# 16: a batch of 16 files cost about 0.7x the CPU of two batches of 8 (a library's and a test
# binary's, sanitized), at about 0.6 and 1.1 GB peak. A build folder configured earlier keeps
# its cached size (-DQV_UNITY_BATCH=16 sets it).
set(QV_UNITY_BATCH 16 CACHE STRING "Most files per unity batch")

function(qv_unity target)
  cmake_parse_arguments(arg "" "BATCH" "" ${ARGN})
  if(NOT QV_UNITY)
    return()
  endif()
  set(batch_size ${QV_UNITY_BATCH})
  if(arg_BATCH)
    set(batch_size ${arg_BATCH})
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(batch_dir ${CMAKE_CURRENT_BINARY_DIR}/unity/${target})
  set(roots ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  set(batched)
  set(names)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
    set(name "")
    foreach(root IN LISTS roots)
      cmake_path(IS_PREFIX root ${path} NORMALIZE under)
      if(under)
        cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${root} OUTPUT_VARIABLE name)
        break()
      endif()
    endforeach()
    if(name STREQUAL "")
      continue()
    endif()
    list(APPEND names ${name})
    list(APPEND batched ${source})
  endforeach()
  # As few batches as the size allows, of even length: 25 files at 16 are batches of 13 and 12,
  # not 16 and 9, so that the longest step of the target is as short as it can be.
  list(LENGTH names count)
  set(batches)
  if(count GREATER 0)
    math(EXPR batch_count "(${count} + ${batch_size} - 1) / ${batch_size}")
    set(first 0)
    foreach(index RANGE 1 ${batch_count})
      # Files up to the index-th share of the whole: first..last, last excluded.
      math(EXPR last "(${count} * ${index} + ${batch_count} - 1) / ${batch_count}")
      set(text "")
      math(EXPR stop "${last} - 1")
      foreach(i RANGE ${first} ${stop})
        list(GET names ${i} name)
        string(APPEND text "#include \"${name}\"\n")
      endforeach()
      math(EXPR number "${index} - 1")
      qv_unity_write_batch(${batch_dir}/batch_${number}.cpp "${text}")
      list(APPEND batches ${batch_dir}/batch_${number}.cpp)
      set(first ${last})
    endforeach()
  endif()
  # The sources stay in the target (editors and the compile database still see them) but are
  # compiled through their batch only.
  set_source_files_properties(${batched} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batches})
endfunction()

# Rewritten only when its list changed, so that a new cmake run rebuilds no batch for nothing.
function(qv_unity_write_batch file text)
  set(content "// Written by cmake/unity.cmake: the files of one unity batch.\n${text}")
  if(EXISTS ${file})
    file(READ ${file} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${file} "${content}")
endfunction()
