# Tests that open connections (*_netns_test.cc): one binary, each case of which
# ctest runs inside a fresh network and mount namespace, so nothing they send
# can leave loopback and their hosts and resolver files replace the system's
# only there. The binary enters namespaces of its own as well, and where none
# can be made at all its cases skip and say why.
add_executable(qv_netns_tests ${QV_NETNS_TEST_SOURCES})
target_link_libraries(qv_netns_tests PRIVATE qvtesting GTest::gtest_main)
add_dependencies(qv_netns_tests qv)
qv_warnings(qv_netns_tests)
# ctest and the test discovery start the binary through this prefix.
set_property(TARGET qv_netns_tests PROPERTY CROSSCOMPILING_EMULATOR
  sh ${CMAKE_CURRENT_SOURCE_DIR}/cmake/in-netns.sh)
gtest_discover_tests(qv_netns_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
