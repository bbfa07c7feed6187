# libspng, the PNG library of paco's PNG reader and writer, as the target
# `spng`. Linux: Debian's libspng-dev. Debian has no Windows build of it, so
# the 32-bit Windows programs compile its one C file, spng.c, from Debian's
# source package of the same release (scripts/install-deps unpacks it into
# build/third_party/libspng, outside the tracked tree) statically against
# Debian's libz-mingw-w64-dev. Its SIMD paths are left out there: the i686
# programs assume no SSE2.
if(WIN32)
  set(PACO_SPNG_SOURCE "${PROJECT_SOURCE_DIR}/build/third_party/libspng/spng" CACHE PATH
      "Folder with libspng's spng.c and spng.h (Debian's source package)")
  if(NOT EXISTS "${PACO_SPNG_SOURCE}/spng.c")
    message(FATAL_ERROR "${PACO_SPNG_SOURCE}/spng.c not found: run scripts/install-deps as root "
                        "(it unpacks Debian's libspng source there), or set PACO_SPNG_SOURCE")
  endif()
  find_library(PACO_ZLIB_STATIC NAMES libz.a)
  if(NOT PACO_ZLIB_STATIC)
    message(FATAL_ERROR "the static zlib for MinGW-w64 is missing: install libz-mingw-w64-dev")
  endif()
  enable_language(C)
  add_library(spng STATIC "${PACO_SPNG_SOURCE}/spng.c")
  target_compile_definitions(spng PUBLIC SPNG_STATIC PRIVATE SPNG_DISABLE_OPT)
  # Not our code: its warnings are not ours to fix.
  target_compile_options(spng PRIVATE -w)
  target_include_directories(spng SYSTEM PUBLIC "${PACO_SPNG_SOURCE}")
  target_link_libraries(spng PUBLIC "${PACO_ZLIB_STATIC}")
else()
  find_path(PACO_SPNG_INCLUDE spng.h)
  find_library(PACO_SPNG_LIBRARY spng)
  if(NOT PACO_SPNG_INCLUDE OR NOT PACO_SPNG_LIBRARY)
    message(FATAL_ERROR "libspng not found: install libspng-dev")
  endif()
  # zlib comes with libspng-dev; the PNG reader calls its crc32 too.
  find_package(ZLIB REQUIRED)
  add_library(spng INTERFACE)
  target_include_directories(spng SYSTEM INTERFACE "${PACO_SPNG_INCLUDE}")
  target_link_libraries(spng INTERFACE "${PACO_SPNG_LIBRARY}" ZLIB::ZLIB)
endif()
