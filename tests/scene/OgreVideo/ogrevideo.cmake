# Video texture tests render with OGRE's GL render system, loaded by name from
# OGRE's plug-in folder.
if(TARGET vu_scene_tests)
  find_package(PkgConfig REQUIRED)
  pkg_get_variable(VU_TEST_OGRE_PLUGIN_DIR OGRE plugindir)
  target_compile_definitions(vu_scene_tests PRIVATE VU_OGRE_PLUGIN_DIR="${VU_TEST_OGRE_PLUGIN_DIR}")
endif()
