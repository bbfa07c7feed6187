# Damaged input, end to end: one table-driven test, a row per kind of damage,
# each running the built program in a folder of its own (POSIX hosts).
if(NOT WIN32)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(damaged_input_test damaged_input_test.cpp)
  target_link_libraries(damaged_input_test PRIVATE paco2bmp_e2e_support GTest::gtest_main)
  gtest_discover_tests(damaged_input_test TEST_PREFIX "damaged." DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120)
endif()
