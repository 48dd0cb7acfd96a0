# The install script, against a fake dpkg database and a fake apt-get.
add_test(NAME Setup.InstallDepsInstallsExactlyWhatIsMissing
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/install_deps_test.sh ${CMAKE_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR}/install-deps-test)
# Every marked example of the README, run as printed in a copy of examples/.
add_test(NAME Setup.ReadmeExamplesRunAsPrinted
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/readme_examples_test.sh ${CMAKE_SOURCE_DIR}/README.md
                 ${CMAKE_SOURCE_DIR}/examples $<TARGET_FILE:korvanex>
                 ${CMAKE_BINARY_DIR}/readme-examples-test)
