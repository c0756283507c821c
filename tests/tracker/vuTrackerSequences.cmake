# The tracker's tests read the bundled samples and render sequences with the
# project's tool. The longer sequences are rendered once, at build time, into
# the build tree: a 300-frame smooth orbit of the planar target, the same
# target leaving the picture and coming back, and the textured box turned by
# 60 degrees with three keyframes, and a 16:9 (640 x 360) smooth orbit, also
# played by the application layer's tests. The leaving sequence keeps its lighting:
# initialisation pairs frame points only when their windows' mean grey levels
# differ by less than 5, so a target coming back under another light is found
# again only once the light is back to the keyframe's.
# VU_TEST_SEQUENCES: the sequences folder of another build of the same
# sources (the CI's gcc build for its clang build): copied rather than
# rendered again, which is most of a minute of processor time.
set(VU_TEST_SEQUENCES "" CACHE PATH "Copy the test sequences from this folder of another build")
if(TARGET vu_tracker_tests)
  target_link_libraries(vu_tracker_tests PRIVATE vu_sequences)
  target_compile_definitions(vu_tracker_tests PRIVATE VU_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/samples")
  # The tool runs at build time as the tests' helper and carries the test
  # programs' sanitizer settings: in a sanitized build the libraries' own
  # reports (GDAL's lock order under the JPEG writer, OpenCV's pool) would
  # fail the build.
  target_sources(vu_make_sequence PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../support/main/vuTestEnvironment.cpp)
  target_compile_definitions(vu_make_sequence PRIVATE VU_TEST_LINKS_VIDEO)

  set(sequences_dir ${CMAKE_BINARY_DIR}/sequences)
  set(sequence_outputs)
  foreach(spec "smooth|--motion smooth --frames 300 --keyframes 0 --jpeg"
               "leave|--motion leave --frames 300 --keyframes 0 --jpeg --lighting 0"
               "turn|--scene box --motion turn --frames 60 --keyframes 0,30,59 --jpeg"
               "wide|--size 640x360 --frames 150 --keyframes 0 --jpeg")
    string(REPLACE "|" ";" spec "${spec}")
    list(GET spec 0 name)
    list(GET spec 1 options)
    separate_arguments(options)
    if(VU_TEST_SEQUENCES)
      add_custom_command(
        OUTPUT ${sequences_dir}/${name}/poses.txt
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${sequences_dir}/${name}
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${VU_TEST_SEQUENCES}/${name} ${sequences_dir}/${name}
        DEPENDS ${VU_TEST_SEQUENCES}/${name}/poses.txt
        COMMENT "Copying the ${name} test sequence"
        VERBATIM)
    else()
      add_custom_command(
        OUTPUT ${sequences_dir}/${name}/poses.txt
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${sequences_dir}/${name}
        COMMAND vu_make_sequence ${sequences_dir}/${name} ${options}
        DEPENDS vu_make_sequence
        COMMENT "Rendering the ${name} test sequence"
        VERBATIM)
    endif()
    list(APPEND sequence_outputs ${sequences_dir}/${name}/poses.txt)
  endforeach()
  add_custom_target(vu_tracker_sequences ALL DEPENDS ${sequence_outputs})
  add_dependencies(vu_tracker_tests vu_tracker_sequences)
  target_compile_definitions(vu_tracker_tests PRIVATE VU_SEQUENCES_DIR="${sequences_dir}")
endif()
