# One CTest test per GoogleTest suite: a test program starts once per suite
# rather than once per case, which keeps the start-up of programs that load
# OpenCV, FFmpeg, OpenAL and OGRE from dominating the run.
#
# vu_discover_test_suites(<target> <prefix> [WORKING_DIRECTORY <dir>] [TIMEOUT <s>])
# lists the suites after each build of <target> and adds one test per suite,
# named <prefix>/<suite>, running it with --gtest_filter=<suite>.*

set(VU_LIST_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/VuListTestSuites.cmake CACHE INTERNAL "")

function(vu_discover_test_suites target prefix)
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY;TIMEOUT" "" ${ARGN})
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
            -DVU_EXECUTABLE=$<TARGET_FILE:${target}>
            -DVU_PREFIX=${prefix}
            -DVU_WORKING_DIRECTORY=${ARG_WORKING_DIRECTORY}
            -DVU_TIMEOUT=${ARG_TIMEOUT}
            -DVU_CTEST_FILE=${ctest_file}
            -P ${VU_LIST_TEST_SUITES_SCRIPT}
    BYPRODUCTS ${ctest_file}
    VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${ctest_file})
endfunction()
