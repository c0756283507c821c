# The shared application layer, marbrel's profile and the X test extension that drives real
# key and mouse events under Xvfb.
if(TARGET vu_apps_tests AND TARGET lounge_app)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VU_TEST_XTST REQUIRED IMPORTED_TARGET x11 xtst xcb)
  target_link_libraries(vu_apps_tests PRIVATE lounge_app PkgConfig::VU_TEST_XTST)
  target_sources(vu_apps_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/lounge/vuLoungeTestSupport.cpp)
  # Classifiers trained by one program test, for the sample copies of the next
  # (tests/apps/lounge/vuSampleCopy.h).
  target_compile_definitions(vu_apps_tests PRIVATE
                             VU_TEST_CLASSIFIER_CACHE="${CMAKE_CURRENT_BINARY_DIR}/classifier-cache")
  if(TARGET marbrel_program)
    target_link_libraries(vu_apps_tests PRIVATE marbrel_program marbrel_media)
  endif()
  # Suites that load images through OGRE in the test program itself: only their
  # CTest entries run without ASan's alloc-dealloc-mismatch check (see
  # tests/support/vuSanitizerSuppressions.h); every other suite keeps it.
  set(VU_OGRE_IMAGE_SUITES apps/WaitingRenderTest apps/ApplicationMainTest)
  foreach(suite ${VU_OGRE_IMAGE_SUITES})
    if(NOT VU_TEST_SUITE_COSTS MATCHES "(^|,)${suite}:")
      message(FATAL_ERROR "${suite} needs an entry of its own: add it to VU_TEST_SUITE_COSTS")
    endif()
  endforeach()
  if(VU_SANITIZE MATCHES "address")
    set(ogre_image_file ${CMAKE_CURRENT_BINARY_DIR}/vu_apps_tests_ogre_images.cmake)
    set(ogre_image_content "")
    foreach(suite ${VU_OGRE_IMAGE_SUITES})
      string(APPEND ogre_image_content
        "set_tests_properties([=[${suite}]=] PROPERTIES ENVIRONMENT_MODIFICATION "
        "[=[ASAN_OPTIONS=string_append::alloc_dealloc_mismatch=0]=])\n")
    endforeach()

    # The programs the tests start run without the check too (each shows its
    # splash or scene through OGRE's image codec). Their suites run once more
    # with it on, going on after a report, and their entry fails on any report
    # but OGRE's own mismatch, named by the frame that frees the pixels
    # (cmake/VuAsanReportCheck.cmake). A suite's two entries never run at
    # once: the same program twice on one display would find each other's
    # windows.
    set(VU_PROGRAM_SUITES MarbrelProgramTest FrostelProgramTest QuillonProgramTest QuillonStartMistakesTest
                          QuillonSampleTest ProgramProfileTest)
    foreach(suite ${VU_PROGRAM_SUITES})
      string(APPEND ogre_image_content
        "set_tests_properties([=[apps/${suite}]=] PROPERTIES RESOURCE_LOCK [=[${suite}]=])\n")
    endforeach()
    file(WRITE ${ogre_image_file} "${ogre_image_content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${ogre_image_file})
    set(VU_OGRE_IMAGE_MISMATCH
        "alloc-dealloc-mismatch (malloc vs operator delete [])@Ogre::Image::freeMemory")
    foreach(suite ${VU_PROGRAM_SUITES})
      set(name apps/${suite}:alloc-dealloc-mismatch)
      add_test(NAME ${name}
               COMMAND ${CMAKE_COMMAND}
                       "-DVU_COMMAND=$<TARGET_FILE:vu_apps_tests>;--gtest_filter=${suite}.*"
                       -DVU_LOG_DIR=${CMAKE_CURRENT_BINARY_DIR}/asan-reports/${suite}
                       "-DVU_ALLOWED=${VU_OGRE_IMAGE_MISMATCH}"
                       -P ${CMAKE_SOURCE_DIR}/cmake/VuAsanReportCheck.cmake
               WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set(cost 1)
      if(VU_TEST_SUITE_COSTS MATCHES "(^|,)apps/${suite}:([0-9.]+)")
        set(cost ${CMAKE_MATCH_2})
      endif()
      vu_suite_timeout(timeout apps/${suite} 900)
      set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} COST ${cost} RESOURCE_LOCK ${suite}
                           ENVIRONMENT VU_TEST_TIMEOUT=${timeout})
    endforeach()
  endif()
endif()
