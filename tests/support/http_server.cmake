# Loopback HTTP servers for the HTTP client tests (and any other test that
# needs one): vc_test_http_server runs on threads of the test process (native
# and Windows), vc_test_http_processes starts real servers as child processes
# (native only). Included by each directory that links them.
include_guard(GLOBAL)

add_library(vc_test_http_server STATIC ${CMAKE_CURRENT_LIST_DIR}/http_server.cc)
target_include_directories(vc_test_http_server PUBLIC ${VC_ROOT})
if(VC_WINDOWS)
  target_link_libraries(vc_test_http_server PUBLIC ws2_32)
else()
  target_link_libraries(vc_test_http_server PUBLIC Threads::Threads)
  add_library(vc_test_http_processes STATIC ${CMAKE_CURRENT_LIST_DIR}/http_server_process.cc)
  target_include_directories(vc_test_http_processes PUBLIC ${VC_ROOT})
  target_compile_definitions(vc_test_http_processes PRIVATE
                             VC_TEST_SUPPORT_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
