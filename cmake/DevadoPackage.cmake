# Packages made by `cpack` from a build: a Debian package of the Linux build
# (library, header, tools, CMake and pkg-config files, /etc/devado with the
# error texts and a sample Devado.ini) and a zip for Windows hosts.
if(NOT TARGET DevAdo32)
  return()
endif()

set(CPACK_PACKAGE_NAME devado32)
set(CPACK_PACKAGE_VENDOR "DevAdo32")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Transaction client library: sends transactions to a transaction server over TCP")
set(CPACK_PACKAGE_CONTACT "DevAdo32 maintainers <maintainers@devado32.invalid>"
    CACHE STRING "Maintainer named in the packages")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # Everything a Windows host needs, with a text on where the files go.
  # Import libraries besides the library's own (e.g. one for other
  # compilers) are added to DEVADO_IMPORT_LIBRARIES by the Windows build.
  install(FILES ${DEVADO_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(DEVADO_IMPORT_LIBRARIES)
    install(FILES ${DEVADO_IMPORT_LIBRARIES} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/data/windows/README.txt ${PROJECT_BINARY_DIR}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_SOURCE_DIR}/data/err_txt.en DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME DevAdo32-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR DEB)
  # Installed into the package's root as into a system: under /usr, with the
  # home folder in /etc/devado (see DevadoInstall.cmake).
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "A host loads the library, hands it a transaction message, and the library connects to the\n\
transaction server, logs on, sends the transaction in an enciphered, sealed and checksummed frame\n\
and reports the answer. With the devado tool (log files, Devado.ini, sending a transaction) and the\n\
devado-sim transaction-server simulator.")
  # Dependencies from the binaries themselves; the library's shlibs file and
  # the ldconfig trigger come with the package.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # Changes made to the home folder's files survive an upgrade.
  set(conffiles ${PROJECT_BINARY_DIR}/debian/conffiles)
  file(WRITE ${conffiles} "/etc/devado/Devado.ini\n/etc/devado/err_txt.en\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${conffiles})
endif()

include(CPack)
