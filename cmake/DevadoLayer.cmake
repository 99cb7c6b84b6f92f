# devado_layer(NAME [EXCLUDE STEMS...]) makes the static library devado_NAME
# from the sources of src/NAME (with its common/ folder and its unix/ or
# win/ backend folder) linked to the layers it uses (DevadoLayers.cmake);
# sources named STEM.cpp are left out.
function(devado_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "EXCLUDE")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
                                      ${CMAKE_CURRENT_SOURCE_DIR}/common/*.cpp)
  if(WIN32)
    file(GLOB backend CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win/*.cpp)
  else()
    file(GLOB backend CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/unix/*.cpp)
  endif()
  list(APPEND sources ${backend})
  foreach(stem IN LISTS arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${stem}\\.cpp$")
  endforeach()
  add_library(devado_${name} STATIC ${sources})
  target_include_directories(devado_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  foreach(used IN LISTS DEVADO_USES_${name})
    target_link_libraries(devado_${name} PUBLIC devado_${used})
  endforeach()
endfunction()

# devado_test_dir(DIR LIBS... [ONLY pattern]) builds every source of tests/DIR
# (or those that match the pattern) into one test program and registers it
# with CTest. Under Wine every test program has a time limit.
function(devado_test_dir dir)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ONLY" "")
  if(NOT arg_ONLY)
    set(arg_ONLY *.cpp)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${arg_ONLY})
  if(NOT sources)
    return()
  endif()
  add_executable(${dir}_tests ${sources})
  target_link_libraries(${dir}_tests PRIVATE ${arg_UNPARSED_ARGUMENTS} devado_platform_extras
                                             GTest::gtest GTest::gtest_main)
  target_include_directories(${dir}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  add_test(NAME ${dir} COMMAND ${dir}_tests)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set_tests_properties(${dir} PROPERTIES TIMEOUT 1200)
  endif()
endfunction()
