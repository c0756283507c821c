# ---------------------------------------------------------------------------
# libFuzzer targets, built only with clang. The engine libraries are
# instrumented too when the build is configured with
#   -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DVU_SANITIZE=address,undefined
# Run: vu_ini_parser_fuzz -max_total_time=60 <new corpus dir> tests/fuzz/corpus/ini
if(CMAKE_CXX_COMPILER_ID MATCHES Clang)
  add_executable(vu_ini_parser_fuzz ${CMAKE_CURRENT_LIST_DIR}/vuIniParserFuzz.cpp)
  target_compile_options(vu_ini_parser_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(vu_ini_parser_fuzz PRIVATE -fsanitize=fuzzer)
  target_include_directories(vu_ini_parser_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(vu_ini_parser_fuzz PRIVATE ${VU_LIBS})
endif()
# ---------------------------------------------------------------------------
# VRML reading path (normalised copy, Coin's parser, time sensors, face sets).
# Run: vu_vrml_fuzz -max_total_time=60 <new corpus dir> tests/fuzz/corpus/vrml
if(CMAKE_CXX_COMPILER_ID MATCHES Clang)
  add_executable(vu_vrml_fuzz ${CMAKE_CURRENT_LIST_DIR}/vuVRMLFuzz.cpp)
  target_compile_options(vu_vrml_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(vu_vrml_fuzz PRIVATE -fsanitize=fuzzer)
  target_include_directories(vu_vrml_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(vu_vrml_fuzz PRIVATE ${VU_LIBS})
endif()
# ---------------------------------------------------------------------------
# XML configuration loading (manager, sections, list sections, binders, every key type).
# Run: vu_config_xml_fuzz -max_total_time=60 -max_len=4096 <new corpus dir> tests/fuzz/corpus/config
if(CMAKE_CXX_COMPILER_ID MATCHES Clang)
  add_executable(vu_config_xml_fuzz ${CMAKE_CURRENT_LIST_DIR}/vuConfigXMLFuzz.cpp)
  target_compile_options(vu_config_xml_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(vu_config_xml_fuzz PRIVATE -fsanitize=fuzzer)
  target_include_directories(vu_config_xml_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(vu_config_xml_fuzz PRIVATE ${VU_LIBS})
endif()
# ---------------------------------------------------------------------------
# Mesh, OBB-tree and voxel-tree record readers (first input byte picks the reader).
# Run: vu_mesh_record_fuzz -max_total_time=60 -max_len=4096 <new corpus dir> tests/fuzz/corpus/mesh
if(CMAKE_CXX_COMPILER_ID MATCHES Clang)
  add_executable(vu_mesh_record_fuzz ${CMAKE_CURRENT_LIST_DIR}/vuMeshRecordFuzz.cpp)
  target_compile_options(vu_mesh_record_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(vu_mesh_record_fuzz PRIVATE -fsanitize=fuzzer)
  target_include_directories(vu_mesh_record_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(vu_mesh_record_fuzz PRIVATE ${VU_LIBS})
endif()
