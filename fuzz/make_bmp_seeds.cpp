// Writes the seed corpus of the BMP reader's fuzz target: the files
// paco2bmp's own writers make, in all three depths, and hand-made files of
// every header length, depth, mask layout, row order and run-length code.
//   make_bmp_seeds <folder>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bmp_fixture.h"
#include "paco2bmp.h"

// The seeds are made without the host layer: there is no one to ask.
bool open_file_dialog(char *, size_t) { return false; }

static int seed_count = 0;
static std::string seed_dir;

static void put_seed(const std::string &name, const BmpParts &parts) {
    write_file(seed_dir + "/" + name, build_bmp(parts));
    seed_count++;
}

static void writer_seeds() {
    pixel_buf = static_cast<uint8_t *>(calloc(pixel_buf_size, 1));
    if (pixel_buf == nullptr) abort();
    const std::vector<uint16_t> table = palette15(256, 41);
    for (size_t i = 0; i < 256; i++) {
        clut_buf[2 * i] = static_cast<uint8_t>(table[i]);
        clut_buf[2 * i + 1] = static_cast<uint8_t>(table[i] >> 8);
    }
    snprintf(exe_dir, sizeof exe_dir, "%s/", seed_dir.c_str());
    const int sizes[][2] = {{1, 1}, {3, 2}, {5, 3}, {17, 4}, {4, 2}, {16, 8}};
    int32_t entry = 0;
    for (const auto &s : sizes) {
        image_width = s[0];
        image_height = s[1];
        const std::vector<uint16_t> words = picture15(s[0], s[1], 42);
        memcpy(pixel_buf, words.data(), 2 * words.size());  // the widening is for little-endian hosts
        write_rgb_bmp("writer24_", entry++);
        const Bytes indices = picture_indices(s[0], s[1], 256, 43);
        memcpy(pixel_buf, indices.data(), indices.size());
        write_indexed_bmp("writer8_", entry++, 256);
        seed_count += 2;
        // Records of 4-bit pixels are a multiple of 4 pixels wide.
        if (s[0] % 4 != 0) continue;
        write_indexed_bmp("writer4_", entry++, 16);  // the rows are half as long; any bytes do
        seed_count++;
    }
    free(pixel_buf);
    pixel_buf = nullptr;
}

static std::vector<uint32_t> values(size_t n, uint32_t modulo, uint32_t seed) {
    std::vector<uint32_t> v;
    for (size_t i = 0; i < n; i++) v.push_back(static_cast<uint32_t>((i * 2654435761u + seed) % modulo));
    return v;
}

static BmpParts parts(uint32_t header_size, int width, int height, int bits, uint32_t compression = 0) {
    BmpParts p;
    p.header_size = header_size;
    p.width = width;
    p.height = height;
    p.bits = static_cast<uint16_t>(bits);
    p.compression = compression;
    return p;
}

static void header_seeds() {
    for (const uint32_t h : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
        for (const int bits : {1, 4, 8, 24}) {
            BmpParts p = parts(h, 5, 3, bits);
            if (bits <= 8) {
                const uint32_t colours = bits == 8 ? 20 : 1u << bits;
                p.palette = values(colours, 0x1000000, h);
                p.colours_used = colours;
            }
            p.pixels = bmp_rows(5, bits, values(15, bits <= 8 ? (bits == 8 ? 20 : 1u << bits) : 0x1000000, 7));
            put_seed("header" + std::to_string(h) + "_" + std::to_string(bits), p);
        }
    }
}

static void mask_seeds() {
    struct MaskSeed {
        const char *name;
        uint32_t header_size, bits, compression;
        std::vector<uint32_t> masks;
    };
    const MaskSeed seeds[] = {
        {"16_555", 40, 16, 0, {}},
        {"32_plain", 40, 32, 0, {}},
        {"565_behind_40", 40, 16, 3, {0xF800, 0x07E0, 0x001F}},
        {"565_in_52", 52, 16, 3, {0xF800, 0x07E0, 0x001F}},
        {"4444_in_56", 56, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}},
        {"1555_alpha_fields_40", 40, 16, 6, {0x7C00, 0x03E0, 0x001F, 0x8000}},
        {"bgra_in_124", 124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {"10_10_10_2_in_108", 108, 32, 3, {0x3FF00000, 0x000FFC00, 0x3FF, 0xC0000000}},
    };
    for (const MaskSeed &s : seeds) {
        BmpParts p = parts(s.header_size, 3, 2, static_cast<int>(s.bits), s.compression);
        p.masks = s.masks;
        p.pixels = bmp_rows(3, static_cast<int>(s.bits), values(6, s.bits == 16 ? 0x10000 : 0xFFFFFFFF, 3));
        put_seed(s.name, p);
    }
    BmpParts down = parts(40, 3, -2, 24);
    down.pixels = bmp_rows(3, 24, values(6, 0x1000000, 5), true);
    put_seed("top_down_24", down);
}

static void run_seeds() {
    // Runs, absolute stretches odd and even, delta, end of line and of
    // bitmap, a run into the row padding.
    BmpParts r8 = parts(40, 5, 3, 8, 1);
    r8.palette = values(8, 0x1000000, 9);
    r8.colours_used = 8;
    r8.pixels = {3, 1, 2, 7, 0, 0, 0, 3, 4, 5, 6, 0, 0, 2, 1, 0, 6, 2, 0, 0, 0, 4, 1, 2, 3, 4, 0, 1};
    put_seed("rle8", r8);
    r8.height = -3;
    put_seed("rle8_top_down", r8);
    r8.header_size = 124;
    r8.height = 3;
    put_seed("rle8_header124", r8);
    BmpParts r4 = parts(40, 7, 2, 4, 2);
    r4.palette = values(16, 0x1000000, 11);
    r4.colours_used = 16;
    r4.pixels = {5, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 5, 0x67, 0x89, 0xA0, 0, 0, 2, 2, 0, 9, 0xEF, 0, 1};
    put_seed("rle4", r4);
}

// Files the reader refuses, a step away from ones it reads.
static void refusal_seeds() {
    BmpParts p = parts(40, 2, 2, 0, 4);
    p.pixels = {0xFF, 0xD8, 0xFF, 0xE0};
    put_seed("jpeg_inside", p);
    p.compression = 5;
    p.pixels = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put_seed("png_inside", p);
    BmpParts os2 = parts(64, 8, 1, 1, 3);
    os2.palette = {0, 0xFFFFFF};
    os2.pixels = {0, 0, 0, 0};
    put_seed("os2_huffman", os2);
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_bmp_seeds <folder>\n");
        return 2;
    }
    seed_dir = argv[1];
    writer_seeds();
    header_seeds();
    mask_seeds();
    run_seeds();
    refusal_seeds();
    printf("%d seeds\n", seed_count);
    return 0;
}
