# Build helpers shared by every deliverable's CMakeLists.txt.
#
#   vc_add_test(NAME n SOURCES ... [LIBS ...] [NATIVE_ONLY|WIN32_ONLY]
#               [RUN_SERIAL] [TIMEOUT s] [ENVIRONMENT k=v ...])
#       GoogleTest executable (links gtest_main and gmock). In the win32 build
#       it runs under Wine through the emulator wrapper and needs the "wine"
#       CTest fixture (prefix made, wineserver kept alive, stopped at the end).
#   vc_add_dll(NAME n DEF file.def SOURCES ... [LIBS ...] [RESOURCES ...])
#       Windows-only shared library n.dll exported through its .def file; a
#       table tests/exports/n.txt (ordinal name per line) adds an export test,
#       and every DLL gets an import test (Windows system DLLs only).
#   vc_add_win32_exe(NAME n SOURCES ... [LIBS ...] [GUI])
#       Windows-only executable (also checked for its imports).

set(VC_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

if(VC_NATIVE)
  option(VC_SANITIZE "Build native code with AddressSanitizer and UBSan" ON)
  option(VC_TSAN "Build native code with ThreadSanitizer" OFF)
  add_compile_options(-Wall -Wextra)
  if(VC_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  elseif(VC_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
  find_package(GTest REQUIRED)
  set(VC_GTEST_LIBS GTest::gtest_main GTest::gmock Threads::Threads)
  find_package(Threads REQUIRED)
else()
  add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 __USE_MINGW_ANSI_STDIO=1)
  add_compile_options(-Wall -Wextra -Wno-cast-function-type)
  add_link_options(-static -static-libgcc -static-libstdc++)
  set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 1251")
  # GoogleTest cross-built from Debian's source package.
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
  set(VC_GTEST_LIBS gtest_main gmock)

  # The i686 build is the product. The x86_64 build of the same sources is
  # a test build for hosts that cannot run 32-bit Wine.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(VC_WINE_ARCH win64)
  else()
    set(VC_WINE_ARCH win32)
  endif()
  # The emulator gets the prefix and its architecture first.
  set(VC_WINEPREFIX ${CMAKE_BINARY_DIR}/wine/prefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VC_ROOT}/scripts/wine-run.sh ${VC_WINEPREFIX} ${VC_WINE_ARCH})

  # One wineserver for the whole test run: made (and the prefix created) by
  # the setup fixture, stopped by the cleanup fixture.
  add_test(NAME wine_setup COMMAND ${VC_ROOT}/scripts/wine-prefix.sh start ${VC_WINEPREFIX} ${VC_WINE_ARCH})
  set_tests_properties(wine_setup PROPERTIES FIXTURES_SETUP wine TIMEOUT 300 LABELS wine)
  add_test(NAME wine_teardown COMMAND ${VC_ROOT}/scripts/wine-prefix.sh stop ${VC_WINEPREFIX} ${VC_WINE_ARCH})
  set_tests_properties(wine_teardown PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60 LABELS wine)
endif()

function(vc_add_test)
  cmake_parse_arguments(T "NATIVE_ONLY;WIN32_ONLY;RUN_SERIAL" "NAME;TIMEOUT"
                        "SOURCES;LIBS;ENVIRONMENT;ARGS" ${ARGN})
  if(T_NATIVE_ONLY AND NOT VC_NATIVE)
    return()
  endif()
  if(T_WIN32_ONLY AND NOT VC_WIN32)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ${VC_GTEST_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_ARGS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_RUN_SERIAL)
    set_tests_properties(${T_NAME} PROPERTIES RUN_SERIAL ON)
  endif()
  if(T_ENVIRONMENT)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  if(VC_WIN32)
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED wine LABELS wine)
  endif()
endfunction()

# PE checks (export table against tests/exports/<name>.txt, system-DLL imports only)
# belong to the product build; they carry the label "pe" and need no Wine.
function(vc_check_pe target)
  if(NOT VC_WINE_ARCH STREQUAL "win32")
    return()
  endif()
  set(table ${VC_ROOT}/tests/exports/${target}.txt)
  set(args --imports-only)
  if(EXISTS ${table})
    set(args --exports ${table})
  endif()
  add_test(NAME pe_${target}
           COMMAND ${Python3_EXECUTABLE} ${VC_ROOT}/scripts/check_pe.py ${args}
                   $<TARGET_FILE:${target}>)
  set_tests_properties(pe_${target} PROPERTIES LABELS pe)
endfunction()

function(vc_add_dll)
  if(NOT VC_WIN32)
    return()
  endif()
  cmake_parse_arguments(D "" "NAME;DEF" "SOURCES;LIBS;RESOURCES" ${ARGN})
  add_library(${D_NAME} SHARED ${D_SOURCES} ${D_RESOURCES} ${D_DEF})
  set_target_properties(${D_NAME} PROPERTIES PREFIX "" OUTPUT_NAME ${D_NAME})
  # Plain names for stdcall exports: the .def names them undecorated.
  target_link_options(${D_NAME} PRIVATE -Wl,--kill-at -Wl,--enable-stdcall-fixup)
  target_link_libraries(${D_NAME} PRIVATE ${D_LIBS})
  vc_check_pe(${D_NAME})
endfunction()

function(vc_add_win32_exe)
  if(NOT VC_WIN32)
    return()
  endif()
  cmake_parse_arguments(E "GUI" "NAME" "SOURCES;LIBS" ${ARGN})
  if(E_GUI)
    add_executable(${E_NAME} WIN32 ${E_SOURCES})
  else()
    add_executable(${E_NAME} ${E_SOURCES})
  endif()
  target_link_libraries(${E_NAME} PRIVATE ${E_LIBS})
  vc_check_pe(${E_NAME})
endfunction()
