/*
 * Puts together BMP files in memory: headers, masks, palette and pixel bytes. Sizes are worked out
 * from the parts unless these name a value, which is then written as given, so a header can
 * disagree with its contents. bmp_rows packs pixel values into padded rows that can serve as those
 * pixel bytes.
 */
#include "bmp_fixture.h"

#include <stdexcept>

static void put_info_header(Bytes &b, const BmpParts &p, uint32_t image_size) {
    put32(b, p.header_size);
    if (p.header_size == 12) {
        put16(b, static_cast<uint32_t>(p.width));
        put16(b, static_cast<uint32_t>(p.height));
        put16(b, 1);
        put16(b, p.bits);
        return;
    }
    put32(b, static_cast<uint32_t>(p.width));
    put32(b, static_cast<uint32_t>(p.height));
    put16(b, 1);
    put16(b, p.bits);
    if (p.header_size < 40) {
        b.resize(14 + p.header_size, 0);
        return;
    }
    put32(b, p.compression);
    put32(b, image_size);
    put32(b, 2835);  // 72 dpi, both ways
    put32(b, 2835);
    put32(b, p.colours_used);
    put32(b, 0);  // colours important: all
    // A 52-byte header has room for three masks at 40, 44 and 48, a 56-byte one for four; with 40
    // bytes they follow the header.
    const bool masks_inside = p.header_size >= 52 && p.header_size != 64;
    if (masks_inside)
        for (size_t i = 0; i < p.masks.size() && 40 + 4 * i < p.header_size; i++) put32(b, p.masks[i]);
    b.resize(14 + p.header_size, 0);
    if (!masks_inside)
        for (const uint32_t m : p.masks) put32(b, m);
}

Bytes build_bmp(const BmpParts &p) {
    Bytes b = {static_cast<uint8_t>(p.magic[0]), static_cast<uint8_t>(p.magic[1])};
    put32(b, 0);  // file size, filled in below
    put32(b, 0);  // reserved
    put32(b, 0);  // pixel offset, filled in below
    const auto image_size = static_cast<uint32_t>(p.image_size < 0 ? p.pixels.size() : p.image_size);
    put_info_header(b, p, image_size);
    for (const uint32_t c : p.palette) {
        put24(b, c);  // blue, green, red
        if (p.header_size != 12) b.push_back(0);
    }
    // An offset beyond the palette leaves a gap of zeros; a smaller one cuts off what is already
    // written.
    if (p.pixel_offset >= 0) b.resize(static_cast<size_t>(p.pixel_offset), 0);
    const size_t offset = b.size();
    b.insert(b.end(), p.pixels.begin(), p.pixels.end());
    const auto file_size = static_cast<uint32_t>(p.file_size < 0 ? b.size() : p.file_size);
    for (int i = 0; i < 4; i++) {
        b[2 + i] = static_cast<uint8_t>(file_size >> 8 * i);
        b[10 + i] = static_cast<uint8_t>(offset >> 8 * i);
    }
    return b;
}

Bytes bmp_rows(int width, int bits, const std::vector<uint32_t> &values, bool top_down) {
    if (width <= 0 || values.size() % static_cast<size_t>(width) != 0)
        throw std::invalid_argument("bmp_rows: values do not fill whole rows");
    const size_t height = values.size() / static_cast<size_t>(width);
    // Rounds up to 4 bytes: 3 pixels of 24 bits are 72 bits, and (72 + 31) / 32 * 4 = 12.
    const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    Bytes out(stride * height, 0);
    for (size_t y = 0; y < height; y++) {
        uint8_t *row = out.data() + (top_down ? y : height - 1 - y) * stride;
        for (size_t x = 0; x < static_cast<size_t>(width); x++) {
            const uint32_t v = values[y * width + x];
            if (bits < 8) {
                const size_t bit = x * bits;
                // The first pixel takes the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1
                // by 0. A value wider than `bits` would spill into its neighbour.
                row[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
            } else {
                for (int k = 0; k < bits / 8; k++) row[x * (bits / 8) + k] = static_cast<uint8_t>(v >> 8 * k);
            }
        }
    }
    return out;
}
