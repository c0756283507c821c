# The scenario tests of quillon's tracking application play the sample movie.
set_source_files_properties(
  ${CMAKE_CURRENT_LIST_DIR}/vuQuillonTrackingAppTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vuQuillonTrackedObjectTest.cpp
  PROPERTIES COMPILE_DEFINITIONS VU_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/samples")
