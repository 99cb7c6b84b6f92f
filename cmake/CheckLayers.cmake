# cmake -DSOURCE_DIR=... -P CheckLayers.cmake
#
# Fails when a file of one layer includes a header of a layer that it does
# not use (DevadoLayers.cmake: the order and what each layer uses), or a
# header of the platform's insides (common/, unix/, win/) from outside the
# platform layer, which keeps its backends to itself.
cmake_minimum_required(VERSION 3.24)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is required")
endif()
include(${SOURCE_DIR}/cmake/DevadoLayers.cmake)
set(refused 0)
list(LENGTH DEVADO_LAYERS count)
foreach(layer IN LISTS DEVADO_LAYERS)
  file(GLOB_RECURSE files ${SOURCE_DIR}/src/${layer}/*.h ${SOURCE_DIR}/src/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z]+)/.*" "\\1" target "${line}")
      if(NOT target IN_LIST DEVADO_LAYERS)
        continue()
      endif()
      if(NOT target STREQUAL layer AND NOT target IN_LIST DEVADO_USES_${layer})
        message(SEND_ERROR "${rel}: layer ${layer} includes ${target}, which it does not use: ${line}")
        math(EXPR refused "${refused} + 1")
      elseif(target STREQUAL "platform" AND NOT layer STREQUAL "platform"
             AND line MATCHES "\"platform/(common|unix|win)/")
        message(SEND_ERROR "${rel}: the platform's insides are its own: ${line}")
        math(EXPR refused "${refused} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(refused EQUAL 0)
  message(STATUS "${count} layers, each including only what it uses")
endif()
