# paco's list and extract, end to end through the built programs: against
# paco2bmp on the same inputs (the damaged ones and the fuzz seeds among
# them), folders and collisions, the progress line on a pseudo-terminal, and
# the picture page in headless Chromium (POSIX hosts).
if(NOT WIN32)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # The fuzz targets' seed generator, built here too: its files are inputs
  # of every kind for the walk.
  add_executable(paco_seed_maker ${PROJECT_SOURCE_DIR}/fuzz/make_seeds.cpp)
  target_link_libraries(paco_seed_maker PRIVATE paco2bmp_fixture)

  add_executable(paco_tests paco_support.cpp paco_list_test.cpp paco_invariant_test.cpp
                 paco_extract_test.cpp paco_page_test.cpp)
  # libspng reads the page's screenshots.
  target_link_libraries(paco_tests PRIVATE paco2bmp_e2e_support header_libraries spng GTest::gtest_main)
  target_compile_definitions(paco_tests PRIVATE
    PACO_SEED_MAKER="$<TARGET_FILE:paco_seed_maker>"
    PACO_PAGE_SCREENSHOT="${CMAKE_CURRENT_BINARY_DIR}/sample-page.png")
  add_dependencies(paco_tests paco_seed_maker)
  gtest_discover_tests(paco_tests TEST_PREFIX "paco." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 180)
endif()

# The stem of paco's output names (src/platform).
if(NOT WIN32)
  add_executable(paco_name_tests base_name_test.cpp)
  target_link_libraries(paco_name_tests PRIVATE paco_platform GTest::gtest GTest::gtest_main)
  gtest_discover_tests(paco_name_tests TEST_PREFIX "paco." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
  # A disc's package read as a stream from memory (src/platform).
  add_executable(paco_memory_file_tests memory_file_test.cpp)
  target_link_libraries(paco_memory_file_tests PRIVATE paco_platform GTest::gtest GTest::gtest_main)
  gtest_discover_tests(paco_memory_file_tests TEST_PREFIX "paco." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endif()
