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

# The i686 Windows build assumes no SSE2: its plain way is compiled without
# vector instructions, and its SSE2 and AVX2 ways are built for their own
# functions only. The widening tests once more against a core built that
# way, every way in turn. Off x86 the plain way is the only one and the
# tests above already take it.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
  get_target_property(core_sources paco2bmp_core SOURCES)
  list(TRANSFORM core_sources PREPEND "${PROJECT_SOURCE_DIR}/" REGEX "^[^/]")
  add_library(paco2bmp_core_plain STATIC ${core_sources})
  target_include_directories(paco2bmp_core_plain PUBLIC "${PROJECT_SOURCE_DIR}/include")
  target_compile_options(paco2bmp_core_plain PRIVATE -mno-sse2)
  add_executable(widen_groups_plain_test unit_support.cpp widen_groups_test.cpp)
  target_link_libraries(widen_groups_plain_test PRIVATE paco2bmp_core_plain paco2bmp_fixture GTest::gtest
    GTest::gtest_main)
  gtest_discover_tests(widen_groups_plain_test TEST_PREFIX "plain." DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS unit)
endif()

# paco's BMP reader: hand-made files of every layout and refusal, the
# project's own writers read back, and files of third-party writers against
# those writers' own decoding (the tools are run at test time).
add_executable(bmpread_tests unit_support.cpp bmpread_test.cpp bmpread_writer_test.cpp
  bmpread_tools_test.cpp picture_tools.cpp)
target_link_libraries(bmpread_tests PRIVATE paco_bmpread paco_bmp_fixture paco2bmp_core GTest::gtest
  GTest::gtest_main)
gtest_discover_tests(bmpread_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)

# The block compressor: shortest streams against an exhaustive search and a
# plain dynamic program, blocks unpacked by the decoder, the sample and the
# fixture packages re-encoded.
find_package(Threads REQUIRED)
add_library(paco_encode_reference STATIC encode_reference.cpp)
target_link_libraries(paco_encode_reference PUBLIC paco2bmp_fixture)
add_executable(encode_tests unit_support.cpp encode_test.cpp)
target_compile_definitions(encode_tests PRIVATE PACO2BMP_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(encode_tests PRIVATE paco_encode paco_encode_reference paco2bmp_core
  GTest::gtest GTest::gtest_main Threads::Threads)
gtest_discover_tests(encode_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)

# The same tests on the compressor built without SSE2, as the 32-bit Windows
# program builds it.
add_library(paco_encode_scalar STATIC ${PROJECT_SOURCE_DIR}/src/encode/compress_record.cpp)
target_include_directories(paco_encode_scalar PUBLIC ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(paco_encode_scalar PRIVATE PACO_ENCODE_SCALAR)
add_executable(encode_scalar_tests unit_support.cpp encode_test.cpp)
target_compile_definitions(encode_scalar_tests PRIVATE PACO2BMP_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(encode_scalar_tests PRIVATE paco_encode_scalar paco_encode_reference paco2bmp_core
  GTest::gtest GTest::gtest_main Threads::Threads)
gtest_discover_tests(encode_scalar_tests TEST_PREFIX "scalar." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)

# paco's PNG and TIM files: PNGs of Pillow and ImageMagick read as those
# tools decode them, and the PNG and TIM files paco writes read back by them.
add_executable(picture_file_tests picture_tools.cpp png_read_test.cpp png_tim_write_test.cpp)
target_link_libraries(picture_file_tests PRIVATE paco_png paco_tim paco2bmp_fixture paco2bmp_core GTest::gtest
  GTest::gtest_main)
gtest_discover_tests(picture_file_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
