# Writes the CTest file of one GoogleTest program: one test per suite.
# Arguments: VU_EXECUTABLE, VU_PREFIX, VU_WORKING_DIRECTORY, VU_TIMEOUT, VU_CTEST_FILE,
# VU_COSTS (optional "<name>:<seconds>,..." of long suites).
execute_process(COMMAND ${VU_EXECUTABLE} --gtest_list_tests
                WORKING_DIRECTORY ${VU_WORKING_DIRECTORY}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${VU_EXECUTABLE} --gtest_list_tests failed (${rc}):\n${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end with a dot, perhaps followed
  # by a "# TypeParam = ..." comment; case lines are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    set(name "${VU_PREFIX}/${suite}")
    string(APPEND content
      "add_test([=[${name}]=] [=[${VU_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [=[${VU_WORKING_DIRECTORY}]=]"
      " TIMEOUT ${VU_TIMEOUT})\n")
    string(REPLACE "," ";" costs "${VU_COSTS}")
    foreach(cost IN LISTS costs)
      if(cost MATCHES "^(.+):([0-9.]+)$" AND CMAKE_MATCH_1 STREQUAL name)
        string(APPEND content "set_tests_properties([=[${name}]=] PROPERTIES COST ${CMAKE_MATCH_2})\n")
      endif()
    endforeach()
  endif()
endforeach()
file(WRITE ${VU_CTEST_FILE} "${content}")
