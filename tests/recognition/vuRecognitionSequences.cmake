# The recognition tests that track the bundled samples read them from the
# source tree and play them with the tracker tests' helpers.
if(TARGET vu_recognition_tests)
  target_link_libraries(vu_recognition_tests PRIVATE vu_sequences)
  target_compile_definitions(vu_recognition_tests PRIVATE VU_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/samples")
endif()
