# Damaged input, end to end: one table-driven test, a row per kind of damage,
# each running the built program in a folder of its own (POSIX hosts).
if(NOT WIN32)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(damaged_input_test damaged_input_test.cpp)
  target_link_libraries(damaged_input_test PRIVATE paco2bmp_fixture GTest::gtest GTest::gtest_main)
  target_compile_definitions(damaged_input_test PRIVATE PACO2BMP_EXE="$<TARGET_FILE:paco2bmp>")
  add_dependencies(damaged_input_test paco2bmp)
  gtest_discover_tests(damaged_input_test TEST_PREFIX "damaged." DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120)
endif()
