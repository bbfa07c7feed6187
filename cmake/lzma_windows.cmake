# liblzma for the 32-bit Windows programs: Debian has no Windows build of
# it, so its C files are compiled here from Debian's xz-utils source
# package of the same release (scripts/install-deps unpacks it into
# build/third_party/xz-utils, outside the tracked tree), as a static
# library with the features xz-utils' own build turns on, threads left out
# (paco runs one stream at a time).
set(PACO_XZ_SOURCE "${PROJECT_SOURCE_DIR}/build/third_party/xz-utils" CACHE PATH
    "Folder of xz-utils' source (Debian's source package)")
if(NOT EXISTS "${PACO_XZ_SOURCE}/src/liblzma/api/lzma.h")
  message(FATAL_ERROR "${PACO_XZ_SOURCE}/src/liblzma/api/lzma.h not found: run scripts/install-deps as root "
                      "(it unpacks Debian's xz-utils source there), or set PACO_XZ_SOURCE")
endif()
enable_language(C)
set(lzma_root "${PACO_XZ_SOURCE}/src/liblzma")
file(GLOB lzma_sources
  "${PACO_XZ_SOURCE}/src/common/tuklib_cpucores.c" "${PACO_XZ_SOURCE}/src/common/tuklib_physmem.c"
  "${lzma_root}/check/*.c" "${lzma_root}/common/*.c" "${lzma_root}/delta/*.c" "${lzma_root}/lz/*.c"
  "${lzma_root}/lzma/*.c" "${lzma_root}/rangecoder/*.c" "${lzma_root}/simple/*.c")
# The threaded coders, and the small CRCs that stand in for the tables.
list(FILTER lzma_sources EXCLUDE REGEX "(_mt|outqueue|crc32_small|crc64_small)\\.c$")
add_library(lzma_static STATIC ${lzma_sources})
target_compile_definitions(lzma_static PUBLIC LZMA_API_STATIC PRIVATE
  HAVE_CHECK_CRC32 HAVE_CHECK_CRC64 HAVE_CHECK_SHA256 HAVE_DECODERS HAVE_ENCODERS
  HAVE_DECODER_LZMA1 HAVE_DECODER_LZMA2 HAVE_ENCODER_LZMA1 HAVE_ENCODER_LZMA2
  HAVE_DECODER_DELTA HAVE_ENCODER_DELTA HAVE_DECODER_X86 HAVE_ENCODER_X86 HAVE_DECODER_ARM HAVE_ENCODER_ARM
  HAVE_DECODER_ARMTHUMB HAVE_ENCODER_ARMTHUMB HAVE_DECODER_ARM64 HAVE_ENCODER_ARM64 HAVE_DECODER_IA64
  HAVE_ENCODER_IA64 HAVE_DECODER_POWERPC HAVE_ENCODER_POWERPC HAVE_DECODER_SPARC HAVE_ENCODER_SPARC
  HAVE_MF_BT2 HAVE_MF_BT3 HAVE_MF_BT4 HAVE_MF_HC3 HAVE_MF_HC4 HAVE_LZIP_DECODER
  HAVE_STDBOOL_H HAVE__BOOL HAVE_STDINT_H HAVE_INTTYPES_H TUKLIB_SYMBOL_PREFIX=lzma_ NDEBUG)
# Not our code: its warnings are not ours to fix.
target_compile_options(lzma_static PRIVATE -w)
target_include_directories(lzma_static SYSTEM PUBLIC "${lzma_root}/api")
target_include_directories(lzma_static PRIVATE "${lzma_root}/common" "${lzma_root}/check" "${lzma_root}/lz"
  "${lzma_root}/rangecoder" "${lzma_root}/lzma" "${lzma_root}/delta" "${lzma_root}/simple" "${PACO_XZ_SOURCE}/src/common")
add_library(lzma_library INTERFACE)
target_link_libraries(lzma_library INTERFACE lzma_static)
