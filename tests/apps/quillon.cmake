# quillon's libraries, for the tests under tests/apps/quillon.
foreach(part engine tracker app)
  if(TARGET vu_apps_tests AND TARGET quillon_${part})
    target_link_libraries(vu_apps_tests PRIVATE quillon_${part})
  endif()
endforeach()
