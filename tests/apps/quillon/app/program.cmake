# The quillon program itself, run by the tests on the bundled sample.
if(TARGET vu_apps_tests AND TARGET quillon)
  add_dependencies(vu_apps_tests quillon)
  target_compile_definitions(vu_apps_tests PRIVATE
                             VU_QUILLON_PROGRAM="$<TARGET_FILE:quillon>"
                             VU_QUILLON_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/samples")
endif()
