# Fails when engine code writes to the console directly (run with cmake -P):
#   cmake -DVU_SOURCE_DIR=<root> "-DVU_FOLDERS=core;geometry;..." -P VuConsoleCheck.cmake
#
# Engine texts reach the console through the log's console channel
# (core/Log/vuLogConsole.h), which tests capture; diagnostics go to the log.
# The channel itself and the stand-alone tool programs (a folder named tools)
# write to the console as they must.

if(NOT VU_SOURCE_DIR OR NOT VU_FOLDERS)
  message(FATAL_ERROR "VuConsoleCheck: VU_SOURCE_DIR and VU_FOLDERS are required")
endif()

set(allowed "core/Log/vuLogConsole.cpp")

# One pattern per kind of direct write; file(STRINGS) lines are matched whole.
set(patterns
    "std::(cout|cerr|clog)([^A-Za-z0-9_]|$)"
    "(^|[^A-Za-z0-9_])(printf|vprintf|puts|putchar|perror)[ \t]*\\("
    "(^|[^A-Za-z0-9_])v?fprintf[ \t]*\\([ \t]*std(out|err)[^A-Za-z0-9_]"
    "(^|[^A-Za-z0-9_])(fputs|fputc|putc|fwrite)[ \t]*\\(.*[^A-Za-z0-9_]std(out|err)[ \t]*\\)")

string(REPLACE ";" "|" pattern "${patterns}")

set(violations "")
set(count 0)
set(scanned 0)
foreach(folder ${VU_FOLDERS})
  file(GLOB_RECURSE files ${VU_SOURCE_DIR}/${folder}/*.h ${VU_SOURCE_DIR}/${folder}/*.hpp
       ${VU_SOURCE_DIR}/${folder}/*.cpp ${VU_SOURCE_DIR}/${folder}/*.c)
  foreach(file ${files})
    file(RELATIVE_PATH rel_file ${VU_SOURCE_DIR} ${file})
    list(FIND allowed "${rel_file}" at)
    if(at GREATER -1 OR rel_file MATCHES "(^|/)tools/")
      continue()
    endif()
    math(EXPR scanned "${scanned} + 1")
    file(STRINGS ${file} lines REGEX "${pattern}")
    foreach(line ${lines})
      string(STRIP "${line}" line)
      if(NOT line MATCHES "^(//|/?\\*)")  # a comment naming a call is no write
        string(APPEND violations "\n  ${rel_file}: ${line}")
        math(EXPR count "${count} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(count GREATER 0)
  message(FATAL_ERROR "${count} direct console write(s); engine texts go through LogConsole / "
                      "LogConsoleError (core/Log/vuLogConsole.h) or the log:${violations}")
endif()
message(STATUS "No direct console write in ${scanned} engine files")
