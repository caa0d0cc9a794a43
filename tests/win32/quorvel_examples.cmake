# The example reports (examples/) end to end under Wine: through
# quorvelrun.exe as the command line runs it, and through RunRep of
# Quorvel.dll as the logging program calls it. Both compare every document
# with examples/expected.
get_filename_component(vc_examples_dir ${VC_ROOT}/examples REALPATH)

add_test(NAME quorvel_examples_exe
         COMMAND ${Python3_EXECUTABLE} ${vc_examples_dir}/check_examples.py --windows-paths
                 --out ${CMAKE_CURRENT_BINARY_DIR}/quorvel_examples_exe
                 -- ${VC_ROOT}/scripts/wine-run.sh ${VC_WINEPREFIX} ${VC_WINE_ARCH}
                 $<TARGET_FILE:quorvelrun>)
set_tests_properties(quorvel_examples_exe PROPERTIES
                     FIXTURES_REQUIRED wine LABELS "wine;e2e" TIMEOUT 400)

vc_add_test(NAME quorvel_examples_test WIN32_ONLY SOURCES quorvel_examples_test.cc
            LIBS vc_wine_test_support TIMEOUT 300)
target_compile_definitions(quorvel_examples_test PRIVATE
                           VC_EXAMPLES_DIR="Z:${vc_examples_dir}")
add_dependencies(quorvel_examples_test Quorvel)
set_property(TEST quorvel_examples_test APPEND PROPERTY LABELS e2e)
