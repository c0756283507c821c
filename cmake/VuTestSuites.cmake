# CTest tests made of GoogleTest suites: a test program starts once per few
# suites rather than once per case, which keeps the start-up of programs that
# load OpenCV, FFmpeg, OpenAL and OGRE (a few hundred libraries, most of a
# short suite's time) from dominating the run.
#
# vu_discover_test_suites(<target> <prefix> [WORKING_DIRECTORY <dir>] [TIMEOUT <s>])
# lists the suites after each build of <target> and adds a test per
# VU_TEST_BATCH suites, named <prefix>/<Suite1>+<Suite2>+..., running them
# with --gtest_filter=<Suite1>.*:<Suite2>.*:... (`ctest -R <Suite>` finds a
# suite's test). VU_TEST_BATCH=1 gives each suite its own test.
#
# VU_TEST_FAIL_REGEX, when set before, is output that fails any of these
# tests (see tests/CMakeLists.txt).
#
# VU_TEST_SUITE_COSTS, when set before, lists "<prefix>/<suite>:<seconds>"
# pairs separated by commas: those suites run alone, with that CTest COST, so
# that a parallel run of a fresh build (no timing history yet) starts the long
# suites first rather than ending on one of them.

set(VU_TEST_BATCH 12 CACHE STRING "GoogleTest suites run by one CTest test")
set(VU_LIST_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/VuListTestSuites.cmake CACHE INTERNAL "")

function(vu_discover_test_suites target prefix)
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY;TIMEOUT" "" ${ARGN})
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Sanitized programs run a few times slower (compute-bound work about 11
  # times under the thread sanitizer): the program suites need more.
  if(VU_SANITIZE MATCHES "thread")
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 8")
  elseif(VU_SANITIZE)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
  endif()
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
            -DVU_EXECUTABLE=$<TARGET_FILE:${target}>
            -DVU_PREFIX=${prefix}
            -DVU_WORKING_DIRECTORY=${ARG_WORKING_DIRECTORY}
            -DVU_TIMEOUT=${ARG_TIMEOUT}
            -DVU_CTEST_FILE=${ctest_file}
            -DVU_BATCH=${VU_TEST_BATCH}
            "-DVU_COSTS=${VU_TEST_SUITE_COSTS}"
            "-DVU_FAIL_REGEX=${VU_TEST_FAIL_REGEX}"
            -P ${VU_LIST_TEST_SUITES_SCRIPT}
    BYPRODUCTS ${ctest_file}
    VERBATIM)
  # CTest reads the listing when it exists; a program not built yet shows as
  # one failing test rather than stopping CTest.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [=[${ctest_file}]=])\n"
    "  include([=[${ctest_file}]=])\n"
    "else()\n"
    "  add_test([=[${prefix}/${target}_NOT_BUILT]=] [=[${target}_NOT_BUILT]=])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
