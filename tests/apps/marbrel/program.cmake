# The marbrel program itself, run by the tests on the bundled sample.
if(TARGET vu_apps_tests AND TARGET marbrel)
  add_dependencies(vu_apps_tests marbrel)
  target_compile_definitions(vu_apps_tests PRIVATE
                             VU_MARBREL_PROGRAM="$<TARGET_FILE:marbrel>"
                             VU_MARBREL_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/samples")
endif()
