# Quorvel's report dialog, template chooser, skeletons and about box under
# Wine, driven from a test thread; documents go to the stand-in handler.
vc_add_test(NAME quorvel_dialog_wine_test WIN32_ONLY SOURCES quorvel_dialog_wine_test.cc
            LIBS vc_wine_test_support advapi32 user32 TIMEOUT 240 RUN_SERIAL)
add_dependencies(quorvel_dialog_wine_test Quorvel quorvelrun quorvel_open_standin)

# Pictures of the dialogs for the documentation (scripts in docs/ run it
# under Xvfb); not a test.
add_executable(quorvel_screenshots quorvel_screenshots.cc)
target_include_directories(quorvel_screenshots PRIVATE ${VC_ROOT})
target_link_libraries(quorvel_screenshots PRIVATE user32 gdi32)
add_dependencies(quorvel_screenshots Quorvel)
