# The video tests decode the bundled sample movie.
if(TARGET vu_video_tests)
  target_compile_definitions(vu_video_tests PRIVATE VU_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/samples")
endif()
