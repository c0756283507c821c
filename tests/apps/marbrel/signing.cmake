# The configuration signing tool, run by the tests that sign and load a file.
if(TARGET vu_apps_tests AND TARGET marbrel_sign_config)
  add_dependencies(vu_apps_tests marbrel_sign_config)
  target_compile_definitions(vu_apps_tests PRIVATE
                             VU_SIGN_CONFIG_TOOL="$<TARGET_FILE:marbrel_sign_config>")
endif()
