# LeakSanitizer's tracer and dynamic TLS (vuDynamicTlsLeakCheck.cpp): in an
# address-sanitizer tree, the reproduction passes with the test programs'
# option and must crash without it. When the second entry fails, the runtime
# no longer crashes there and VU_ASAN_DYNAMIC_TLS_OPTIONS can go.
if(VU_SANITIZE MATCHES "address")
  add_library(vu_dynamic_tls_block MODULE ${CMAKE_CURRENT_LIST_DIR}/vuDynamicTlsBlock.cpp)
  add_executable(vu_dynamic_tls_leak_check ${CMAKE_CURRENT_LIST_DIR}/vuDynamicTlsLeakCheck.cpp)
  target_include_directories(vu_dynamic_tls_leak_check PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(vu_dynamic_tls_leak_check PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(vu_dynamic_tls_leak_check vu_dynamic_tls_block)
  add_test(NAME platform/DynamicTlsLeakCheck
           COMMAND vu_dynamic_tls_leak_check $<TARGET_FILE:vu_dynamic_tls_block>)
  add_test(NAME platform/DynamicTlsLeakCheck:intercepted
           COMMAND vu_dynamic_tls_leak_check $<TARGET_FILE:vu_dynamic_tls_block>)
  set_tests_properties(platform/DynamicTlsLeakCheck:intercepted PROPERTIES
    ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::intercept_tls_get_addr=1"
    PASS_REGULAR_EXPRESSION "Tracer caught signal 11")
endif()
