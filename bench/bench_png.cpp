// The PNG writer's settings measured on the PNG files `paco extract
// --format png` wrote (bench/png_extract.sh gives it those of the sample):
// each file read back into the colour words it shows and encoded again
// with every setting tried, the time of all encodings (median of the runs)
// and the bytes of all files, beside the settings paco uses.
// Usage: bench_png RUNS FILE.PNG...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "colour_word.h"
#include "read_png.h"
#include "write_png.h"

namespace {

// A file's image as the writer is handed it: colour words, or indices and
// palette words.
struct Picture {
    // colours is 0 for direct colour, else 16 or 256, and fixes the layout of rows: two bytes a
    // pixel, two pixels a byte, or one byte a pixel. The palette stays empty for direct colour.
    int32_t width = 0, height = 0, colours = 0;
    std::vector<uint8_t> rows, palette;
};

// Keeps the top five bits of each channel, red lowest: opaque red 0xFFFF0000 becomes 0x001F. Alpha
// 0 gives the word 0 whatever the colour, and partial alpha sets word_stp_bit.
uint16_t word_of(uint32_t argb) {
    const uint32_t r = (argb >> 19) & 0x1F, g = (argb >> 11) & 0x1F, b = (argb >> 3) & 0x1F;
    const auto colour = static_cast<uint16_t>(r | g << 5 | b << 10);
    const uint32_t alpha = argb >> 24;
    if (alpha == 0) return 0;
    if (alpha != 255) return static_cast<uint16_t>(colour | word_stp_bit);
    // Opaque black would otherwise come out as 0, the word of a transparent pixel.
    return colour == 0 ? word_stp_bit : colour;
}

// Low byte first: 0x7C1F is stored as 1F 7C.
void put_word(std::vector<uint8_t> &out, uint16_t w) {
    out.push_back(static_cast<uint8_t>(w));
    out.push_back(static_cast<uint8_t>(w >> 8));
}

// Needs a fresh Picture, since words are appended to its rows and palette and direct colour leaves
// colours at its initial 0.
bool load(const char *path, Picture &p) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) return false;
    std::vector<uint8_t> bytes;
    uint8_t piece[65536];
    size_t got = 0;
    while ((got = fread(piece, 1, sizeof piece, f)) > 0) bytes.insert(bytes.end(), piece, piece + got);
    fclose(f);
    BmpImage image;
    std::string error;
    if (!read_png(bytes.data(), bytes.size(), image, error)) {
        fprintf(stderr, "bench_png: %s: %s\n", path, error.c_str());
        return false;
    }
    p.width = image.width;
    p.height = image.height;
    if (!image.indexed) {
        for (const uint32_t px : image.pixels) put_word(p.rows, word_of(px));
        return true;
    }
    // Rounded up to a full palette, the loop below filling the unused entries with 0: 17 colours
    // become 256, of which 239 are padding.
    p.colours = image.palette.size() <= 16 ? 16 : 256;
    for (size_t i = 0; i < size_t(p.colours); i++)
        put_word(p.palette, i < image.palette.size() ? word_of(uint32_t{image.palette_alpha[i]} << 24 | image.palette[i]) : 0);
    if (p.colours == 256) {
        p.rows = image.indices;
        return true;
    }
    // The first index of a pair takes the high nibble: 3 and 10 become 0x3A. A lone last index is
    // paired with 0.
    for (size_t i = 0; i < image.indices.size(); i += 2) {
        const uint8_t right = i + 1 < image.indices.size() ? image.indices[i + 1] : 0;
        p.rows.push_back(static_cast<uint8_t>(image.indices[i] << 4 | right));
    }
    return true;
}

// The name is borrowed, so its characters must outlive the setting.
struct Setting {
    const char *name;
    PngCompression how;
};

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: bench_png RUNS FILE.PNG...\n");
        return 2;
    }
    // At least one run, even when atoi returns 0 for text, so that times has a median to read.
    const int runs = std::max(1, atoi(argv[1]));
    // Everything is read and decoded before the first setting is timed.
    std::vector<Picture> pictures(static_cast<size_t>(argc - 2));
    for (int i = 2; i < argc; i++)
        if (!load(argv[i], pictures[static_cast<size_t>(i - 2)])) return 1;

    // The defaults of PngCompression serve as paco's settings; the settings below start from them
    // too, so a field not assigned keeps paco's value.
    const PngCompression paco;
    std::vector<Setting> settings = {{"paco's settings", paco}};
    // libspng's own defaults, which paco used before.
    PngCompression libspng;
    libspng.filter_direct_rows = true;
    libspng.level = 6;
    libspng.fit_window = false;
    libspng.mem_level = 8;
    settings.push_back({"libspng's defaults", libspng});
    static std::vector<std::string> names;
    // The loops below add 3 * 4 * 2 = 24 names and then 3 more, 27 in all. Past 32 the vector
    // could reallocate and leave earlier names dangling.
    names.reserve(32);  // c_str() of each stays valid
    for (const int filters : {2, 1, 0})
        for (const int level : {1, 3, 6, 9})
            for (const bool fit : {false, true}) {
                PngCompression how;
                // 2 filters both kinds of row, 1 only direct colour, 0 neither.
                how.filter_palette_rows = filters == 2;
                how.filter_direct_rows = filters >= 1;
                how.level = level;
                how.fit_window = fit;
                names.push_back(std::string("filters ") +
                                (filters == 2 ? "on every row" : filters == 1 ? "on direct colour" : "none") +
                                ", level " + std::to_string(level) + (fit ? ", window fitted" : ", window 32 KiB"));
                settings.push_back({names.back().c_str(), how});
            }
    for (const int mem_level : {4, 8, 9}) {
        PngCompression how;
        how.mem_level = mem_level;
        names.push_back("paco's settings but memory level " + std::to_string(mem_level));
        settings.push_back({names.back().c_str(), how});
    }

    printf("%zu files, %d runs each; time of all encodings (median), bytes of all files\n", pictures.size(), runs);
    for (const Setting &s : settings) {
        std::vector<double> times;
        size_t bytes = 0;
        for (int r = 0; r < runs; r++) {
            // Reset for each run, so the printed size is that of one pass over the files.
            bytes = 0;
            const auto start = std::chrono::steady_clock::now();
            for (const Picture &p : pictures) {
                std::vector<uint8_t> png;
                std::string error;
                const ShownImage image{p.width, p.height, p.colours, p.rows.data(),
                                       p.colours > 0 ? p.palette.data() : nullptr};
                if (!encode_png(image, png, error, s.how)) {
                    fprintf(stderr, "bench_png: %s\n", error.c_str());
                    return 1;
                }
                bytes += png.size();
            }
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        // With five runs index 2 is the middle time; with four it is the slower of the middle two.
        std::sort(times.begin(), times.end());
        printf("%8.3f ms %9zu bytes  %s\n", times[times.size() / 2], bytes, s.name);
    }
    return 0;
}
