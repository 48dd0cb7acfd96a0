# Installation of the program, its manual page, its bash completion and the
# files of its documentation folder, and the Debian package built from them
# (`make package`; tests/package checks it with lintian).
include(GNUInstallDirs)

# The manual page and the changelog are installed compressed, as Debian
# expects (gzip -n: no name or time stamp, so that builds are reproducible).
function(korvanex_gzip source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND gzip -9 -n -c ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()
set(KORVANEX_MANPAGE_GZ ${CMAKE_BINARY_DIR}/korvanex.1.gz)
set(KORVANEX_PARALLEL_MANPAGE_GZ ${CMAKE_BINARY_DIR}/korvanex-parallel.1.gz)
set(KORVANEX_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
korvanex_gzip(${CMAKE_SOURCE_DIR}/doc/korvanex.1 ${KORVANEX_MANPAGE_GZ})
korvanex_gzip(${CMAKE_SOURCE_DIR}/doc/korvanex-parallel.1 ${KORVANEX_PARALLEL_MANPAGE_GZ})
korvanex_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog ${KORVANEX_CHANGELOG_GZ})
add_custom_target(manpage ALL DEPENDS ${KORVANEX_MANPAGE_GZ} ${KORVANEX_PARALLEL_MANPAGE_GZ}
                                      ${KORVANEX_CHANGELOG_GZ})

install(TARGETS korvanex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KORVANEX_MANPAGE_GZ} ${KORVANEX_PARALLEL_MANPAGE_GZ}
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# One job in parts under GNU parallel, beside the program it finds there.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/examples/parallel-extract
        DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME korvanex-parallel)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${KORVANEX_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Where bash-completion looks for a command's completion when it is first
# needed.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/korvanex.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME korvanex)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvanex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cut, clean and select fields of fixed-width and EBCDIC records")
# The long description, one line of the control file each (CPack indents
# them; "." stands for an empty line).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "KORVANEX cuts selected fields out of the records of a data file and writes"
    "them, cleaned and reformatted, to a new file: fixed, the fields following one"
    "another, or comma-delimited with string fields in double quotes."
    "."
    "The records are CR LF text lines or fixed-length records, optionally EBCDIC,"
    "translated to ASCII as they are read. A plain-text control file names the"
    "input and the output and says which fields to take, how to clean them"
    "(trimming, case, leading zeros, amount punctuation) and which records to keep."
    "A full-screen progress display, or a summary in stealth mode, shows the work.")
string(REPLACE ";" "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
# A placeholder address, plainly one: the project has no mail address yet.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KORVANEX project <korvanex@example.com>")
set(CPACK_PACKAGE_CONTACT ${CPACK_DEBIAN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# korvanex-parallel runs the parts under GNU parallel.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS parallel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
