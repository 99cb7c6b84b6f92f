# What `cmake --install` puts where (the GNU folders under the prefix), and
# the files a host project builds against: a CMake package giving the target
# DevAdo32::DevAdo32 and the pkg-config file devado32.pc.
#
# Every file belongs to one of three components, the Debian packages of
# DevadoPackage.cmake: runtime (the library and its home folder), dev (what
# a host builds against) and tools (devado, devado-sim).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(NOT TARGET DevAdo32)
  return()
endif()

# Hosts link to libDevAdo32.so.2, which stays for every 2.x release.
if(NOT WIN32)
  set_target_properties(DevAdo32 PROPERTIES VERSION ${PROJECT_VERSION}
                                            SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

install(TARGETS DevAdo32 EXPORT DevAdo32Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/devado32.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT dev)
foreach(tool devado devado-sim)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endforeach()

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/DevAdo32)
install(EXPORT DevAdo32Targets NAMESPACE DevAdo32:: DESTINATION ${package_dir} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/DevAdo32Config.cmake.in
                              ${PROJECT_BINARY_DIR}/DevAdo32Config.cmake
                              INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/DevAdo32ConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/DevAdo32Config.cmake
              ${PROJECT_BINARY_DIR}/DevAdo32ConfigVersion.cmake
        DESTINATION ${package_dir} COMPONENT dev)

file(RELATIVE_PATH pc_prefix_from_pcfiledir /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" pc_prefix_from_pcfiledir "${pc_prefix_from_pcfiledir}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/devado32.pc.in ${PROJECT_BINARY_DIR}/devado32.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/devado32.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT dev)

if(WIN32)
  return()
endif()

# The home folder's files: the error texts and a sample Devado.ini, its
# values enciphered by the devado tool as the library reads them. The sample
# masks card numbers in the log (the library's own default, for
# installations without the file, leaves them).
set(sample_ini ${PROJECT_BINARY_DIR}/data/Devado.ini)
add_custom_command(
  OUTPUT ${sample_ini}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/data/Devado.ini.template ${sample_ini}
  COMMAND devado ini set ${sample_ini} Log MaskCardNumbers 1
  DEPENDS devado ${PROJECT_SOURCE_DIR}/data/Devado.ini.template
  COMMENT "Making the sample Devado.ini")
add_custom_target(devado_sample_ini ALL DEPENDS ${sample_ini})

# The library looks in /etc/devado (DEVADO_HOME). Installed under /usr, as
# the Debian package is, the files go there; under any other prefix they go
# to PREFIX/etc/devado, so that `cmake --install --prefix DIR` writes nothing
# outside DIR. Decided when installing, since --prefix may change the prefix.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(devado_home /etc/devado)
  else()
    set(devado_home \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SYSCONFDIR}/devado\")
  endif()
  file(INSTALL DESTINATION \"\${devado_home}\" TYPE FILE
       FILES \"${PROJECT_SOURCE_DIR}/data/err_txt.en\" \"${sample_ini}\")
" COMPONENT runtime)

# The manual pages, compressed as Debian ships them: devado32(3) with the
# development files, devado(1) and devado-sim(1) with the tools.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(man_pages)
foreach(page devado32.3:dev devado.1:tools devado-sim.1:tools)
  string(REPLACE ":" ";" page ${page})
  list(GET page 0 name)
  list(GET page 1 component)
  string(REGEX REPLACE ".*\\." "" section ${name})
  set(compressed ${PROJECT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${GZIP_PROGRAM} -9nc ${PROJECT_SOURCE_DIR}/man/${name} > ${compressed}
                     DEPENDS ${PROJECT_SOURCE_DIR}/man/${name})
  list(APPEND man_pages ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
          COMPONENT ${component})
endforeach()
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man)
add_custom_target(devado_man_pages ALL DEPENDS ${man_pages})
