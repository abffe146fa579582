# A program of the suite: built as NAME.exe into InstallDir, as the other programs expect to find it.
function(teskar_program target)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target} SUFFIX ".exe"
                        RUNTIME_OUTPUT_DIRECTORY ${TESKAR_INSTALL_DIR})
endfunction()

# A test executable of one folder under tests/: every *.cpp of the folder, discovered by CTest.
function(teskar_test_folder folder)
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  get_filename_component(name ${folder} NAME)
  set(target tests_${name})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE teskar_test_support ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${target} PRIVATE TESKAR_INSTALL_DIR="${TESKAR_INSTALL_DIR}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
