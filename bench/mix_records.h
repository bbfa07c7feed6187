// The records of the benchmarks' realistic mix, shared so that the decoder's
// and the compressor's figures are taken on the same bytes: images with
// structure from the fixture builder, by pixel mode.
#pragma once

#include <cstdint>

#include "fixture.h"

inline Bytes direct15_record(int w, int h, uint32_t seed) {
    return tim_direct15(static_cast<uint16_t>(w), static_cast<uint16_t>(h), picture15(w, h, seed));
}
inline Bytes flat_rows_record(int w, int h, uint32_t seed) {
    return tim_direct15(static_cast<uint16_t>(w), static_cast<uint16_t>(h), picture15_flat_rows(w, h, seed));
}
inline Bytes indexed8_record(int w, int h, uint32_t seed) {
    return tim_indexed(9, 256, 1, palette15(256, seed), static_cast<uint16_t>(w / 2),
                       static_cast<uint16_t>(h), picture_indices(w, h, 256, seed));
}
inline Bytes indexed4_record(int w, int h, uint32_t seed) {
    return tim_indexed(8, 16, 1, palette15(16, seed), static_cast<uint16_t>(w / 4),
                       static_cast<uint16_t>(h), pack_nibbles(picture_indices(w, h, 16, seed)));
}
