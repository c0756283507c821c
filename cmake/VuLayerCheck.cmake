# Fails when an #include crosses the layer order (run with cmake -P):
#   cmake -DVU_SOURCE_DIR=<root> "-DVU_LAYERS=platform;core;..." -P VuLayerCheck.cmake
#
# A library's sources include only their own library and those below it. The
# test and benchmark programs of <folder> (tests/<folder>, bench/<folder>) may
# also include the helpers of tests/support and of the test folders of
# libraries up to theirs. apps/, tests/apps and tests/fuzz sit on top of every
# library; only the programs and their tests include apps/. Engine code never
# includes test or benchmark code.

if(NOT VU_SOURCE_DIR OR NOT VU_LAYERS)
  message(FATAL_ERROR "VuLayerCheck: VU_SOURCE_DIR and VU_LAYERS are required")
endif()
list(LENGTH VU_LAYERS top)  # the level of the programs, above every library

# Level of a top folder name: its index in the layer order, top for apps.
function(vu_level_of name out)
  list(FIND VU_LAYERS "${name}" level)
  if(level LESS 0)
    set(level ${top})
  endif()
  set(${out} ${level} PARENT_SCOPE)
endfunction()

set(violations "")
set(scanned 0)

# vu_scan(<dir> <level> <kind>): kind is "engine" or "test".
macro(vu_scan dir level kind)
  file(GLOB_RECURSE files ${VU_SOURCE_DIR}/${dir}/*.h ${VU_SOURCE_DIR}/${dir}/*.hpp
       ${VU_SOURCE_DIR}/${dir}/*.cpp ${VU_SOURCE_DIR}/${dir}/*.c)
  foreach(file ${files})
    math(EXPR scanned "${scanned} + 1")
    get_filename_component(file_dir ${file} DIRECTORY)
    file(RELATIVE_PATH rel_file ${VU_SOURCE_DIR} ${file})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" inc "${line}")
      set(path "")
      string(REGEX MATCH "^[^/]+" first "${inc}")
      list(FIND VU_LAYERS "${first}" first_level)
      if(first_level GREATER -1 OR first STREQUAL "apps" OR first STREQUAL "tests"
         OR first STREQUAL "bench")
        set(path "${inc}")
      elseif(EXISTS ${file_dir}/${inc})
        # A relative include: judge the file it reaches.
        get_filename_component(target ${file_dir}/${inc} ABSOLUTE)
        file(RELATIVE_PATH path ${VU_SOURCE_DIR} ${target})
        if(path MATCHES "^\\.\\.")
          set(path "")
        endif()
      endif()
      if(path)
        string(REGEX MATCH "^[^/]+" first "${path}")
        set(bad "")
        if(first STREQUAL "tests" OR first STREQUAL "bench")
          if(NOT "${kind}" STREQUAL "test")
            set(bad "engine code includes test code")
          else()
            string(REGEX REPLACE "^[^/]+/([^/]+)/.*$" "\\1" sub "${path}")
            if(NOT sub STREQUAL "support")
              vu_level_of("${sub}" inc_level)
              if(inc_level GREATER ${level})
                set(bad "a test helper of a library above this one")
              endif()
            endif()
          endif()
        else()
          vu_level_of("${first}" inc_level)
          if(inc_level GREATER ${level})
            set(bad "${first} sits above this library")
          endif()
        endif()
        if(bad)
          list(APPEND violations "${rel_file}: #include \"${inc}\": ${bad}")
        endif()
      endif()
    endforeach()
  endforeach()
endmacro()

set(level 0)
foreach(layer ${VU_LAYERS})
  vu_scan(${layer} ${level} engine)
  vu_scan(tests/${layer} ${level} test)
  vu_scan(bench/${layer} ${level} test)
  math(EXPR level "${level} + 1")
endforeach()
vu_scan(apps ${top} engine)
vu_scan(tests/apps ${top} test)
vu_scan(bench/apps ${top} test)
vu_scan(tests/fuzz ${top} test)
vu_scan(tests/support 1 test)

if(violations)
  list(LENGTH violations count)
  string(REPLACE ";" "\n  " text "${violations}")
  message(FATAL_ERROR "${count} include(s) cross the layer order ${VU_LAYERS}:\n  ${text}")
endif()
message(STATUS "Layer order kept by ${scanned} files")
