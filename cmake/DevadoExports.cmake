# Reads src/library/exports.list, the one list of the library's exports, and
# writes what the linkers and the checks take from it into the build folder:
#   exports.map            the Linux version script
#   DevAdo32.def           the DLL's undecorated names, each tied to its
#                          decorated one, so that a changed argument list
#                          fails the link, and each with its ordinal: the
#                          Windows exports numbered from 1 in the list's order
#   DevAdo32-decorated.def the decorated names, for the import libraries
#   exports.txt            the names the shared library exports, one a line
#   ordinals.txt           "ordinal name" of each Windows export, one a line
# and sets DEVADO_DEF_FILE and DEVADO_EXPORTS_FILE for the rest of the build.
function(devado_write_if_changed path content)
  file(WRITE ${path}.new "${content}")
  configure_file(${path}.new ${path} COPYONLY)
  file(REMOVE ${path}.new)
endfunction()

function(devado_exports)
  set(list_file ${PROJECT_SOURCE_DIR}/src/library/exports.list)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(STRINGS ${list_file} lines REGEX "^[A-Za-z]")
  set(map "/* Made from src/library/exports.list: only the entry points leave the library. */\n{\n  global:\n")
  set(def "LIBRARY DevAdo32.dll\nEXPORTS\n")
  set(decorated "LIBRARY DevAdo32.dll\nEXPORTS\n")
  set(names)
  set(ordinals)
  set(ordinal 0)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([A-Za-z]+) +([0-9]+|unix)$")
      message(FATAL_ERROR "${list_file}: cannot read \"${line}\"")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(kind ${CMAKE_MATCH_2})
    if(kind STREQUAL "unix")
      if(WIN32)
        continue()
      endif()
    else()
      math(EXPR ordinal "${ordinal} + 1")
      string(APPEND def "  ${name} = ${name}@${kind} @${ordinal}\n")
      string(APPEND decorated "  ${name}@${kind} @${ordinal}\n")
      string(APPEND ordinals "${ordinal} ${name}\n")
    endif()
    string(APPEND map "    ${name};\n")
    list(APPEND names ${name})
  endforeach()
  string(APPEND map "  local: *;\n};\n")
  list(SORT names)
  list(JOIN names "\n" names_text)

  # Files are rewritten only when they change, so that nothing relinks for
  # nothing.
  set(out ${PROJECT_BINARY_DIR}/exports)
  devado_write_if_changed(${out}/exports.map "${map}")
  devado_write_if_changed(${out}/DevAdo32.def "${def}")
  devado_write_if_changed(${out}/DevAdo32-decorated.def "${decorated}")
  devado_write_if_changed(${out}/exports.txt "${names_text}\n")
  devado_write_if_changed(${out}/ordinals.txt "${ordinals}")
  set(DEVADO_DEF_FILE ${out}/DevAdo32.def PARENT_SCOPE)
  set(DEVADO_DECORATED_DEF_FILE ${out}/DevAdo32-decorated.def PARENT_SCOPE)
  set(DEVADO_EXPORTS_FILE ${out}/exports.txt PARENT_SCOPE)
  set(DEVADO_ORDINALS_FILE ${out}/ordinals.txt PARENT_SCOPE)
  set(DEVADO_VERSION_SCRIPT ${out}/exports.map PARENT_SCOPE)
endfunction()
devado_exports()
