# The patch room: PPF made, read and checked, judged by the tests' own
# applier written from the format's layout (ppf_reference.cpp).
find_package(GTest)
if(NOT GTest_FOUND)
  return()
endif()
include(GoogleTest)
add_library(paco_ppf_reference STATIC ppf_reference.cpp)
target_include_directories(paco_ppf_reference PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
add_executable(patch_unit_tests disc_support.cpp ppf_test.cpp vcdiff_test.cpp)
target_link_libraries(patch_unit_tests PRIVATE paco_patch paco_ppf_reference paco2bmp_fixture GTest::gtest GTest::gtest_main)
gtest_discover_tests(patch_unit_tests TEST_PREFIX "patch." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)

# paco patch run as the user runs it, on the disc suite's images and on
# package files; xdelta3 (run at test time) judges the VCDIFF side.
add_executable(patch_command_tests disc_support.cpp disc_edit_support.cpp patch_command_test.cpp)
target_link_libraries(patch_command_tests PRIVATE paco_disc_fixture paco_ppf_reference paco_patch paco_platform
  paco2bmp_e2e_support GTest::gtest_main)
gtest_discover_tests(patch_command_tests TEST_PREFIX "patch." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
