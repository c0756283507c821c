# Stand-ins for the outside face library ("Shore110.so"), each in a folder of
# its own under VU_FACE_LIBRARY_DOUBLES: complete/, incomplete/ (a function
# missing) and old/ (another interface version). No test program's own
# folder holds one, so an engine sees a library only where a test points it.
set(face_library_root ${CMAKE_CURRENT_BINARY_DIR}/face_library)
function(vu_face_library_double target folder)
  add_library(${target} MODULE ${CMAKE_CURRENT_LIST_DIR}/fixtures/vuFaceLibraryDouble.cpp)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME Shore110 SUFFIX ".so"
                        LIBRARY_OUTPUT_DIRECTORY ${face_library_root}/${folder})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  if(ARGN)
    target_compile_definitions(${target} PRIVATE ${ARGN})
  endif()
  add_dependencies(vu_recognition_tests ${target})
endfunction()
if(TARGET vu_recognition_tests)
  vu_face_library_double(vu_face_library_double complete)
  vu_face_library_double(vu_face_library_incomplete incomplete VU_FACE_DOUBLE_INCOMPLETE)
  vu_face_library_double(vu_face_library_old old VU_FACE_DOUBLE_OLD_VERSION)
  target_compile_definitions(vu_recognition_tests PRIVATE VU_FACE_LIBRARY_DOUBLES="${face_library_root}")
endif()
