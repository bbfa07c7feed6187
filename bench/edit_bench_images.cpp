// Edits every BMP file the extractor wrote, as a user would, so that every
// entry of the benchmark package changes: the first 32 pixels of the top
// row get other colours (24-bit) or the next index of their table (4- and
// 8-bit, whose palettes are left alone). Usage: edit_bench_images FILE...
#include <cstdio>
#include <vector>

#include "fixture.h"

static uint32_t le32(const Bytes &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

static bool edit(const std::string &path) {
    Bytes bmp = read_file(path);
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') return false;
    const uint32_t offset = le32(bmp, 10), width = le32(bmp, 18), height = le32(bmp, 22);
    const uint32_t bits = bmp[28];
    const size_t row = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    if (height == 0 || offset + row * height > bmp.size()) return false;
    uint8_t *top = bmp.data() + offset + row * (height - 1);  // rows are stored bottom-up
    const uint32_t n = width < 32 ? width : 32;
    for (uint32_t x = 0; x < n; x++) {
        if (bits == 24) {
            top[3 * x] = static_cast<uint8_t>(8 * x);
            top[3 * x + 1] = static_cast<uint8_t>(255 - 8 * x);
            top[3 * x + 2] = 0x80;
        } else if (bits == 8) {
            top[x] = static_cast<uint8_t>(top[x] + 1);
        } else if (bits == 4) {
            uint8_t &pair = top[x / 2];
            const int shift = x % 2 == 0 ? 4 : 0;  // the left pixel in the high nibble
            const int index = (pair >> shift & 15) + 1;
            pair = static_cast<uint8_t>((pair & ~(15 << shift)) | (index & 15) << shift);
        } else {
            return false;
        }
    }
    write_file(path, bmp);
    return true;
}

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        if (!edit(argv[i])) {
            fprintf(stderr, "edit_bench_images: %s is not a BMP file the extractor writes\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
