# The error-watcher test runs in a folder of its own, beside a stand-in
# Sentrel.so, so that the other programs see no watcher library.
set(watcher_dir ${CMAKE_CURRENT_BINARY_DIR}/watcher)
add_library(vu_error_watcher_fixture MODULE ${CMAKE_CURRENT_LIST_DIR}/fixtures/vuErrorWatcherFixture.c)
set_target_properties(vu_error_watcher_fixture PROPERTIES
  PREFIX "" OUTPUT_NAME Sentrel SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${watcher_dir})
add_executable(vu_error_watcher_tests ${CMAKE_CURRENT_LIST_DIR}/vuSharedMemoryLogListenerTests.cpp)
set_target_properties(vu_error_watcher_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${watcher_dir})
vu_link_test_libraries(vu_error_watcher_tests core)
target_link_libraries(vu_error_watcher_tests PRIVATE GTest::gtest_main)
add_dependencies(vu_error_watcher_tests vu_error_watcher_fixture)
vu_discover_test_suites(vu_error_watcher_tests watcher WORKING_DIRECTORY ${watcher_dir})
