# devado_layer(NAME DEPS...) makes the static library devado_NAME from the
# sources of src/NAME (and its unix/ or win/ backend folder) linked to the
# layers below it.
function(devado_layer name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(WIN32)
    file(GLOB backend CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win/*.cpp)
  else()
    file(GLOB backend CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/unix/*.cpp)
  endif()
  add_library(devado_${name} STATIC ${sources} ${backend})
  target_include_directories(devado_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  if(ARGN)
    target_link_libraries(devado_${name} PUBLIC ${ARGN})
  endif()
endfunction()

# devado_test_dir(DIR LIBS...) builds every *_test.cpp of tests/DIR into one
# test program and registers it with CTest.
function(devado_test_dir dir)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${dir}_tests ${sources})
  target_link_libraries(${dir}_tests PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  target_include_directories(${dir}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  add_test(NAME ${dir} COMMAND ${dir}_tests)
endfunction()
