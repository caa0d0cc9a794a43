# What only the 32-bit product can show at run time: stdcall clean-up of
# every C export, and the exported class of Wirelet.dll used from another
# program through its import library (thiscall members, vtable, statics).
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  return()
endif()

# Calls exports that touch the callbook window and the test prefix's ports:
# kept apart from the other Wine tests.
vc_add_test(NAME stdcall_exports_test WIN32_ONLY SOURCES stdcall_exports_test.cc
            TIMEOUT 240 RUN_SERIAL)
target_include_directories(stdcall_exports_test PRIVATE ${VC_ROOT})
add_dependencies(stdcall_exports_test Quorvel Vantor Wirelet Tamsel Ambrel Velkin)
target_link_libraries(stdcall_exports_test PRIVATE uuid)

vc_add_test(NAME wirelet_class_test WIN32_ONLY SOURCES wirelet_class_test.cc
            LIBS Wirelet ws2_32 TIMEOUT 120)
target_include_directories(wirelet_class_test PRIVATE ${VC_ROOT})
