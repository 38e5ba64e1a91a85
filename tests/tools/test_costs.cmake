# The measured cost of each test, read from test_costs.txt (see there), for ctest's COST and for
# putting GoogleTest suites together into ctest tests (discover_gtest_suites.cmake).
#
#   qv_read_test_costs(file)             defines QV_TEST_COST_MS_<key> for every entry
#   qv_test_cost_ms(key default out)     the entry's milliseconds, or `default`

function(qv_read_test_costs file)
  if(NOT EXISTS "${file}")
    return()
  endif()
  file(STRINGS "${file}" lines REGEX "^[^#]")
  foreach(line IN LISTS lines)
    # "<test or area:suite> <seconds>", the seconds with at most one decimal.
    if(line MATCHES "^([^ ]+) +([0-9]+)(\\.([0-9]))?$")
      set(key "${CMAKE_MATCH_1}")
      set(tenths 0)
      if(CMAKE_MATCH_4)
        set(tenths ${CMAKE_MATCH_4})
      endif()
      math(EXPR ms "${CMAKE_MATCH_2} * 1000 + ${tenths} * 100")
      string(MAKE_C_IDENTIFIER "${key}" id)
      set(QV_TEST_COST_MS_${id} ${ms} PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

function(qv_test_cost_ms key default out)
  string(MAKE_C_IDENTIFIER "${key}" id)
  if(DEFINED QV_TEST_COST_MS_${id})
    set(${out} ${QV_TEST_COST_MS_${id}} PARENT_SCOPE)
  else()
    set(${out} ${default} PARENT_SCOPE)
  endif()
endfunction()

# Milliseconds as ctest's COST, in seconds with one decimal.
function(qv_cost_seconds ms out)
  math(EXPR whole "${ms} / 1000")
  math(EXPR tenth "(${ms} % 1000) / 100")
  set(${out} "${whole}.${tenth}" PARENT_SCOPE)
endfunction()
