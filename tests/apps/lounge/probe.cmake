# A second program on the shared application layer with a profile of its own,
# run by the tests on the marbrel sample.
if(TARGET vu_apps_tests AND TARGET lounge_app)
  add_executable(vu_lounge_probe ${CMAKE_CURRENT_LIST_DIR}/probe/vuLoungeProbeProgram.cpp)
  target_link_libraries(vu_lounge_probe PRIVATE lounge_app)
  add_dependencies(vu_apps_tests vu_lounge_probe)
  target_compile_definitions(vu_apps_tests PRIVATE
                             VU_LOUNGE_PROBE_PROGRAM="$<TARGET_FILE:vu_lounge_probe>")
endif()
