# End-to-end tests: the built program copied into fresh folders and run on
# fixture files, its file-open dialog driven through a pseudo-terminal, and
# its BMP files decoded by an independent reader (stb_image).
find_package(GTest REQUIRED)
include(GoogleTest)

# Harness (running programs, folders of any depth), the expected-output
# model and the damaged inputs, shared by every end-to-end test program.
add_library(paco2bmp_e2e_support STATIC harness.cpp e2e_model.cpp damage_cases.cpp)
target_include_directories(paco2bmp_e2e_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(paco2bmp_e2e_support PUBLIC
  PACO2BMP_PROGRAM="$<TARGET_FILE:paco2bmp>"
  PACO_PROGRAM="$<TARGET_FILE:paco>"
  PACO2BMP_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  PACO2BMP_MAKE_SAMPLE="$<TARGET_FILE:make_sample>")
target_link_libraries(paco2bmp_e2e_support PUBLIC paco2bmp_fixture GTest::gtest util)
add_dependencies(paco2bmp_e2e_support paco2bmp paco make_sample)

add_executable(e2e_tests e2e_test.cpp dialog_test.cpp)
target_link_libraries(e2e_tests PRIVATE paco2bmp_e2e_support GTest::gtest_main)
gtest_discover_tests(e2e_tests TEST_PREFIX "e2e." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

find_path(STB_IMAGE_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb)
find_library(STB_LIBRARY stb)
if(STB_IMAGE_INCLUDE_DIR AND STB_LIBRARY)
  add_executable(reader_tests reader_test.cpp)
  target_include_directories(reader_tests SYSTEM PRIVATE ${STB_IMAGE_INCLUDE_DIR})
  target_link_libraries(reader_tests PRIVATE paco2bmp_e2e_support ${STB_LIBRARY} GTest::gtest_main)
  gtest_discover_tests(reader_tests TEST_PREFIX "reader." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
elseif("$ENV{CI}" STREQUAL "true")
  message(FATAL_ERROR "stb_image tests need libstb-dev (stb_image.h and libstb)")
else()
  message(NOTICE "stb_image tests skipped: install libstb-dev")
endif()
