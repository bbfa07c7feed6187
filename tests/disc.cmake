# The disc layer: sector codes against known sectors and the separate
# checker, a whole image written by vcdimager re-encoded sector by sector
# (the tools are run at test time), and the write path's parts.
find_package(GTest)
if(NOT GTest_FOUND)
  return()
endif()
include(GoogleTest)

add_executable(disc_tests
  disc_support.cpp
  sector_codes_test.cpp
  sector_vcdimager_test.cpp
  sector_journal_test.cpp
  free_space_test.cpp)
target_link_libraries(disc_tests PRIVATE paco_disc paco2bmp_fixture GTest::gtest GTest::gtest_main)
gtest_discover_tests(disc_tests TEST_PREFIX "disc." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
