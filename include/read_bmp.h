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

// What a file's alpha says of the colour words (colour_word.h). `none`: no
// alpha at all (a BMP without an alpha mask, a PNG without an alpha channel
// or tRNS), so no pixel is transparent. `holes`: alpha only 0 and 255, as
// editors that know no semi-transparency save it (GIMP's indexed images,
// colour keys): 0 is the hole, 255 any visible word, semi-transparent or
// not. `graded`: some alpha between 1 and 254, so the three classes of
// alpha_class tell the words apart (a TIM file is always read so).
enum class Transparency : uint8_t { none, holes, graded };

// The transparency of a file whose alpha values are these (0xAARRGGBB
// pixels, or alpha bytes).
template <typename Values, typename AlphaOf>
Transparency transparency_of_alpha(const Values &values, AlphaOf alpha_of) {
    Transparency t = Transparency::none;
    for (const auto &v : values) {
        const unsigned a = alpha_of(v);
        if (a != 0 && a != 255) return Transparency::graded;
        t = Transparency::holes;
    }
    return t;
}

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
    // What the file's alpha can tell (transparency_of_alpha): nothing, holes
    // only, or holes and semi-transparency.
    Transparency transparency = Transparency::none;
    std::vector<uint8_t> palette_alpha;  // indexed PNG and TIM files: one per palette entry
    size_t palette_alpha_given = 0;      // entries whose alpha the file gives (PNG: tRNS's length)
    // BMP files: the extracted file showed the hole (0x0000) black and
    // opaque, so an opaque black pixel over it is not a change.
    bool hole_shows_black = false;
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
