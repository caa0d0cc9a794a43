# Test build of the Windows code for x86_64 Windows. The product is the i686
# build; this one exists so the Windows tests can run under 64-bit Wine on
# hosts whose kernel cannot execute 32-bit programs (no 32-bit Wine there).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
