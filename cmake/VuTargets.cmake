# Helpers shared by the engine, test and benchmark folders.
#
# Each engine folder is one library whose sources are globbed, so that a new
# component is a new file and nothing else. Per-folder extra packages go in an
# optional <folder>/deps.cmake that receives the target name in VU_TARGET.

set(VU_ENGINE_TARGETS "" CACHE INTERNAL "")

function(vu_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${name}/*.cpp ${CMAKE_SOURCE_DIR}/${name}/*.c)
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  foreach(dep ${ARG_DEPENDS})
    if(TARGET ${dep})
      target_link_libraries(${name} PUBLIC ${dep})
    endif()
  endforeach()
  set(VU_TARGET ${name})
  if(EXISTS ${CMAKE_SOURCE_DIR}/${name}/deps.cmake)
    include(${CMAKE_SOURCE_DIR}/${name}/deps.cmake)
  endif()
  set(VU_ENGINE_TARGETS ${VU_ENGINE_TARGETS} ${name} CACHE INTERNAL "")
endfunction()

# Libraries of every engine folder that exists, for tests and benchmarks.
function(vu_engine_libraries out)
  set(libs "")
  foreach(t ${VU_ENGINE_TARGETS})
    if(TARGET ${t})
      list(APPEND libs ${t})
    endif()
  endforeach()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()
