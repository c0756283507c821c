# The tools' tests use the sequence renderer they test.
if(TARGET vu_tools_tests)
  target_link_libraries(vu_tools_tests PRIVATE vu_sequences)
endif()
