# The message-box cases answer real boxes with key presses of the X test extension.
if(TARGET vu_platform_tests)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VU_PLATFORM_TEST_XTST REQUIRED IMPORTED_TARGET x11 xtst)
  target_link_libraries(vu_platform_tests PRIVATE PkgConfig::VU_PLATFORM_TEST_XTST)
endif()
