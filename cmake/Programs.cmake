# The InstallDir of an installed suite, below the install prefix (the package installs into "/").
set(TESKAR_PACKAGE_DIR opt/teskarun)

# A program of the suite: built as NAME.exe into InstallDir, as the other programs expect to find it,
# and installed into the installed InstallDir.
function(teskar_program target)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target} SUFFIX ".exe"
                        RUNTIME_OUTPUT_DIRECTORY ${TESKAR_INSTALL_DIR})
  install(TARGETS ${target} RUNTIME DESTINATION ${TESKAR_PACKAGE_DIR})
endfunction()

# A command-line tool of the suite: installed into the installed InstallDir (it finds InstallDir from
# its own file), named on the command path by a link, with a manual page made from its --help text
# and a bash completion of the options and commands that text names.
function(teskar_command_line_tool target summary)
  install(TARGETS ${target} RUNTIME DESTINATION ${TESKAR_PACKAGE_DIR})
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/usr/bin\")
    file(CREATE_LINK ../../${TESKAR_PACKAGE_DIR}/${target} \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/usr/bin/${target}\" SYMBOLIC)")
  set(page ${CMAKE_BINARY_DIR}/tool-docs/${target}.1)
  set(completion ${CMAKE_BINARY_DIR}/tool-docs/${target}.bash)
  add_custom_command(OUTPUT ${page} ${completion}
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION} "--name=${summary}"
            --output=${page} $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:${target}> -DNAME=${target} -DOUTPUT=${completion}
            -P ${PROJECT_SOURCE_DIR}/packaging/bash_completion.cmake
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/packaging/bash_completion.cmake
    COMMENT "Writing the manual page and completion of ${target}"
    VERBATIM)
  add_custom_target(${target}_docs ALL DEPENDS ${page} ${completion})
  install(FILES ${page} DESTINATION usr/share/man/man1)
  install(FILES ${completion} DESTINATION usr/share/bash-completion/completions RENAME ${target})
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
  teskar_discover_tests(${target})
endfunction()

# The tests of a test executable for CTest, with their properties (PROPERTY VALUE pairs) beyond the
# time-out. Test suites whose name begins with Wine (WineRegistryFiles, or an instantiation
# Sizes/WineRegistryFiles) are judged by real Wine: they carry the label wine and need the fixture
# wine_prefix, the prefix wineboot makes once per run (tests/support/wine_prefix.h).
function(teskar_discover_tests target)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "-Wine*.*:*/Wine*.*"
                       PROPERTIES TIMEOUT 300 ${ARGN})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "Wine*.*:*/Wine*.*"
                       PROPERTIES TIMEOUT 300 LABELS wine FIXTURES_REQUIRED wine_prefix ${ARGN})
endfunction()
