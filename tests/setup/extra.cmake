# The install script, against a fake dpkg database and a fake apt-get.
add_test(NAME Setup.InstallDepsInstallsExactlyWhatIsMissing
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/install_deps_test.sh ${CMAKE_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR}/install-deps-test)
