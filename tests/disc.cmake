# The disc layer. The reader: images the tests' own ISO builder makes, in
# every form and CUE layout, and damaged in every way the reader must
# refuse. The sector codes against known sectors and the separate checker,
# a whole image written by vcdimager re-encoded sector by sector (the tools
# are run at test time), and the write path's parts.
find_package(GTest)
if(NOT GTest_FOUND)
  return()
endif()
include(GoogleTest)
add_library(paco_disc_fixture STATIC disc_fixture.cpp)
target_link_libraries(paco_disc_fixture PUBLIC paco2bmp_fixture paco_disc)
add_executable(disc_reader_tests disc_reader_test.cpp)
target_link_libraries(disc_reader_tests PRIVATE paco_disc paco_disc_fixture paco2bmp_e2e_support GTest::gtest_main)
gtest_discover_tests(disc_reader_tests TEST_PREFIX "disc." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)

# paco disc against libcdio on images genisoimage writes (the tools run at
# test time; missing ones skip the tests, or fail them under CI=true).
add_executable(disc_tools_tests disc_tools_test.cpp)
target_link_libraries(disc_tools_tests PRIVATE paco_disc_fixture paco2bmp_e2e_support header_libraries GTest::gtest_main)
gtest_discover_tests(disc_tools_tests TEST_PREFIX "disc." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

add_executable(disc_tests
  disc_support.cpp
  sector_codes_test.cpp
  sector_vcdimager_test.cpp
  sector_journal_test.cpp
  free_space_test.cpp
  image_copy_test.cpp)
target_link_libraries(disc_tests PRIVATE paco_disc paco2bmp_fixture GTest::gtest GTest::gtest_main)
gtest_discover_tests(disc_tests TEST_PREFIX "disc." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)

# The write path on images the reader opens, judged by the reader, the
# checker and libcdio's cd-read.
add_executable(disc_write_tests disc_support.cpp disc_write_test.cpp)
target_link_libraries(disc_write_tests PRIVATE paco_disc paco_disc_fixture paco2bmp_e2e_support GTest::gtest_main)
gtest_discover_tests(disc_write_tests TEST_PREFIX "disc." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)

# paco disc put run as the user runs it, judged against the image before,
# by the checker and by libcdio.
add_executable(disc_put_tests disc_support.cpp disc_put_test.cpp)
target_link_libraries(disc_put_tests PRIVATE paco_disc paco_disc_fixture paco2bmp_e2e_support header_libraries GTest::gtest_main)
gtest_discover_tests(disc_put_tests TEST_PREFIX "disc." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# paco import of an image from its extracted folder: the package import and
# put in one, an in-place import killed or interrupted at random moments,
# and the journal found, settled or refused whichever way the image is
# opened, with the track files locked and links and read-only files refused.
add_executable(disc_import_tests disc_support.cpp disc_edit_support.cpp disc_import_test.cpp disc_journal_test.cpp)
target_link_libraries(disc_import_tests PRIVATE paco_disc paco_disc_fixture paco2bmp_e2e_support header_libraries GTest::gtest_main)
# A failing folder sync behind a journal's removal, preloaded into paco;
# never sanitized itself, so that it loads into any build of paco.
add_library(fail_folder_sync SHARED fail_folder_sync.cpp)
target_link_libraries(fail_folder_sync PRIVATE ${CMAKE_DL_LIBS})
target_compile_options(fail_folder_sync PRIVATE -fno-sanitize=all)
target_link_options(fail_folder_sync PRIVATE -fno-sanitize=all)
# An interrupt at one step of a write, preloaded alike.
add_library(interrupt_at_step SHARED interrupt_at_step.cpp)
target_link_libraries(interrupt_at_step PRIVATE ${CMAKE_DL_LIBS})
target_compile_options(interrupt_at_step PRIVATE -fno-sanitize=all)
target_link_options(interrupt_at_step PRIVATE -fno-sanitize=all)
add_dependencies(disc_import_tests fail_folder_sync interrupt_at_step)
target_compile_definitions(disc_import_tests PRIVATE FAIL_FOLDER_SYNC="$<TARGET_FILE:fail_folder_sync>"
                                                     INTERRUPT_AT_STEP="$<TARGET_FILE:interrupt_at_step>")
gtest_discover_tests(disc_import_tests TEST_PREFIX "disc." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# What no tree names and what every tree names: genisoimage's hidden files
# and Joliet trees, judged by libcdio's iso-info and iso-read.
add_executable(disc_trees_tests disc_support.cpp disc_trees_test.cpp)
target_link_libraries(disc_trees_tests PRIVATE paco_disc paco_disc_fixture paco2bmp_e2e_support header_libraries GTest::gtest_main)
gtest_discover_tests(disc_trees_tests TEST_PREFIX "disc." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# paco disc check against sectors broken by the tests' own encoder, the fast
# check against the separate checker, a journal reported and left alone.
add_executable(disc_check_tests disc_support.cpp disc_check_test.cpp)
target_link_libraries(disc_check_tests PRIVATE paco_disc paco_disc_fixture paco2bmp_e2e_support header_libraries GTest::gtest_main)
gtest_discover_tests(disc_check_tests TEST_PREFIX "disc." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
