# Unit and end-to-end tests: every *_test.cc beside the code it pins. Tests
# that need a private network namespace (*_netns_test.cc) get their own binary,
# started inside one.
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB QV_TEST_SUPPORT CONFIGURE_DEPENDS testing/*.cc)
add_library(qvtesting STATIC ${QV_TEST_SUPPORT})
target_link_libraries(qvtesting PUBLIC qvcore GTest::gtest)
target_compile_definitions(qvtesting PUBLIC
  QV_BINARY="$<TARGET_FILE:qv>" QV_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
qv_warnings(qvtesting)

file(GLOB_RECURSE QV_TEST_SOURCES CONFIGURE_DEPENDS
  cli/*_test.cc util/*_test.cc endpoints/*_test.cc recipe/*_test.cc
  inspect/*_test.cc probe/*_test.cc testing/*_test.cc)
set(QV_NETNS_TEST_SOURCES ${QV_TEST_SOURCES})
list(FILTER QV_TEST_SOURCES EXCLUDE REGEX "_netns_test\\.cc$")
list(FILTER QV_NETNS_TEST_SOURCES INCLUDE REGEX "_netns_test\\.cc$")

# qv whose Vectorscan calls fail on request, for the tests of scan failures.
# Linked without -static, so its stand-ins take precedence over the shared library.
add_executable(qv_hs_fault main.cc testing/hs_fault/hs_fault.cc)
target_link_libraries(qv_hs_fault PRIVATE qvcore ${CMAKE_DL_LIBS})
qv_warnings(qv_hs_fault)

add_executable(qv_tests ${QV_TEST_SOURCES})
target_link_libraries(qv_tests PRIVATE qvtesting GTest::gtest_main)
target_compile_definitions(qv_tests PRIVATE QV_HS_FAULT_BINARY="$<TARGET_FILE:qv_hs_fault>")
add_dependencies(qv_tests qv qv_hs_fault)
qv_warnings(qv_tests)
gtest_discover_tests(qv_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

if(QV_NETNS_TEST_SOURCES)
  include(cmake/NetnsTests.cmake OPTIONAL)
endif()
