/*
 * Turns an EditorBmp into the bytes of a BMP file, and builds such descriptions from a test image
 * and its palette. editor_bmp checks the header choices, has pixel_rows lay out the padded pixel
 * data, then appends file header, information header, palette and rows in file order. The rows are
 * made first because two header fields need their length.
 */
#include "editor_bmp.h"

#include <stdexcept>

namespace {

constexpr uint32_t bi_rgb = 0, bi_bitfields = 3;

// The padding depends only on the row's own length: 5 bytes get three zeros, 8 get none.
void put_row_padding(Bytes &b, size_t row_bytes) {
    for (size_t i = row_bytes; i % 4 != 0; i++) b.push_back(0);
}

Bytes pixel_rows(const EditorBmp &im) {
    Bytes rows;
    for (int r = 0; r < im.height; r++) {
        // r counts rows in file order and y in image order, so a bottom-up file starts with the
        // last image row; the sign of the height field must agree.
        const int y = im.top_down ? r : im.height - 1 - r;
        const size_t first = static_cast<size_t>(y) * static_cast<size_t>(im.width);
        size_t row_bytes = 0;
        for (int x = 0; x < im.width; x++) {
            const size_t at = first + static_cast<size_t>(x);
            if (im.bits == 4) {
                if (x % 2 == 1) continue;
                // With an odd width the last byte's low half is 0. Indices must stay below 16,
                // since a larger right one would spill into the left pixel's half.
                const uint8_t right = x + 1 < im.width ? im.indices[at + 1] : 0;
                rows.push_back(static_cast<uint8_t>(im.indices[at] << 4 | right));
                row_bytes++;
            } else if (im.bits == 8) {
                rows.push_back(im.indices[at]);
                row_bytes++;
            } else {
                const uint32_t p = im.pixels[at];
                rows.insert(rows.end(), {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8),
                                         static_cast<uint8_t>(p >> 16)});
                if (im.bits == 32) rows.push_back(static_cast<uint8_t>(p >> 24));
                row_bytes += static_cast<size_t>(im.bits / 8);
            }
        }
        put_row_padding(rows, row_bytes);
    }
    return rows;
}

}  // namespace

Bytes editor_bmp(const EditorBmp &im) {
    if (im.header_size != 40 && im.header_size != 108 && im.header_size != 124)
        throw std::invalid_argument("header of 40, 108 or 124 bytes");
    // Only the longer headers have room for the mask fields written below.
    if (im.alpha_mask && (im.bits != 32 || im.header_size == 40))
        throw std::invalid_argument("an alpha mask needs 32 bits and a header of 108 or 124 bytes");
    const bool indexed = im.bits <= 8;
    const Bytes rows = pixel_rows(im);
    // A 40-byte header with 16 colours puts the pixels at 14 + 40 + 64 = 118.
    const uint32_t offset = 14 + im.header_size + (indexed ? 4 * static_cast<uint32_t>(im.palette.size()) : 0);
    Bytes b = {'B', 'M'};
    put32(b, offset + static_cast<uint32_t>(rows.size()));
    put32(b, 0);
    put32(b, offset);
    put32(b, im.header_size);
    put32(b, static_cast<uint32_t>(im.width));
    put32(b, static_cast<uint32_t>(im.top_down ? -im.height : im.height));
    put16(b, 1);
    put16(b, static_cast<uint32_t>(im.bits));
    put32(b, im.alpha_mask ? bi_bitfields : bi_rgb);
    put32(b, static_cast<uint32_t>(rows.size()));
    put32(b, 2835);  // 72 dpi, as editors write it
    put32(b, 2835);
    put32(b, indexed ? static_cast<uint32_t>(im.palette.size()) : 0);
    put32(b, 0);
    // Four masks, the colour space and 48 zeros make the 68 bytes beyond the first 40; the next
    // block adds the 16 that bring 108 to 124.
    if (im.header_size >= 108) {
        const bool masks = im.alpha_mask;
        put32(b, masks ? 0x00FF0000 : 0);
        put32(b, masks ? 0x0000FF00 : 0);
        put32(b, masks ? 0x000000FF : 0);
        put32(b, masks ? 0xFF000000 : 0);
        put32(b, 0x73524742);        // colour space "sRGB"
        b.insert(b.end(), 48, 0);    // end points and gamma
    }
    if (im.header_size == 124) {
        put32(b, 4);  // rendering intent: pictures
        put32(b, 0);  // no profile
        put32(b, 0);
        put32(b, 0);
    }
    if (indexed)
        for (uint32_t c : im.palette) b.insert(b.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                                                         static_cast<uint8_t>(c >> 16), 0});
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

uint32_t shown_rgb(uint16_t c) {
    const Rgb rgb = widen(c);
    return uint32_t{rgb.red} << 16 | uint32_t{rgb.green} << 8 | rgb.blue;
}

// Red lands in bits 0 to 4, green in 5 to 9, blue in 10 to 14: 0x00FF8040 gives 31, 16 and 8,
// hence 0x221F.
uint16_t colour15(uint32_t rgb) {
    return static_cast<uint16_t>((rgb >> 19 & 0x1F) | (rgb >> 11 & 0x1F) << 5 | (rgb >> 3 & 0x1F) << 10);
}

EditorBmp shown_direct(const TestImage &image, const Palette &palette) {
    EditorBmp bmp;
    bmp.width = image.width;
    bmp.height = image.height;
    bmp.bits = 24;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            const Rgb c = pixel_colour(image, palette, x, y);
            bmp.pixels.push_back(0xFF000000u | uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue);
        }
    return bmp;
}

EditorBmp shown_indexed(const TestImage &image, const Palette &palette) {
    EditorBmp bmp;
    bmp.width = image.width;
    bmp.height = image.height;
    // Any mode but 8 is taken as 8-bit with 256 colours, and as many palette words are read.
    bmp.bits = image.mode == 8 ? 4 : 8;
    const size_t colours = image.mode == 8 ? 16 : 256;
    for (size_t i = 0; i < colours; i++) bmp.palette.push_back(shown_rgb(palette.words[i]));
    bmp.indices = image.indices;
    return bmp;
}
