# The tools' tests use the sequence renderer they test, and read the bundled
# samples (their tracking configuration through TinyXML).
if(TARGET vu_tools_tests)
  target_link_libraries(vu_tools_tests PRIVATE vu_sequences)
  find_path(VU_TOOLS_TINYXML_DIR tinyxml.h REQUIRED)
  find_library(VU_TOOLS_TINYXML_LIBRARY tinyxml REQUIRED)
  target_include_directories(vu_tools_tests PRIVATE ${VU_TOOLS_TINYXML_DIR})
  target_compile_definitions(vu_tools_tests PRIVATE TIXML_USE_STL
                             VU_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/samples")
  target_link_libraries(vu_tools_tests PRIVATE ${VU_TOOLS_TINYXML_LIBRARY})
endif()

# The sample runner's options are checked by running the script itself.
if(TARGET vu_tools_tests)
  target_compile_definitions(vu_tools_tests PRIVATE
                             VU_RUN_SAMPLE_SCRIPT="${CMAKE_SOURCE_DIR}/scripts/run-sample")
endif()
