# quillon's tracker runs on the sequences the tracker's tests render at build
# time (tests/tracker/vuTrackerSequences.cmake): the planar card's smooth orbit
# and the box's turn.
if(TARGET vu_apps_tests AND TARGET vu_tracker_tests)
  target_link_libraries(vu_apps_tests PRIVATE vu_sequences)
  add_dependencies(vu_apps_tests vu_tracker_sequences)
  target_compile_definitions(vu_apps_tests PRIVATE
                             VU_QUILLON_SEQUENCES_DIR="${CMAKE_BINARY_DIR}/sequences")
endif()
