# ---------------------------------------------------------------------------
# Shared-library test plugin (tests/core/System/vuSharedLibraryTest.cpp).
# vuTestPlugin.so sits beside vu_core_tests, so that a bare name is found in
# the program's folder; the test also gets its full path.
if(TARGET vu_core_tests)
  add_library(vu_test_plugin MODULE ${CMAKE_CURRENT_LIST_DIR}/System/fixtures/vuTestPlugin.c)
  set_target_properties(vu_test_plugin PROPERTIES
    PREFIX "" OUTPUT_NAME vuTestPlugin SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY "$<TARGET_FILE_DIR:vu_core_tests>")
  add_dependencies(vu_core_tests vu_test_plugin)
  target_compile_definitions(vu_core_tests PRIVATE
    VU_TEST_PLUGIN_PATH="$<TARGET_FILE:vu_test_plugin>")
endif()
# ---------------------------------------------------------------------------
