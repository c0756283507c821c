# Sound test helpers: generated tones, Ogg encoding with libvorbisenc.
if(TARGET vu_scene_tests)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VU_TEST_VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
  target_sources(vu_scene_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/vuSoundTestSupport.cpp)
  target_link_libraries(vu_scene_tests PRIVATE PkgConfig::VU_TEST_VORBISENC)
endif()
