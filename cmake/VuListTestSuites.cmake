# Writes the CTest file of one GoogleTest program. Suites listed in VU_COSTS
# (long ones) get a test each; the others are run VU_BATCH at a time in one
# process, a test named <prefix>/<Suite1>+<Suite2>+..., since loading the
# program's libraries costs more than most suites' own work. Each test learns
# its time limit from VU_TEST_TIMEOUT, so that its waits end before CTest
# kills it (tests/support/vuSanitizer.h).
# Arguments: VU_EXECUTABLE, VU_PREFIX, VU_WORKING_DIRECTORY, VU_TIMEOUT, VU_CTEST_FILE,
# VU_BATCH (suites per test, 1 for one each), VU_COSTS (optional
# "<name>:<seconds>,..." of long suites), VU_FAIL_REGEX (optional: output
# that fails a test, such as the reasons of skips that mean a suite shares
# its process with one it must not follow).
execute_process(COMMAND ${VU_EXECUTABLE} --gtest_list_tests
                WORKING_DIRECTORY ${VU_WORKING_DIRECTORY}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${VU_EXECUTABLE} --gtest_list_tests failed (${rc}):\n${errors}")
endif()
if(NOT VU_BATCH OR VU_BATCH LESS 1)
  set(VU_BATCH 1)
endif()

set(content "")
function(vu_add_suites_test suites cost)
  list(JOIN suites "+" joined)
  list(TRANSFORM suites APPEND ".*")
  list(JOIN suites ":" filter)
  set(name "${VU_PREFIX}/${joined}")
  string(APPEND content
    "add_test([=[${name}]=] [=[${VU_EXECUTABLE}]=] [=[--gtest_filter=${filter}]=])\n"
    "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [=[${VU_WORKING_DIRECTORY}]=]"
    " TIMEOUT ${VU_TIMEOUT} ENVIRONMENT VU_TEST_TIMEOUT=${VU_TIMEOUT})\n")
  if(cost)
    string(APPEND content "set_tests_properties([=[${name}]=] PROPERTIES COST ${cost})\n")
  endif()
  if(VU_FAIL_REGEX)
    string(APPEND content
      "set_tests_properties([=[${name}]=] PROPERTIES FAIL_REGULAR_EXPRESSION [=[${VU_FAIL_REGEX}]=])\n")
  endif()
  set(content "${content}" PARENT_SCOPE)
endfunction()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE "," ";" costs "${VU_COSTS}")
set(batch "")
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end with a dot, perhaps followed
  # by a "# TypeParam = ..." comment; case lines are indented.
  if(NOT line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    continue()
  endif()
  set(suite ${CMAKE_MATCH_1})
  set(cost "")
  foreach(entry IN LISTS costs)
    if(entry MATCHES "^(.+):([0-9.]+)$" AND CMAKE_MATCH_1 STREQUAL "${VU_PREFIX}/${suite}")
      set(cost ${CMAKE_MATCH_2})
    endif()
  endforeach()
  if(cost)
    vu_add_suites_test("${suite}" ${cost})
    continue()
  endif()
  list(APPEND batch ${suite})
  list(LENGTH batch size)
  if(size GREATER_EQUAL VU_BATCH)
    vu_add_suites_test("${batch}" "")
    set(batch "")
  endif()
endforeach()
if(batch)
  vu_add_suites_test("${batch}" "")
endif()
file(WRITE ${VU_CTEST_FILE} "${content}")
