# liblzma, for xdelta's lzma secondary compression in VCDIFF patches, as
# the target `lzma_library`. Linux: Debian's liblzma-dev.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/lzma_windows.cmake)
else()
  find_path(PACO_LZMA_INCLUDE lzma.h)
  find_library(PACO_LZMA_LIBRARY lzma)
  if(NOT PACO_LZMA_INCLUDE OR NOT PACO_LZMA_LIBRARY)
    message(FATAL_ERROR "liblzma not found: install liblzma-dev")
  endif()
  add_library(lzma_library INTERFACE)
  target_include_directories(lzma_library SYSTEM INTERFACE "${PACO_LZMA_INCLUDE}")
  target_link_libraries(lzma_library INTERFACE "${PACO_LZMA_LIBRARY}")
endif()
