// paco's PNG writer: the image a BMP writer is handed, as a PNG file made by
// libspng. An indexed image becomes a palette PNG of 4 or 8 bits whose
// palette is the BMP file's, in the same order and with the same colours
// behind the entry's table, plus a tRNS chunk; a direct-colour image
// becomes 8-bit RGBA. Colours and alpha as colour_word.h shows a word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the BMP writers take (paco2bmp.h: image_width, image_height, the
// rows at the start of pixel_buf, clut_buf).
struct ShownImage {
    int32_t width = 0, height = 0;
    int32_t colours = 0;              // 0 for direct colour, else 16 or 256
    const uint8_t *rows = nullptr;    // top row first, no gaps: colour words, bytes of indices,
                                      // or pairs of 4-bit indices with the left one high
    const uint8_t *palette = nullptr; // `colours` colour words, indexed images only
};

// Encodes `image` into `png`. False with a short phrase in `error` when it
// cannot be written as PNG (a width or height of 0) or libspng fails.
bool encode_png(const ShownImage &image, std::vector<uint8_t> &png, std::string &error);
