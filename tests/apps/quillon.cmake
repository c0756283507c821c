# quillon's libraries, for the tests under tests/apps/quillon.
foreach(part engine tracker app)
  if(TARGET vu_apps_tests AND TARGET quillon_${part})
    target_link_libraries(vu_apps_tests PRIVATE quillon_${part})
  endif()
endforeach()
# The video-service fixture library, for the configuration module's set-up.
if(TARGET vu_apps_tests AND TARGET vu_video_service_fixture)
  add_dependencies(vu_apps_tests vu_video_service_fixture)
  target_compile_definitions(vu_apps_tests PRIVATE
                             VU_VIDEO_SERVICE_FIXTURE="$<TARGET_FILE:vu_video_service_fixture>")
endif()
