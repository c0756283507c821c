# The tracker's tests read the bundled samples and render sequences with the
# project's tool.
if(TARGET vu_tracker_tests)
  target_link_libraries(vu_tracker_tests PRIVATE vu_sequences)
  target_compile_definitions(vu_tracker_tests PRIVATE VU_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/samples")
endif()
