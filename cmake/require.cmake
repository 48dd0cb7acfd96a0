# korvanex_require(<find_package arguments> DEBIAN <package>): find_package,
# and where it finds nothing, one clear error that names the Debian package
# to install and the script that installs every package the build needs.
macro(korvanex_require name)
  cmake_parse_arguments(KXREQ "CONFIG" "DEBIAN;VERSION" "" ${ARGN})
  if(KXREQ_CONFIG)
    find_package(${name} ${KXREQ_VERSION} QUIET CONFIG)
  else()
    find_package(${name} ${KXREQ_VERSION} QUIET)
  endif()
  if(NOT ${name}_FOUND)
    message(FATAL_ERROR
      "${name} was not found: install the Debian package ${KXREQ_DEBIAN} "
      "(sudo apt-get install ${KXREQ_DEBIAN}), or run scripts/install-deps, "
      "which installs every package the build needs.")
  endif()
endmacro()
