# The layers of src/ from the bottom up, each with the layers below it that
# it uses: the one place their order is written. devado_layer() links a
# layer to the layers it uses, the test "layers" refuses an include of any
# other, and every other list of layers loops over DEVADO_LAYERS.
set(DEVADO_LAYER_TABLE
    "platform"
    "protect: platform"
    "support: platform"
    "protocol: protect support"
    "log: protect support platform"
    "session: protocol log support platform"
    "hostlink: protocol session log support platform"
    "library: hostlink protocol session log support protect platform")

# DEVADO_LAYERS: the names, bottom up; DEVADO_USES_<name>: what each uses.
set(DEVADO_LAYERS)
foreach(row IN LISTS DEVADO_LAYER_TABLE)
  string(REPLACE ":" ";" parts "${row}")
  list(POP_FRONT parts name)
  string(STRIP "${parts}" uses)
  separate_arguments(uses UNIX_COMMAND "${uses}")
  foreach(used IN LISTS uses)
    if(NOT used IN_LIST DEVADO_LAYERS)
      message(FATAL_ERROR "Layer ${name} uses ${used}, which is not below it")
    endif()
  endforeach()
  list(APPEND DEVADO_LAYERS ${name})
  set(DEVADO_USES_${name} ${uses})
endforeach()
