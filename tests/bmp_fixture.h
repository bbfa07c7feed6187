// Hand-made BMP files, field by field, for the BMP reader's tests and fuzz
// seeds: any header length, bit depth, compression, masks, palette and
// pixel offset, including the inconsistent ones that readers must refuse.
#pragma once

#include <cstdint>
#include <vector>

#include "fixture.h"

struct BmpParts {
    char magic[2] = {'B', 'M'};
    uint32_t header_size = 40;      // 12, 16, 40, 52, 56, 64, 108, 124 or any other
    int32_t width = 0, height = 0;  // negative height: rows stored top-down
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t colours_used = 0;  // written only in headers of 40 bytes and more
    // Red, green, blue, alpha: in the header's mask fields (52 bytes and
    // more, but not 64), otherwise right behind the header.
    std::vector<uint32_t> masks;
    std::vector<uint32_t> palette;  // 0x00RRGGBB; 3 bytes an entry behind a 12-byte header
    Bytes pixels;                   // as stored: padded rows or run-length codes
    // bfOffBits. When negative the pixels follow the palette; otherwise the
    // file is cut or padded with zeros to this length before the pixels.
    int64_t pixel_offset = -1;
    // The size fields; when negative they are the true sizes.
    int64_t file_size = -1, image_size = -1;
};

Bytes build_bmp(const BmpParts &parts);

// Stored rows of `bits`-bit values (palette indices or pixel words), given
// top row first: bottom row first unless top_down, each row padded to a
// multiple of 4 bytes. Values of fewer than 8 bits are packed from the high
// bits of a byte down; wider ones are little-endian.
Bytes bmp_rows(int width, int bits, const std::vector<uint32_t> &values, bool top_down = false);
