# frostel's profile, splash and engine variants, and the program itself, run
# by the tests on its bundled sample; the video-service fixture library stands
# in for a video-service library of its own.
if(TARGET vu_apps_tests AND TARGET frostel_program)
  target_link_libraries(vu_apps_tests PRIVATE frostel_program)
endif()
if(TARGET vu_apps_tests AND TARGET frostel)
  add_dependencies(vu_apps_tests frostel vu_video_service_fixture)
  target_compile_definitions(vu_apps_tests PRIVATE
                             VU_FROSTEL_PROGRAM="$<TARGET_FILE:frostel>"
                             VU_FROSTEL_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/samples"
                             VU_FROSTEL_VIDEO_FIXTURE="$<TARGET_FILE:vu_video_service_fixture>")
endif()
