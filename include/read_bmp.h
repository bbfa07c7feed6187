// The BMP reader of `paco`: reads the images that come back from image
// editors, palette indices included, which general image loaders throw away.
//
// Accepted: information headers of 12, 16, 40, 52, 56, 64, 108 and 124
// bytes; 1-, 4- and 8-bit indexed pixels, uncompressed or run-length coded
// (8-bit and 4-bit codes); 16- and 32-bit pixels with the default layout or
// with bit-field masks; 24-bit pixels; rows bottom-up or top-down. The
// file-size and image-size fields play no role. Nothing is read past the end
// of the data, and no image above max_bmp_pixels is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The largest image read, in pixels: 2048 x 2048, more than twice the most
// an unpacked record can hold (921,600 bytes of 4-bit indices). A
// run-length coded file of a few bytes can claim any size, so the file's
// length cannot bound it.
constexpr int64_t max_bmp_pixels = int64_t{1} << 22;

// Files above this length are refused by read_bmp_file without reading on:
// four times what the largest image takes at 32 bits a pixel.
constexpr size_t max_bmp_file_bytes = size_t{64} << 20;

struct BmpImage {
    int32_t width = 0, height = 0;  // height never negative (rows stored top-down are turned)
    int32_t bits = 0;               // 1, 4, 8, 16, 24 or 32
    bool indexed = false;           // 1, 4, 8 bits (RLE included)
    std::vector<uint32_t> palette;  // 0x00RRGGBB, 8-bit channels, as many entries as the file
                                    // has; empty for 16, 24 and 32 bits
    std::vector<uint8_t> indices;   // indexed only: width * height palette indices, top row first
    std::vector<uint32_t> pixels;   // every image: width * height 0xAARRGGBB, top row first;
                                    // channels of other widths scaled to 8 bits
                                    // (v * 255 / max, rounded); alpha 255 unless an alpha
                                    // mask is given
    bool has_alpha = false;         // the header gives an alpha mask (PNG: an alpha channel or tRNS;
                                    // TIM: always)
    // PNG and TIM files: alpha tells the colour words apart (colour_word.h),
    // so a pixel's alpha class counts as much as its colour. Set with
    // has_alpha; a BMP file's alpha only ever marks holes.
    bool alpha_classes = false;
    std::vector<uint8_t> palette_alpha;  // indexed PNG and TIM files: one per palette entry
    // How the file stores them, for messages.
    uint32_t header_size = 0;  // 12 .. 124
    uint32_t compression = 0;  // 0 none, 1 8-bit runs, 2 4-bit runs, 3 or 6 bit fields
    bool top_down = false;     // rows stored top row first (negative height)
};

// Reads a whole BMP file held in memory. Returns false with `error` set (a
// short lower-case phrase saying what is wrong) when the pixels cannot be
// read; `image` is then left in an unspecified state.
bool read_bmp(const uint8_t *data, size_t size, BmpImage &image, std::string &error);

// The whole file at `path`, read in pieces so that its length is never
// taken on trust, refused past max_bmp_file_bytes; the error is a short
// phrase without the path. The image readers of every kind load with it.
bool load_image_file(const std::string &path, std::vector<uint8_t> &bytes, std::string &error);

// Reads the file at `path`; the error begins with the path.
bool read_bmp_file(const std::string &path, BmpImage &image, std::string &error);
