# The 16:9 test sequence the tracker's tests render at build time
# (tests/tracker/vuTrackerSequences.cmake), shown by the program's tests.
if(TARGET vu_apps_tests AND TARGET vu_make_sequence)
  target_link_libraries(vu_apps_tests PRIVATE vu_sequences)
  add_dependencies(vu_apps_tests vu_tracker_sequences)
  target_compile_definitions(vu_apps_tests PRIVATE VU_SEQUENCES_DIR="${CMAKE_BINARY_DIR}/sequences")
endif()
