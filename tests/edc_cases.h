// The EDC's cases, shared by the native tests and the 32-bit Windows probe:
// every length to 600 at four alignments and the sectors' lengths, from 0
// and from all ones, over bytes from a fixed seed, each way judged by the
// bit-by-bit EDC. The tables go sixteen, eight, four and one bytes a step;
// the carry-less way folds 64 and 16 bytes a step over powers of x (one
// wrong constant and most lengths from 64 on differ) and hands the rest to
// the tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sector_check.h"
#include "sector_codes.h"

using EdcFunction = uint32_t (*)(const uint8_t *bytes, size_t length, uint32_t crc);

// The first case where `way` and the bit-by-bit EDC differ, in words; empty
// when they agree in all.
inline std::string edc_disagreement(EdcFunction way) {
    std::mt19937 random(2352);
    std::vector<uint8_t> bytes(form2_edc_offset + 8);
    for (uint8_t &b : bytes)
        b = static_cast<uint8_t>(random());
    std::vector<size_t> lengths(601);
    for (size_t n = 0; n < lengths.size(); n++)
        lengths[n] = n;
    lengths.insert(lengths.end(), {mode1_edc_offset, form1_edc_offset - subheader_offset,
                                   form2_edc_offset - subheader_offset});
    for (const uint32_t start : {0u, 0xFFFFFFFFu})
        for (size_t offset = 0; offset < 4; offset++)
            for (const size_t n : lengths)
                if (way(bytes.data() + offset, n, start) != edc_bitwise(bytes.data() + offset, n, start))
                    return "offset " + std::to_string(offset) + ", length " + std::to_string(n) + ", from " +
                           std::to_string(start);
    return "";
}
