# A video-service library ("vuGetVideoService", "vuDeleteVideoService") that
# the video manager's tests load and release; its path reaches them as
# VU_VIDEO_SERVICE_FIXTURE. It derives from the inline service base only and
# links no engine code.
add_library(vu_video_service_fixture MODULE
            ${CMAKE_CURRENT_LIST_DIR}/fixtures/vuVideoServiceFixture.cpp)
set_target_properties(vu_video_service_fixture PROPERTIES
  PREFIX "" OUTPUT_NAME vuVideoFixture SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/video_services)
target_include_directories(vu_video_service_fixture PRIVATE ${CMAKE_SOURCE_DIR})
if(TARGET vu_video_tests)
  add_dependencies(vu_video_tests vu_video_service_fixture)
  target_compile_definitions(vu_video_tests PRIVATE
    VU_VIDEO_SERVICE_FIXTURE="$<TARGET_FILE:vu_video_service_fixture>")
endif()
