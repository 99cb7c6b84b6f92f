# Packages made by `cpack` from a build: Debian packages of the Linux build
# (libdevado32-2: the library and /etc/devado with the error texts and a
# sample Devado.ini; libdevado32-dev: header, CMake and pkg-config files;
# devado-tools: devado and devado-sim) and a zip for Windows hosts.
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
  # Three packages, as Debian splits a library: the runtime named after the
  # SONAME, the development files, and the tools.
  set(CPACK_GENERATOR DEB)
  # Each package's first description line is its own synopsis.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime dev tools)
  set(CPACK_COMPONENTS_GROUPING IGNORE)
  # Installed into the package's root as into a system: under /usr, with the
  # home folder in /etc/devado (see DevadoInstall.cmake).
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SOURCE devado32)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(deb_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})

  set(runtime_package libdevado32-${PROJECT_VERSION_MAJOR})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${runtime_package})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
      "transaction client library\n\
A host loads the library and hands it a transaction message; the library\n\
connects to the transaction server over TCP, logs on, sends the transaction\n\
in an enciphered, sealed and checksummed frame and reports the answer. It\n\
keeps enciphered daily log files.\n\
.\n\
This package holds the shared library and its configuration folder.")
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libdevado32-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${runtime_package} (= ${deb_version})")
  set(CPACK_COMPONENT_DEV_DESCRIPTION
      "transaction client library - development files\n\
A host loads the library and hands it a transaction message; the library\n\
sends it to the transaction server and reports the answer.\n\
.\n\
This package holds the C header, the CMake package, the pkg-config file and\n\
the manual page devado32(3).")
  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME devado-tools)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION net)
  # devado send loads the library when it runs, which no linker records.
  set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${runtime_package} (= ${deb_version})")
  set(CPACK_COMPONENT_TOOLS_DESCRIPTION
      "tools for the DevAdo32 transaction client library\n\
devado reads the library's enciphered log files and configuration file and\n\
sends a transaction through the library as a host does. devado-sim is a\n\
transaction-server simulator for tests and trials.")

  # Dependencies from the binaries themselves; the library's shlibs file and
  # the ldconfig trigger come with the runtime package.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # Changes made to the home folder's files survive an upgrade.
  set(conffiles ${PROJECT_BINARY_DIR}/debian/conffiles)
  file(WRITE ${conffiles} "/etc/devado/Devado.ini\n/etc/devado/err_txt.en\n")
  # The linker cache is updated by dpkg's ldconfig trigger; scripts of our
  # own keep CPack from calling ldconfig in generated ones.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
      ${conffiles} ${PROJECT_SOURCE_DIR}/data/debian/triggers
      ${PROJECT_SOURCE_DIR}/data/debian/postinst ${PROJECT_SOURCE_DIR}/data/debian/postrm)

  # Each package's copyright, its Debian changelog and the upstream one.
  set(DEVADO_DEB_VERSION ${deb_version})
  set(DEVADO_DEB_MAINTAINER ${CPACK_PACKAGE_CONTACT})
  set(debian_dir ${PROJECT_BINARY_DIR}/debian)
  configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${debian_dir}/changelog @ONLY)
  add_custom_command(
    OUTPUT ${debian_dir}/changelog.Debian.gz ${debian_dir}/changelog.gz
    COMMAND ${GZIP_PROGRAM} -9nc ${debian_dir}/changelog > ${debian_dir}/changelog.Debian.gz
    COMMAND ${GZIP_PROGRAM} -9nc ${PROJECT_SOURCE_DIR}/CHANGELOG.md > ${debian_dir}/changelog.gz
    DEPENDS ${debian_dir}/changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  add_custom_target(devado_debian_changelogs ALL
                    DEPENDS ${debian_dir}/changelog.Debian.gz ${debian_dir}/changelog.gz)
  foreach(component runtime dev tools)
    string(TOUPPER ${component} upper)
    install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${debian_dir}/changelog.Debian.gz
                  ${debian_dir}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
            COMPONENT ${component})
    # Tags that do not apply to these packages, each with its reason.
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    install(FILES ${PROJECT_SOURCE_DIR}/data/debian/${package}.lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${package}
            COMPONENT ${component})
  endforeach()
endif()

include(CPack)
