# The shared application layer, marbrel's profile and the X test extension that drives real
# key and mouse events under Xvfb.
if(TARGET vu_apps_tests AND TARGET lounge_app)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VU_TEST_XTST REQUIRED IMPORTED_TARGET x11 xtst xcb)
  target_link_libraries(vu_apps_tests PRIVATE lounge_app PkgConfig::VU_TEST_XTST)
  target_sources(vu_apps_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/lounge/vuMarbrelTestSupport.cpp)
  if(TARGET marbrel_program)
    target_link_libraries(vu_apps_tests PRIVATE marbrel_program)
  endif()
  # Loads images through OGRE (see tests/support/vuSanitizerSuppressions.h).
  target_compile_definitions(vu_apps_tests PRIVATE VU_TEST_LOADS_OGRE_IMAGES)
endif()
