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

// How the rows are compressed: PNG's row filters tried on each row (the one
// that suits it best taken) or none, zlib's deflate level (0 to 9), and a
// deflate window no larger than the rows need (at least 512 bytes: less
// memory to set up for a small image, the same matches). The defaults are
// what bench/bench_png.cpp measured fastest on the sample's images, their
// files 3.5% larger than with libspng's own defaults (filters on direct
// colour, level 6, a window of 32 KiB), which took 2.9 times as long
// (docs/speed.md).
struct PngCompression {
    bool filter_palette_rows = false;
    bool filter_direct_rows = false;
    int level = 1;
    bool fit_window = true;
    int mem_level = 6;  // zlib's memLevel (1 to 9), the size of its match finder's tables
};

// Why an image of this size has no PNG file (a width or height of 0), or
// empty.
std::string png_form_refusal(int32_t width, int32_t height);

// Encodes `image` into `png`. False with a short phrase in `error` when it
// cannot be written as PNG (a width or height of 0) or libspng fails.
bool encode_png(const ShownImage &image, std::vector<uint8_t> &png, std::string &error,
                const PngCompression &how = PngCompression());
