# Installation of the program and its manual page, and the Debian package.
include(GNUInstallDirs)

# The manual page is installed compressed, as Debian expects.
set(KORVANEX_MANPAGE_GZ ${CMAKE_BINARY_DIR}/korvanex.1.gz)
add_custom_command(
  OUTPUT ${KORVANEX_MANPAGE_GZ}
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/doc/korvanex.1 > ${KORVANEX_MANPAGE_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/doc/korvanex.1
  VERBATIM)
add_custom_target(manpage ALL DEPENDS ${KORVANEX_MANPAGE_GZ})

install(TARGETS korvanex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KORVANEX_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvanex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cut, clean and select fields from fixed-width and EBCDIC records")
set(CPACK_PACKAGE_DESCRIPTION
    "KORVANEX extracts selected fields from the records of a data file (CR LF lines or\n fixed-length records, optionally EBCDIC), cleans them and writes them fixed or\n comma-delimited to a new file, driven by a plain-text control file.")
set(CPACK_PACKAGE_CONTACT "KORVANEX project <korvanex@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
