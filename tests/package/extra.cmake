# The demo and the Debian package as a user builds them, from a copy of the
# source tree, on a machine without GoogleTest; lintian checks the package.
# The manual page renders without a warning.
add_test(NAME Package.DemoWithoutGoogleTestAndPackageCleanUnderLintian
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/package_test.sh ${CMAKE_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR}/package-test)
set_tests_properties(Package.DemoWithoutGoogleTestAndPackageCleanUnderLintian
                     PROPERTIES TIMEOUT 600)
add_test(NAME Package.ManualPageRendersWithoutWarnings
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/manual_test.sh ${CMAKE_SOURCE_DIR}/doc/korvanex.1)
add_test(NAME Package.ParallelManualPageRendersWithoutWarnings
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/manual_test.sh ${CMAKE_SOURCE_DIR}/doc/korvanex-parallel.1
                 parallel)
