// Fixture builder: image records in the TIM layout, compressed blocks of
// every method and opcode, and packages. Tests, fuzz seeds, benchmarks and
// the shipped sample are all made with it. The header and directory bytes
// the program does not read, and the high bytes of the record fields it
// reads narrower than they are stored, hold a value other than zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

void put16(Bytes &b, uint32_t v);
void put24(Bytes &b, uint32_t v);
void put32(Bytes &b, uint32_t v);

// --- image records ---------------------------------------------------------
// Mode 2: 15-bit direct colour, pixels top row first.
Bytes tim_direct15(uint16_t width, uint16_t height, const std::vector<uint16_t> &pixels);
// Modes 8 and 9. `clut` holds colours_per_table * tables words; `rows` the
// pixel bytes as stored in the record (row_units 16-bit units per row, so
// 2 * row_units bytes a row). `clut_gap` bytes are added to the colour-table
// block's stored length and inserted before the pixel block.
Bytes tim_indexed(uint8_t mode, uint16_t colours_per_table, uint8_t tables,
                  const std::vector<uint16_t> &clut, uint16_t row_units, uint16_t height,
                  const Bytes &rows, uint32_t clut_gap = 0);

// --- compressed blocks -----------------------------------------------------
// The five-byte head: method byte, 24-bit stored length, reserved byte.
Bytes block_head(uint8_t method_byte, uint32_t stored_len = 0, uint8_t reserved = 0);
Bytes stored_block(const Bytes &record, uint8_t method_byte = 0x00);

// Opcodes of methods 1 and 2, appended to a stream.
void op_literal(Bytes &s, const Bytes &bytes);                         // 1..63 bytes
void op_byte_run(Bytes &s, int n, uint8_t value);                      // n 3..65
void op_long_byte_run(Bytes &s, uint16_t n, uint8_t value);            // 0x7F
void op_pair_run(Bytes &s, int n, uint8_t first, uint8_t second);      // n 2..64
void op_long_pair_run(Bytes &s, uint16_t n, uint8_t first, uint8_t second);  // 0xBF
void op_back_ref(Bytes &s, int n, int index, int offset);              // n 3..66
void op_end(Bytes &s);

// Greedy encoder for method 1 or 2 (method_byte may carry bit 7): uses every
// opcode the data allows, the long runs above 65 bytes or 64 pairs.
Bytes encode_block(uint8_t method_byte, const Bytes &record);

// Byte-at-a-time decoder written straight from the format's rule, with the
// same bounds as the program (loaded block, 921,600-byte output, no reference
// before the start): the oracle for the real decoder. Returns the result
// unpack_block must give; `out` receives the bytes produced.
int32_t reference_unpack(const Bytes &block, Bytes &out);

// --- packages ----------------------------------------------------------------
Bytes package_header(uint16_t entry_count, uint32_t dir_size, uint32_t data_base);
void put_dir_entry(Bytes &b, uint32_t block_offset, uint32_t block_size);
// A well-formed package: header, directory, then the blocks in order.
Bytes build_package(const std::vector<Bytes> &blocks);

// --- images with some structure, for samples and benchmarks -------------------
// Deterministic pictures with flat areas, gradients, stripes and noise.
std::vector<uint16_t> picture15(int width, int height, uint32_t seed);
Bytes picture_indices(int width, int height, int colours, uint32_t seed);
// Direct colour as a title screen or a painted background has it: each
// seventh row new, made of flat spans and short gradients (4 to 90 pixels)
// over eight base colours; the six rows after it repeat it.
std::vector<uint16_t> picture15_flat_rows(int width, int height, uint32_t seed);
std::vector<uint16_t> palette15(int colours, uint32_t seed);
// Packs 4-bit indices two a byte, the left pixel in the low nibble.
Bytes pack_nibbles(const Bytes &indices);

// --- files -------------------------------------------------------------------
void write_file(const std::string &path, const Bytes &bytes);
Bytes read_file(const std::string &path);
