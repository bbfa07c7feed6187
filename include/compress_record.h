// The block compressor: the way back from an image record to a compressed
// block that unpack_block turns into exactly that record. Methods 1 and 2 are
// encoded with an optimal parse, so no opcode stream that gives the same
// record is shorter; method 0 stores the record as it is.
//
// Both functions are pure: they read only their arguments, keep no state
// between calls and share nothing, so any number of threads may call them at
// once; the same input gives the same bytes every time. They allocate only
// the vectors they work in and return (std::bad_alloc is the one exception
// they can throw).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats.h"

// The largest record a block can give back: what unpack_block's destination
// holds.
constexpr size_t max_record_len = pixel_buf_size;

// The opcode stream of methods 1 and 2 for `record` (len bytes), end code
// included, without the five-byte head: the shortest that any opcode sequence
// decoding to `record` can be, where a back reference whose operand has index
// k and offset t reaches distances[k] - t bytes back. Reaches below 1 are never
// used, so any table of four distances works (the tests use short ones). An
// empty record gives the end code alone. len is below 2^31.
std::vector<uint8_t> compress_stream(const uint8_t *record, size_t len, const int32_t distances[4]);

// A whole block for `record`. head[0..4] are the method byte (bit 7 as given),
// the stored length and the reserved byte, kept as they are. Method 0 puts the
// record behind the head; methods 1 and 2 put compress_stream's output there,
// with the method's distances (320, 640, 1280, 2560 and a quarter of those).
// Gives an empty vector when no block of that head can give the record back:
// a method above 2, a record longer than max_record_len, or a method 0 head
// whose stored length is not len (or is 0, which unpack_block turns down).
std::vector<uint8_t> compress_record(const uint8_t head[block_head_size], const uint8_t *record, size_t len);
