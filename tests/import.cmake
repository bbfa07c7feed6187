# paco import: its parts on their own (image back to record, folder names,
# placement, the package writer), and end-to-end runs of paco and paco2bmp
# on fixture packages with images edited as editors save them.
add_executable(import_unit_tests
  rebuild_record_test.cpp
  rebuild_alpha_test.cpp
  image_names_test.cpp
  placement_test.cpp
  write_package_test.cpp)
target_link_libraries(import_unit_tests PRIVATE paco_reinsert paco_repack paco2bmp_fixture GTest::gtest
  GTest::gtest_main)
gtest_discover_tests(import_unit_tests TEST_PREFIX "import." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)

add_library(paco_import_test_support STATIC editor_bmp.cpp import_support.cpp)
target_link_libraries(paco_import_test_support PUBLIC paco2bmp_e2e_support)

add_executable(import_tests import_test.cpp)
target_link_libraries(import_tests PRIVATE paco_import_test_support GTest::gtest_main)
target_compile_definitions(import_tests PRIVATE PACO_PROGRAM="$<TARGET_FILE:paco>")
add_dependencies(import_tests paco)
gtest_discover_tests(import_tests TEST_PREFIX "import." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# PNG and TIM files out of paco extract and back through paco import, judged
# by Pillow and ImageMagick.
add_executable(picture_formats_tests picture_formats_test.cpp)
target_link_libraries(picture_formats_tests PRIVATE paco_import_test_support GTest::gtest_main)
target_compile_definitions(picture_formats_tests PRIVATE PACO_PROGRAM="$<TARGET_FILE:paco>")
add_dependencies(picture_formats_tests paco)
gtest_discover_tests(picture_formats_tests TEST_PREFIX "pictures." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
# The target file (kept permissions, checks before work, interrupts) and
# paco's messages, through the built paco.
add_executable(paco_edge_tests import_target_test.cpp paco_messages_test.cpp)
target_link_libraries(paco_edge_tests PRIVATE paco_import_test_support GTest::gtest_main)
target_compile_definitions(paco_edge_tests PRIVATE PACO_PROGRAM="$<TARGET_FILE:paco>")
add_dependencies(paco_edge_tests paco)
gtest_discover_tests(paco_edge_tests TEST_PREFIX "edges." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# paco import of a folder of packages, in place and into a new folder.
add_executable(folder_import_tests disc_support.cpp folder_import_test.cpp)
target_link_libraries(folder_import_tests PRIVATE paco2bmp_e2e_support GTest::gtest_main)
add_dependencies(folder_import_tests paco)
gtest_discover_tests(folder_import_tests TEST_PREFIX "import." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# What editors and PNG tools save (GIMP, ImageMagick, GraphicsMagick,
# pngquant, optipng, made at test time) imported back. One test process for
# all its cases: the tools, GIMP above all, start once.
add_executable(editor_tools_tests editor_tools_test.cpp)
target_link_libraries(editor_tools_tests PRIVATE paco_import_test_support GTest::gtest_main)
target_compile_definitions(editor_tools_tests PRIVATE PACO_PROGRAM="$<TARGET_FILE:paco>")
add_dependencies(editor_tools_tests paco)
add_test(NAME editors.EditorFiles COMMAND editor_tools_tests)
set_tests_properties(editors.EditorFiles PROPERTIES TIMEOUT 300)
