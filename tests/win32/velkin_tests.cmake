# Velkin.dll under Wine: one test program (regsvr32 and cscript run from
# inside it). Registration writes to the prefix's registry, so it runs alone
# and leaves nothing behind.
add_library(velkin_window_standin SHARED
  ${VC_ROOT}/tests/support/velkin_window_standin-win32.cc ${VC_ROOT}/tests/support/velkin_window_standin.def)
set_target_properties(velkin_window_standin PROPERTIES PREFIX "")
target_link_options(velkin_window_standin PRIVATE -Wl,--kill-at -Wl,--enable-stdcall-fixup)
target_link_libraries(velkin_window_standin PRIVATE ole32 oleaut32 uuid user32)

configure_file(${CMAKE_CURRENT_LIST_DIR}/velkin_client.vbs ${CMAKE_BINARY_DIR}/bin/velkin_client.vbs COPYONLY)

vc_add_test(NAME velkin_com_test WIN32_ONLY RUN_SERIAL TIMEOUT 600
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/velkin_com_test.cc ${VC_ROOT}/tests/support/foxpro_standin-win32.cc
  LIBS vc_velkin_ids ole32 oleaut32 uuid user32 advapi32)
if(TARGET velkin_com_test)
  target_include_directories(velkin_com_test PRIVATE ${VC_ROOT})
  add_dependencies(velkin_com_test Velkin velkin_window_standin)
endif()
