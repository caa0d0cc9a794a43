# Quorvel.dll and quorvelrun.exe under Wine, with a stand-in for the
# application that opens finished documents.
add_executable(quorvel_open_standin quorvel_open_standin.cc)
vc_add_test(NAME quorvel_wine_test WIN32_ONLY SOURCES quorvel_wine_test.cc
            LIBS vc_wine_test_support advapi32 TIMEOUT 240 RUN_SERIAL)
add_dependencies(quorvel_wine_test Quorvel quorvelrun quorvel_open_standin)
