// BMP files as image editors save them, for the import tests: 4-, 8-, 24-
// and 32-bit pixels, rows bottom-up or top-down, a 40-, 108- or 124-byte
// information header, a palette of any length and, for 32-bit pixels, an
// alpha mask. Written field by field here, independently of paco's reader.
#pragma once

#include <cstdint>
#include <vector>

#include "e2e_model.h"

struct EditorBmp {
    int width = 0, height = 0;
    int bits = 24;                  // 4, 8, 24 or 32
    std::vector<uint32_t> palette;  // 0x00RRGGBB, indexed only; biClrUsed is its length
    Bytes indices;                  // indexed: one per pixel, top row first
    std::vector<uint32_t> pixels;   // 24 and 32 bits: 0xAARRGGBB, top row first
    bool top_down = false;
    uint32_t header_size = 40;  // 40, 108 or 124
    bool alpha_mask = false;    // 32 bits: bit fields with an alpha mask (108 or 124 bytes)
};

Bytes editor_bmp(const EditorBmp &image);

// A colour word as the extractor shows it, 0x00RRGGBB.
uint32_t shown_rgb(uint16_t colour15);
// A colour word's colour from 0x00RRGGBB, the low 3 bits of each channel
// dropped (bit 15 clear).
uint16_t colour15(uint32_t rgb);

// The image as the extractor showed it, as a 24-bit file (opaque pixels)...
EditorBmp shown_direct(const TestImage &image, const Palette &palette);
// ... and, for modes 8 and 9, as an indexed file with the palette it showed.
EditorBmp shown_indexed(const TestImage &image, const Palette &palette);
