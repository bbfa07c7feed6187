# Unit tests: the decoder, the record conversion, the writers and the package
# reader, driven directly through the core library.
find_package(GTest)
if(NOT GTest_FOUND)
  if("$ENV{CI}" STREQUAL "true")
    message(FATAL_ERROR "unit tests need GoogleTest: install libgtest-dev")
  endif()
  message(WARNING "SKIPPED unit tests: install libgtest-dev")
  return()
endif()
include(GoogleTest)

add_executable(unit_tests
  unit_support.cpp
  decode_test.cpp
  convert_test.cpp
  bitmap_test.cpp
  driver_test.cpp)
target_link_libraries(unit_tests PRIVATE paco2bmp_core paco2bmp_fixture GTest::gtest GTest::gtest_main)
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)

# The decoder's piece copies and the writer's grouped widening: every count
# and gap against the byte rule, every pixel count across a few groups.
add_executable(unpack_pieces_test unit_support.cpp unpack_pieces_test.cpp widen_groups_test.cpp)
target_link_libraries(unpack_pieces_test PRIVATE paco2bmp_core paco2bmp_fixture GTest::gtest
  GTest::gtest_main)
gtest_discover_tests(unpack_pieces_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)

# paco's BMP reader: hand-made files of every layout and refusal, the
# project's own writers read back, and files of third-party writers against
# those writers' own decoding (the tools are run at test time).
add_executable(bmpread_tests unit_support.cpp bmpread_test.cpp bmpread_writer_test.cpp
  bmpread_tools_test.cpp)
target_link_libraries(bmpread_tests PRIVATE paco_bmpread paco_bmp_fixture paco2bmp_core GTest::gtest
  GTest::gtest_main)
gtest_discover_tests(bmpread_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
