# Runs a test command with AddressSanitizer's alloc-dealloc-mismatch check on
# for it and every program it starts, going on after such a report, each
# process writing its reports into a folder of its own; then fails unless the
# command passed and every report is one the named exceptions allow.
# Arguments:
#   VU_COMMAND  the command, a list (program and arguments)
#   VU_LOG_DIR  the report folder, emptied first
#   VU_ALLOWED  a list of "<report kind>@<frame>": a report of that kind whose
#               freeing stack (before "allocated by thread") names that frame
cmake_minimum_required(VERSION 3.21)
file(REMOVE_RECURSE ${VU_LOG_DIR})
file(MAKE_DIRECTORY ${VU_LOG_DIR})
# The last value of an option counts: the programs the tests start take the
# test's own options after theirs.
set(ENV{ASAN_OPTIONS}
    "$ENV{ASAN_OPTIONS}:alloc_dealloc_mismatch=1:halt_on_error=0:log_path=${VU_LOG_DIR}/asan")
execute_process(COMMAND ${VU_COMMAND} RESULT_VARIABLE rc)

set(separator "=================================================================")
file(GLOB logs ${VU_LOG_DIR}/asan.*)
set(allowed_count 0)
set(others "")
# Reports are cut at the separator line each starts with (scanned by
# position: a report's text may hold brackets and semicolons, which a CMake
# list would mangle).
foreach(log ${logs})
  file(READ ${log} text)
  while(NOT text STREQUAL "")
    string(FIND "${text}" "${separator}" first)
    if(first LESS 0)
      set(report "${text}")
      set(text "")
    else()
      string(SUBSTRING "${text}" 0 ${first} report)
      string(LENGTH "${separator}" length)
      math(EXPR rest "${first} + ${length}")
      string(SUBSTRING "${text}" ${rest} -1 text)
    endif()
    string(STRIP "${report}" report)
    if(report STREQUAL "")
      continue()
    endif()
    set(known FALSE)
    string(FIND "${report}" "allocated by thread" freed_end)
    string(SUBSTRING "${report}" 0 ${freed_end} freeing)
    foreach(entry ${VU_ALLOWED})
      string(FIND "${entry}" "@" at)
      string(SUBSTRING "${entry}" 0 ${at} kind)
      math(EXPR after "${at} + 1")
      string(SUBSTRING "${entry}" ${after} -1 frame)
      string(FIND "${report}" "ERROR: AddressSanitizer: ${kind}" kind_at)
      string(FIND "${freeing}" " in ${frame}" frame_at)
      if(kind_at GREATER_EQUAL 0 AND frame_at GREATER_EQUAL 0)
        set(known TRUE)
      endif()
    endforeach()
    if(known)
      math(EXPR allowed_count "${allowed_count} + 1")
    else()
      string(APPEND others "${log}:\n${report}\n\n")
    endif()
  endwhile()
endforeach()

message(STATUS "${allowed_count} report(s) named by the allowed exceptions (${VU_ALLOWED})")
if(NOT others STREQUAL "")
  message(FATAL_ERROR "AddressSanitizer reports that no allowed exception names:\n${others}")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the test command failed (${rc})")
endif()
