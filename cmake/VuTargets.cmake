# Helpers shared by the engine, test and benchmark folders.
#
# Each engine folder is one library whose sources are globbed, so that a new
# component is a new file and nothing else. Per-folder extra packages go in an
# optional <folder>/deps.cmake that receives the target name in VU_TARGET.
#
# The libraries are layered, lowest first (VU_LAYERS): a library includes and
# links only itself and the libraries below it; the programs in apps/ sit on top.

set(VU_LAYERS platform core geometry video tracker recognition scene CACHE INTERNAL "")
set(VU_ENGINE_TARGETS "" CACHE INTERNAL "")

option(VU_UNITY_BUILD "Compile the libraries' and programs' files in batches" ON)

# vu_compile_in_batches(<target> [<files a batch>]): the target's files
# compile in batches, sixteen to a batch for a library and eight for a
# program unless given; parsing the same headers (OpenCV, OGRE, the standard
# library) is most of a file's compile time, and a library batch of sixteen
# parses them half as often (a third less processor time for the application
# layer's batches under clang). Names in a file's anonymous namespace must
# therefore be unique within its target. Files that include Xlib compile
# alone: the X headers' macros (COUNT, Complex, None, ...) break the OpenCV
# and OGRE headers read after them.
function(vu_compile_in_batches target)
  set(size "")
  if(ARGC GREATER 1)
    set(size ${ARGV1})
  endif()
  if(NOT size)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set(size 8)
    else()
      set(size 16)
    endif()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
  # gcc takes a batched file for a header and warns on every type of an
  # anonymous namespace used in a named one.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(source ${sources})
    if(NOT IS_ABSOLUTE ${source})
      set(source ${dir}/${source})
    endif()
    file(STRINGS ${source} x_includes REGEX "^#include <X11/X")
    if(x_includes)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# vu_add_library(<folder> [BATCH <files a batch>] [DEPENDS <lower folders...>])
function(vu_add_library name)
  cmake_parse_arguments(ARG "" "BATCH" "DEPENDS" ${ARGN})
  list(FIND VU_LAYERS ${name} level)
  if(level LESS 0)
    message(FATAL_ERROR "vu_add_library: ${name} is not in the layer order ${VU_LAYERS}")
  endif()
  foreach(dep ${ARG_DEPENDS})
    list(FIND VU_LAYERS ${dep} dep_level)
    if(dep_level LESS 0 OR NOT dep_level LESS level)
      message(FATAL_ERROR "vu_add_library: ${name} may depend only on libraries below it, not on ${dep}")
    endif()
  endforeach()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${name}/*.cpp ${CMAKE_SOURCE_DIR}/${name}/*.c)
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(VU_UNITY_BUILD)
    vu_compile_in_batches(${name} ${ARG_BATCH})
  endif()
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

# Libraries of every engine folder that exists, for the programs.
function(vu_engine_libraries out)
  set(libs "")
  foreach(t ${VU_ENGINE_TARGETS})
    if(TARGET ${t})
      list(APPEND libs ${t})
    endif()
  endforeach()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

# vu_layer_libraries(<out> <folder>): the existing libraries a test or benchmark
# program of <folder> may link: that folder's library and those below it. A
# folder outside the layer order (apps, fuzz) gets every library.
function(vu_layer_libraries out folder)
  list(FIND VU_LAYERS ${folder} level)
  set(libs "")
  set(i 0)
  foreach(t ${VU_LAYERS})
    if(TARGET ${t} AND (level LESS 0 OR NOT i GREATER level))
      list(APPEND libs ${t})
    endif()
    math(EXPR i "${i} + 1")
  endforeach()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()
