# Every folder of src/ is one library made of the sources found in it, so that adding a
# file needs no change here; the dependencies between layers are declared once, in
# src/CMakeLists.txt. A folder that holds only headers so far makes an interface library.
function(orvant_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${CMAKE_SOURCE_DIR}/src ${ORVANT_EXTRA_INCLUDE})
  target_link_libraries(${name} ${scope} ${ARGN})
endfunction()

function(orvant_layer name dir)
  orvant_library(${name} ${CMAKE_SOURCE_DIR}/${dir} ${ARGN})
endfunction()

# One test program per folder of tests/, each test registered with CTest. The tests are
# listed when CTest runs rather than after each link, where listing under a loaded machine
# ran past its time and failed the build.
function(orvant_tests name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300
                       ENVIRONMENT "ORVANT_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()
