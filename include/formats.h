// The formats' fixed parts: buffer sizes, header sizes, pixel modes and the
// little-endian loads. Constants and pure functions only, no working state,
// so the decoder, the encoder, the BMP reader, paco's placement and writer
// all take them from here; include/paco2bmp.h adds the working state.
#pragma once

#include <cstdint>

// Buffer sizes: a compressed block, an unpacked record (640 x 480 x 3), a
// package directory (512 entries of 12 bytes) and 256 colour words.
constexpr int32_t packed_buf_size = 307200;
constexpr int32_t pixel_buf_size = 921600;
constexpr int32_t dir_buf_size = 6144;
constexpr int32_t clut_buf_size = 512;

// The formats' fixed parts, shared by the reader, the decoder, the
// conversion and paco's way back.
constexpr int32_t package_header_size = 28;  // "PACO", entry_count, dir_size, data_base
constexpr int32_t dir_entry_size = 12;       // block_offset, block_size, 5 unread bytes
// Back-reference distances, indexed by the top two bits of the operand:
// method 1 reaches rows of a wide image, method 2 a quarter of that.
constexpr int32_t long_row_distances[4] = {320, 640, 1280, 2560};
constexpr int32_t short_row_distances[4] = {80, 160, 320, 640};
// Pixel modes of an image record.
constexpr int32_t mode_direct15 = 2;
constexpr int32_t mode_indexed4 = 8;
constexpr int32_t mode_indexed8 = 9;
// ID and flag word (4 bytes each), then the first block's 12-byte head: bnum,
// DX, DY, W and H. Mode 2's pixels and the colour tables both start behind it.
constexpr int32_t record_head_size = 20;
constexpr int32_t pixel_block_head_size = 12;  // bnum, DX, DY, W, H of the pixel block
// A block's head: the method byte, a 24-bit stored length, a reserved byte.
constexpr int32_t block_head_size = 5;

// Little-endian fields of the input formats, read byte by byte so that any
// alignment works.
inline uint32_t load_le16(const uint8_t *p) { return p[0] | p[1] << 8; }
inline uint32_t load_le24(const uint8_t *p) { return load_le16(p) | uint32_t{p[2]} << 16; }
inline uint32_t load_le32(const uint8_t *p) { return load_le24(p) | uint32_t{p[3]} << 24; }
