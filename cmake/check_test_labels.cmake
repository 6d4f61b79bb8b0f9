# cmake -DCTEST=ctest -DBUILD=<build tree> -P check_test_labels.cmake
# Fails, naming them, when tests of the build tree (as CTest reads its test
# list, the builds it includes among them) have no label. A test gets its
# labels from what it declares it needs (quorvel_use_servers,
# quorvel_gtest): one with none was registered some other way.
if(NOT CTEST OR NOT BUILD)
  message(FATAL_ERROR "usage: cmake -DCTEST=ctest -DBUILD=<build tree> -P check_test_labels.cmake")
endif()
# Excluding every test with a label leaves those without one.
execute_process(COMMAND ${CTEST} --test-dir ${BUILD} --show-only -LE .
                OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ctest could not list the tests of ${BUILD}: ${errors}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" unlabelled "${listing}")
list(TRANSFORM unlabelled REPLACE "^Test +#[0-9]+: " "")
if(unlabelled)
  list(JOIN unlabelled "\n  " names)
  message(FATAL_ERROR "These tests have no label: register them with quorvel_gtest or quorvel_use_servers "
                      "(cmake/QuorvelTesting.cmake), which label a test by what it needs:\n  ${names}")
endif()
if(NOT listing MATCHES "Total Tests: 0")
  message(FATAL_ERROR "ctest's list of the tests without a label is not what this check reads:\n${listing}")
endif()
message(STATUS "every test of ${BUILD} has a label")
