// Oracles for the block compressor, shared by its unit tests and its fuzz
// target: a plain dynamic program for the shortest stream and a byte-at-a-time
// decoder of opcode streams, both for any table of four distances (the
// program's decoder knows only the two tables of methods 1 and 2).
#pragma once

#include <cstdint>

#include "fixture.h"

extern const int32_t method1_distances[4];  // 320, 640, 1280, 2560
extern const int32_t method2_distances[4];  // 80, 160, 320, 640

// Length of the shortest opcode stream (end code included) that writes
// `record`: best[i] from the right, trying every opcode and every length at
// every position, each match measured afresh. Slow (quadratic in the length
// of runs) but plainly right; for records of a few kilobytes.
uint32_t reference_stream_length(const Bytes &record, const int32_t distances[4]);

// Decodes an opcode stream (no head) with the format's byte rule, a back
// reference of operand index k and offset t reaching distances[k] - t back.
// False when the stream is cut short, lacks its end code, has bytes after
// it, or holds a reference that reaches below 1 or before the start.
bool decode_stream(const Bytes &stream, const int32_t distances[4], Bytes &out);
