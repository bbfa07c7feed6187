// A byte-at-a-time block decoder written straight from the format's rule,
// kept as the yardstick for unpack_block: plain arrays, one byte per step,
// the same bounds as the program (loaded block, destination size, no
// reference before the start of the output).
#pragma once

#include <cstdint>

int32_t baseline_unpack(const uint8_t *block, int32_t block_len, uint8_t *dest, int32_t dest_size);
int32_t baseline_unpack_vectorised(const uint8_t *block, int32_t block_len, uint8_t *dest,
                                   int32_t dest_size);
