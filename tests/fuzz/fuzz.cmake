# libFuzzer targets, built only with clang. The engine libraries are
# instrumented too when the build is configured with
#   -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DVU_SANITIZE=address,undefined
# Run: <target> -max_total_time=60 -max_len=4096 <new corpus dir> tests/fuzz/corpus/<kind>
# (the new corpus dir must exist; see docs/fuzzing.md).
# Every target ends on UBSan's first report (vuFuzzSanitizerOptions.cpp).
# Every target also runs as a test over its seed corpus (corpus/<kind>),
# each input once, after libFuzzer's own empty first input: a target that
# cannot run them fails the suite. Nothing is written into the seed folder.
if(CMAKE_CXX_COMPILER_ID MATCHES Clang)
  # A fuzz target: `source` of this folder and the further sources given,
  # linked with libFuzzer, and its seed test over corpus/<kind>.
  function(vu_fuzz_executable name kind source)
    add_executable(${name} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${source} ${ARGN}
                   ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/vuFuzzSanitizerOptions.cpp)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    add_test(NAME FuzzSeeds.${name}
             COMMAND ${name} -runs=0 ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/corpus/${kind})
    set_tests_properties(FuzzSeeds.${name} PROPERTIES TIMEOUT 120)
  endfunction()

  vu_layer_libraries(VU_FUZZ_LIBS fuzz)
  function(vu_add_fuzz_target name kind source)
    vu_fuzz_executable(${name} ${kind} ${source})
    target_link_libraries(${name} PRIVATE ${VU_FUZZ_LIBS})
  endfunction()

  # INI files with defines (corpus/ini).
  vu_add_fuzz_target(vu_ini_parser_fuzz ini vuIniParserFuzz.cpp)
  # VRML reading path: normalised copy, the parser, time sensors, face sets (corpus/vrml).
  vu_add_fuzz_target(vu_vrml_fuzz vrml vuVRMLFuzz.cpp)
  # XML configuration loading: sections, list sections, binders, every key type (corpus/config).
  vu_add_fuzz_target(vu_config_xml_fuzz config vuConfigXMLFuzz.cpp)
  # marbrel's application configuration: signed main file, runtime file, user.xml (corpus/lite).
  vu_add_fuzz_target(vu_lite_config_fuzz lite vuLiteConfigurationFuzz.cpp)
  target_link_libraries(vu_lite_config_fuzz PRIVATE lounge_app)
  # Mesh, OBB-tree and voxel-tree records; the first byte picks the reader (corpus/mesh).
  vu_add_fuzz_target(vu_mesh_record_fuzz mesh vuMeshRecordFuzz.cpp)
  # Textured-mesh file form: mesh record, then a float pair per vertex (corpus/texmesh).
  vu_add_fuzz_target(vu_textured_mesh_fuzz texmesh vuTexturedMeshFuzz.cpp)
  # Scene description files, 0.1 and 0.2, read, printed and read back (corpus/scene).
  vu_add_fuzz_target(vu_scenette_xml_fuzz scene vuScenetteXmlFuzz.cpp)
  # A whole tracking configuration file: every tracking section and list (corpus/tracking).
  vu_add_fuzz_target(vu_tracking_config_fuzz tracking vuTrackingConfigFuzz.cpp)
  # RIFF WAV reader of the sounds (corpus/wav).
  vu_add_fuzz_target(vu_wave_file_fuzz wav vuWaveFileFuzz.cpp)
  # Forest stream and classifier cache files; the first byte picks the file (corpus/recognition).
  vu_add_fuzz_target(vu_recognition_cache_fuzz recognition vuRecognitionCacheFuzz.cpp)
  # Keyframe files, ".kf" (corpus/keyframe).
  vu_add_fuzz_target(vu_keyframe_file_fuzz keyframe vuKeyframeFileFuzz.cpp)
  # Auto-initialisation files, ".ai" (corpus/autoinit).
  vu_add_fuzz_target(vu_autoinit_file_fuzz autoinit vuAutoInitFileFuzz.cpp)
  # Pointing-detection files, ".od" (corpus/pointing).
  vu_add_fuzz_target(vu_pointing_file_fuzz pointing vuPointingDetectionFileFuzz.cpp)
  # Vertex and ".tri" model files; the first byte picks the reader (corpus/model).
  vu_add_fuzz_target(vu_model_file_fuzz model vuModelFileFuzz.cpp)
  # Tracking INI form with its keyframe list after a "--" line (corpus/trackingini).
  vu_add_fuzz_target(vu_tracking_ini_fuzz trackingini vuTrackingIniFuzz.cpp)
endif()

# quillon's INI form: includes (a self-include, a cycle through a second file),
# defines and path-variable expansion of every value (corpus/quillonini). Its
# two sources are compiled in, so that only core is needed.
if(CMAKE_CXX_COMPILER_ID MATCHES Clang)
  vu_fuzz_executable(vu_quillon_ini_fuzz quillonini vuQuillonIniFuzz.cpp
    ${CMAKE_SOURCE_DIR}/apps/quillon/engine/vuIniParser.cpp
    ${CMAKE_SOURCE_DIR}/apps/quillon/engine/vuIniPrinter.cpp)
  target_compile_definitions(vu_quillon_ini_fuzz PRIVATE TIXML_USE_STL)
  target_link_libraries(vu_quillon_ini_fuzz PRIVATE core)
endif()

# quillon's tracking-directory files, ".tdir" (corpus/tdir). Its sources are
# compiled in, so that only core is needed.
if(CMAKE_CXX_COMPILER_ID MATCHES Clang)
  vu_fuzz_executable(vu_tdir_file_fuzz tdir vuTDirFileFuzz.cpp
    ${CMAKE_SOURCE_DIR}/apps/quillon/tracker/vuTDirFile.cpp
    ${CMAKE_SOURCE_DIR}/apps/quillon/tracker/vuTrackerMessages.cpp
    ${CMAKE_SOURCE_DIR}/apps/quillon/tracker/vuRUDPathManager.cpp)
  target_link_libraries(vu_tdir_file_fuzz PRIVATE core)
endif()

# quillon's INI form of a tracking context with one target folder, loaded and
# written back as XML (corpus/quillonctx).
if(CMAKE_CXX_COMPILER_ID MATCHES Clang AND TARGET quillon_tracker)
  vu_fuzz_executable(vu_quillon_context_fuzz quillonctx vuQuillonContextIniFuzz.cpp)
  target_link_libraries(vu_quillon_context_fuzz PRIVATE quillon_tracker)
endif()
