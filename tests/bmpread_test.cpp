// The BMP reader on hand-made files: every header length, bit depth, mask
// layout, row order and run-length code it accepts, and every refusal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "bmp_fixture.h"
#include "read_bmp.h"

namespace {

using Words = std::vector<uint32_t>;

// What a read must give. For indexed images the pixels are the palette's
// colours, opaque, at the indices.
struct Expect {
    // Sizes are those of the picture, so height is positive even when the file stores a negative
    // one; bits is the depth as stored in the file.
    int32_t width = 0, height = 0, bits = 0;
    // Compared entry for entry as 0x00RRGGBB. The top byte stays zero here, although the pixels
    // made from these colours carry 0xFF there.
    Words palette;
    // One byte per pixel whatever the stored depth, top row first and without row padding.
    Bytes indices;
    // 0xAARRGGBB, top row first, and filled for indexed images as well.
    Words pixels;
    // True where a nonzero alpha mask is in force; otherwise the pixels must come out opaque.
    bool has_alpha = false;
};

// Works out the pixels from palette and indices, so a table states an indexed picture once. Index
// 1 of four_colours gives 0xFFFF0000. The at() throws when a case lists an index outside its own
// palette, instead of expecting a made-up colour.
Expect indexed(int32_t width, int32_t height, int32_t bits, const Words &palette, const Bytes &indices) {
    Expect e{width, height, bits, palette, indices, {}, false};
    for (const uint8_t i : indices) e.pixels.push_back(0xFF000000u | palette.at(i));
    return e;
}

// Leaves palette and indices empty, which makes the test demand that a direct-colour read leaves
// them empty too.
Expect direct(int32_t width, int32_t height, int32_t bits, const Words &pixels, bool has_alpha = false) {
    return Expect{width, height, bits, {}, {}, pixels, has_alpha};
}

// Turns the 0x00RRGGBB values handed to the file builder into the pixels a read gives: 0x123456
// becomes 0xFF123456.
Words opaque(const Words &rgb) {
    Words out;
    for (const uint32_t c : rgb) out.push_back(0xFF000000u | c);
    return out;
}

// bmp_rows takes 32-bit values while Expect holds bytes; widening here lets one index list serve
// both the file and the expectation.
Words as_words(const Bytes &indices) { return Words(indices.begin(), indices.end()); }

// The pictures most cases store: 3 x 2, so that every row is padded.
const Words four_colours = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF};
// Top row 1 2 3, bottom row 0 3 2. At 8 bits the file stores 00 03 02 00 and then 01 02 03 00, so
// swapped rows or a missed pad byte change the result.
const Bytes four_indices = {1, 2, 3, 0, 3, 2};
const Words six_colours = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0x000001};

// Entry i is i times step: 0x101010 with 8 entries ends at 0x707070, and 0x110000 with 16 entries
// varies red alone, up to 0xFF0000. The largest product has to stay within 24 bits, because
// palette entries are compared with a zero top byte.
Words grey_ramp(int n, uint32_t step) {
    Words p;
    for (int i = 0; i < n; i++) p.push_back(static_cast<uint32_t>(i) * step);
    return p;
}

// The base for many cases, which change a field or two before building. Depth, palette, count and
// pixels agree with one another here, so a caller that changes one of them decides whether the
// file stays consistent.
BmpParts indexed8(uint32_t header_size = 40) {
    BmpParts p;
    p.header_size = header_size;
    p.width = 3;
    p.height = 2;
    p.bits = 8;
    p.palette = four_colours;
    p.colours_used = 4;
    p.pixels = bmp_rows(3, 8, as_words(four_indices));
    return p;
}

// Three pixels take 9 bytes and are padded to 12, so the file is 14 + 40 + 24 = 78 bytes long with
// the default header. The truncation and offset cases count on these sizes.
BmpParts rgb24(uint32_t header_size = 40) {
    BmpParts p;
    p.header_size = header_size;
    p.width = 3;
    p.height = 2;
    p.bits = 24;
    p.pixels = bmp_rows(3, 24, six_colours);
    return p;
}

// Values are whole pixel words, top row first. The header size decides where the masks land, which
// lets the same arguments test masks inside the header and behind it.
BmpParts direct_parts(uint32_t header_size, int width, int bits, uint32_t compression, const Words &masks,
                      const Words &values) {
    BmpParts p;
    p.header_size = header_size;
    p.width = width;
    // Height follows from the number of values: six values at width 3 make two rows. The width
    // must be nonzero and divide the count, or the last values would not fill a row.
    p.height = static_cast<int32_t>(values.size()) / width;
    p.bits = static_cast<uint16_t>(bits);
    p.compression = compression;
    p.masks = masks;
    p.pixels = bmp_rows(width, bits, values);
    return p;
}

// Run-length coded: `codes` is the stream as stored, rows bottom first.
BmpParts runs(int bits, int width, int height, const Words &palette, const Bytes &codes) {
    // The header length stays at its default of 40 and the height is taken as given; callers that
    // want another header or top-down rows change the parts afterwards.
    BmpParts p;
    p.width = width;
    p.height = height;
    p.bits = static_cast<uint16_t>(bits);
    // Compression 1 is run-length coding at 8 bits per pixel, 2 the one at 4 bits.
    p.compression = bits == 8 ? 1 : 2;
    p.palette = palette;
    // An empty palette gives a count of 0, which a reader takes as 2 to the power of the depth,
    // not as no colours.
    p.colours_used = static_cast<uint32_t>(palette.size());
    // Stored untouched, with no end code or padding added, so a case can stop the stream in the
    // middle of a code.
    p.pixels = codes;
    return p;
}

// One file and what reading it must give. The name becomes part of the test's name, so it may hold
// just letters, digits and underscores and must be unique among the read cases.
struct ReadCase {
    std::string name;
    Bytes file;
    Expect expect;
};

// GoogleTest prints a parameter through this operator; the name keeps whole files out of the test
// listing and failure output.
std::ostream &operator<<(std::ostream &os, const ReadCase &c) { return os << c.name; }

std::vector<ReadCase> header_cases() {
    std::vector<ReadCase> cases;
    // Headers of 12 and 16 bytes have no colour count: their 256-entry
    // palettes end where the pixels begin.
    for (const uint32_t size : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
        const std::string n = std::to_string(size);
        // The same picture goes behind each header length, so a difference between two of these
        // cases comes from the header handling alone.
        cases.push_back({"header" + n + "_8bit", build_bmp(indexed8(size)),
                         indexed(3, 2, 8, four_colours, four_indices)});
        cases.push_back(
            {"header" + n + "_24bit", build_bmp(rgb24(size)), direct(3, 2, 24, opaque(six_colours))});
    }
    return cases;
}

// Covers each uncompressed depth in use. For 5-5-5, 0xC07F splits into red 16, green 3 and blue 31
// once the top bit is dropped; scaled by 255/31 and rounded they are 0x84, 0x19 and 0xFF.
std::vector<ReadCase> depth_cases() {
    std::vector<ReadCase> cases;
    {
        BmpParts p;
        p.width = 9;  // two bytes a row, the second holding one pixel
        p.height = 2;
        p.bits = 1;
        p.palette = {0x123456, 0xABCDEF};
        // The top row packs to 0xB2 0x80 and the bottom row to 0x69 0x80, each followed by two pad
        // bytes. The ninth pixel is the high bit of the second byte.
        const Bytes idx = {1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 1};
        p.pixels = bmp_rows(9, 1, as_words(idx));
        cases.push_back({"1bit", build_bmp(p), indexed(9, 2, 1, p.palette, idx)});
    }
    {
        BmpParts p;
        p.width = 5;
        p.height = 2;
        p.bits = 4;
        p.palette = grey_ramp(16, 0x110000);
        // The top row packs to F0 78 10 and one pad byte: the high nibble is the left pixel, and
        // the fifth pixel leaves its low nibble unused.
        const Bytes idx = {15, 0, 7, 8, 1, 2, 14, 3, 13, 4};
        p.pixels = bmp_rows(5, 4, as_words(idx));
        cases.push_back({"4bit", build_bmp(p), indexed(5, 2, 4, p.palette, idx)});
    }
    {
        BmpParts p;
        p.width = 3;
        p.height = 2;
        p.bits = 8;
        // Red rises, green falls and blue steps by 7 modulo 256, so mixed-up channels or entries
        // show. Entry 200 is 0xC83778: 200, 55, and 1400 & 255 = 120.
        for (uint32_t i = 0; i < 256; i++) p.palette.push_back(i << 16 | (255 - i) << 8 | (i * 7 & 255));
        // Takes in the first and the last entry, 0 and 255, so a palette read one entry short or
        // shifted is noticed.
        const Bytes idx = {0, 255, 128, 7, 200, 1};
        p.pixels = bmp_rows(3, 8, as_words(idx));
        cases.push_back({"8bit_256_colours", build_bmp(p), indexed(3, 2, 8, p.palette, idx)});
    }
    // 5-5-5 by default; the top bit is unused.
    cases.push_back(
        {"16bit_555",
         build_bmp(direct_parts(40, 3, 16, 0, {}, {0x7C00, 0x03E0, 0x001F, 0xC07F, 0x0000, 0x7FFF})),
         direct(3, 2, 16, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF8419FF, 0xFF000000, 0xFFFFFFFF})});
    // Without an alpha mask the fourth byte means nothing.
    cases.push_back(
        {"32bit_fourth_byte_ignored",
         build_bmp(direct_parts(40, 3, 32, 0, {},
                                {0x00FF0000, 0x7F00FF00, 0xFF0000FF, 0x01123456, 0x80FFFFFF, 0x00000001})),
         direct(3, 2, 32, opaque(six_colours))});
    return cases;
}

// Compression 3 carries colour masks and 6 colour and alpha masks. Each channel is cut out by its
// mask and scaled to 0..255 with rounding, whatever its width or position.
std::vector<ReadCase> mask_cases() {
    std::vector<ReadCase> cases;
    const Words rgb565 = {0xF800, 0x07E0, 0x001F};
    // 3 and 11 in five and six bits round to 25 and 45 (0x19, 0x2D), where
    // dropping or repeating bits would give 24 and 44.
    const Words values565 = {0xF800, 0x07E0, 0x001F, 0x1963, 0x8410, 0xFFFF};
    // 0x8410 holds 16, 32 and 16: 16 * 255 / 31 rounds to 132 (0x84) and 32 * 255 / 63 to 130
    // (0x82), giving 0xFF848284.
    const Words pixels565 = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF192D19, 0xFF848284, 0xFFFFFFFF};
    // With a 40-byte header the three masks are 12 extra bytes behind it, and the pixels start
    // after those. The next two cases hold the same masks within the header.
    cases.push_back({"565_behind_40", build_bmp(direct_parts(40, 3, 16, 3, rgb565, values565)),
                     direct(3, 2, 16, pixels565)});
    cases.push_back(
        {"565_in_52", build_bmp(direct_parts(52, 3, 16, 3, rgb565, values565)), direct(3, 2, 16, pixels565)});
    cases.push_back({"565_in_124", build_bmp(direct_parts(124, 3, 16, 3, rgb565, values565)),
                     direct(3, 2, 16, pixels565)});
    // Four-bit channels scale by 17: 0x8F3C has alpha 8, red 15, green 3 and blue 12, which become
    // 0x88, 0xFF, 0x33 and 0xCC. The third pixel has alpha 0 and must keep its white.
    cases.push_back(
        {"4444_in_56",
         build_bmp(direct_parts(56, 3, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, {0x8F3C, 0xF000, 0x0FFF})),
         direct(3, 1, 16, {0x88FF33CC, 0xFF000000, 0x00FFFFFF}, true)});
    // Alpha bit fields: four masks behind a 40- or 64-byte header.
    cases.push_back(
        {"1555_alpha_bit_fields_behind_64",
         build_bmp(direct_parts(64, 3, 16, 6, {0x7C00, 0x03E0, 0x001F, 0x8000}, {0xFC00, 0x001F, 0x83E0})),
         direct(3, 1, 16, {0xFFFF0000, 0x000000FF, 0xFF00FF00}, true)});
    // The second value, 0x001F, has its alpha bit clear: it reads as 0x000000FF, transparent but
    // still blue, so colour is not multiplied by alpha.
    cases.push_back(
        {"1555_alpha_bit_fields_behind_40",
         build_bmp(direct_parts(40, 3, 16, 6, {0x7C00, 0x03E0, 0x001F, 0x8000}, {0xFC00, 0x001F, 0x83E0})),
         direct(3, 1, 16, {0xFFFF0000, 0x000000FF, 0xFF00FF00}, true)});
    // Here compression 3 yields alpha as well, because a header this long has a fourth mask field.
    cases.push_back({"bgra_in_124",
                     build_bmp(direct_parts(124, 3, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                                            {0x80112233, 0x00FFFFFF, 0xFF000000})),
                     direct(3, 1, 32, {0x80112233, 0x00FFFFFF, 0xFF000000}, true)});
    // Red sits in the low byte, so 0x80332211 must read as 0x80112233. A reader that assumed the
    // usual byte order would swap red and blue.
    cases.push_back({"rgba_in_108",
                     build_bmp(direct_parts(108, 2, 32, 3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000},
                                            {0x80332211, 0x00FFFFFF})),
                     direct(2, 1, 32, {0x80112233, 0x00FFFFFF}, true)});
    // 10-bit colour and 2-bit alpha: 512 of 1023 is 128, 1 of 1023 is 0,
    // 1 of 3 is 85.
    cases.push_back({"10_10_10_2_in_124",
                     build_bmp(direct_parts(124, 3, 32, 3, {0x3FF00000, 0x000FFC00, 0x3FF, 0xC0000000},
                                            {0x7FF80001, 0xFFFFFFFF, 0x00000000})),
                     direct(3, 1, 32, {0x55FF8000, 0xFFFFFFFF, 0x00000000}, true)});
    // A mask of zero has no bits to scale: blue reads as 0, while a missing alpha reads as opaque
    // and has_alpha stays false. So 0x80123456 gives 0xFF123400.
    cases.push_back({"zero_blue_mask_no_alpha_in_56",
                     build_bmp(direct_parts(56, 1, 32, 3, {0xFF0000, 0xFF00, 0, 0}, {0x80123456})),
                     direct(1, 1, 32, {0xFF123400})});
    // Mask fields of a header without bit-field compression mean nothing.
    cases.push_back(
        {"masks_ignored_without_bit_fields",
         build_bmp(direct_parts(124, 1, 32, 0, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {0x80112233})),
         direct(1, 1, 32, {0xFF112233})});
    return cases;
}

// Each file stores its rows top first behind a negative height. The expected pictures are written
// as for bottom-up files, with a positive height.
std::vector<ReadCase> orientation_cases() {
    std::vector<ReadCase> cases;
    BmpParts p = rgb24();
    p.height = -2;
    // The row order given to bmp_rows has to go with the sign of the height; changing one without
    // the other stores the picture upside down.
    p.pixels = bmp_rows(3, 24, six_colours, true);
    cases.push_back({"top_down_24bit", build_bmp(p), direct(3, 2, 24, opaque(six_colours))});
    p = indexed8();
    p.height = -2;
    p.pixels = bmp_rows(3, 8, as_words(four_indices), true);
    cases.push_back({"top_down_8bit", build_bmp(p), indexed(3, 2, 8, four_colours, four_indices)});
    BmpParts one;
    one.width = 2;
    one.height = -3;
    one.bits = 1;
    one.palette = {0x000000, 0xFFFFFF};
    // Rows 01, 11 and 10: first and last differ, so a flipped picture cannot pass, and with 2
    // columns and 3 rows neither can swapped sizes.
    const Bytes idx = {0, 1, 1, 1, 1, 0};
    one.pixels = bmp_rows(2, 1, as_words(idx), true);
    cases.push_back({"top_down_1bit", build_bmp(one), indexed(2, 3, 1, one.palette, idx)});
    return cases;
}

// In these streams a nonzero byte is a run length followed by its value. After a 0 comes 0 for end
// of line, 1 for end of bitmap, 2 for a delta with two bytes, or a count of 3 and more for literal
// pixels. Streams start at the bottom row, while the expected indices start at the top.
std::vector<ReadCase> run_cases() {
    const Words p8 = grey_ramp(8, 0x101010);
    const Words p16 = grey_ramp(16, 0x010101);
    std::vector<ReadCase> cases;
    // Bottom row: three 1s and one 2; top row: two 5s and two 6s. The end of line after the top
    // row moves past the picture, where an end of bitmap must still be accepted.
    cases.push_back({"rle8_runs_end_of_line_end_of_bitmap",
                     build_bmp(runs(8, 4, 2, p8, {3, 1, 1, 2, 0, 0, 2, 5, 2, 6, 0, 0, 0, 1})),
                     indexed(4, 2, 8, p8, {5, 5, 6, 6, 1, 1, 1, 2})});
    // Literal stretches are padded to an even number of bytes. If the 0 after 4 5 6 were not
    // skipped, the following 2 would be taken as a delta code instead of a run of two 7s.
    cases.push_back({"rle8_absolute_odd_count_padded",
                     build_bmp(runs(8, 5, 1, p8, {0, 3, 4, 5, 6, 0, 2, 7, 0, 1})),
                     indexed(5, 1, 8, p8, {4, 5, 6, 7, 7})});
    // Right 2, up 1: from (1, bottom row) to (3, middle row).
    cases.push_back({"rle8_delta_skips_index_0", build_bmp(runs(8, 4, 3, p8, {1, 1, 0, 2, 2, 1, 1, 3, 0, 1})),
                     indexed(4, 3, 8, p8, {0, 0, 0, 0, 0, 0, 0, 3, 1, 0, 0, 0})});
    // Pixels that no code reaches get index 0: the third pixel of the bottom row and the whole top
    // row.
    cases.push_back({"rle8_end_of_bitmap_early", build_bmp(runs(8, 3, 2, p8, {2, 4, 0, 1})),
                     indexed(3, 2, 8, p8, {0, 0, 0, 4, 4, 0})});
    // A run and an absolute stretch of 4 in rows of 3: the fourth pixel
    // falls in the row padding.
    cases.push_back({"rle8_runs_into_row_padding",
                     build_bmp(runs(8, 3, 2, p8, {4, 5, 0, 0, 0, 4, 1, 2, 3, 4, 0, 0, 0, 1})),
                     indexed(3, 2, 8, p8, {1, 2, 3, 5, 5, 5})});
    // Both rows are closed by an end of line, so the picture is complete and the missing end of
    // bitmap is tolerated. With just one row closed the file is refused, as
    // runs_end_before_last_row shows.
    cases.push_back({"rle8_rows_end_without_end_of_bitmap",
                     build_bmp(runs(8, 2, 2, p8, {2, 1, 0, 0, 2, 2, 0, 0})),
                     indexed(2, 2, 8, p8, {2, 2, 1, 1})});
    // ImageMagick codes whole padded rows: 5 pixels in rows of 8 bytes.
    cases.push_back({"rle8_runs_to_the_end_of_the_row_padding",
                     build_bmp(runs(8, 5, 1, p8, {4, 2, 1, 3, 3, 0, 0, 0, 0, 1})),
                     indexed(5, 1, 8, p8, {2, 2, 2, 2, 3})});
    // At 4 bits a row of 3 is padded to 4 bytes, that is 8 pixels. The runs of 2 and 6 fill
    // exactly that; the third pixel comes from the second run and the other five are dropped.
    cases.push_back({"rle4_runs_to_the_end_of_the_row_padding",
                     build_bmp(runs(4, 3, 1, p16, {2, 0x12, 6, 0x00, 0, 0, 0, 1})),
                     indexed(3, 1, 4, p16, {1, 2, 0})});
    // A delta to the row's very end, and an end of line after the last row.
    cases.push_back({"rle8_delta_to_the_end_of_a_row", build_bmp(runs(8, 2, 2, p8, {1, 3, 0, 2, 1, 0, 0, 0, 2, 4, 0, 0,
                                                                                    0, 0, 0, 1})),
                     indexed(2, 2, 8, p8, {4, 4, 3, 0})});
    // With a negative height the first coded row is the top one, so the 1s end up above the 2s.
    BmpParts down = runs(8, 2, 2, p8, {2, 1, 0, 0, 2, 2, 0, 1});
    down.height = -2;
    cases.push_back({"rle8_top_down", build_bmp(down), indexed(2, 2, 8, p8, {1, 1, 2, 2})});
    // A 4-bit run repeats the two nibbles of its byte, high one first, and an odd count ends on
    // the high one: 1 2 1 2 1.
    cases.push_back({"rle4_run_alternates_nibbles", build_bmp(runs(4, 5, 1, p16, {5, 0x12, 0, 1})),
                     indexed(5, 1, 4, p16, {1, 2, 1, 2, 1})});
    // Five nibbles take three bytes and a pad byte; three take two.
    cases.push_back(
        {"rle4_absolute_odd_counts",
         build_bmp(runs(4, 5, 2, p16, {0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 0, 3, 0x9A, 0xB0, 2, 0xEF, 0, 1})),
         indexed(5, 2, 4, p16, {9, 10, 11, 14, 15, 3, 4, 5, 6, 7})});
    // The delta goes from the start of the bottom row to x 1 in the top row. The run of four then
    // writes 12 and 13 inside the picture and two more pixels into the padding.
    cases.push_back({"rle4_delta_and_row_padding", build_bmp(runs(4, 3, 2, p16, {0, 2, 1, 1, 4, 0xCD, 0, 1})),
                     indexed(3, 2, 4, p16, {0, 12, 13, 0, 0, 0})});
    return cases;
}

std::vector<ReadCase> palette_and_size_cases() {
    std::vector<ReadCase> cases;
    // Besides palette lengths, this group pins down which size information a reader goes by: the
    // pixel offset counts, the stored file and image sizes do not.
    BmpParts p = indexed8();
    p.palette = {0x102030, 0xFF0000, 0x00FF00};
    p.colours_used = 3;
    p.pixels = bmp_rows(3, 8, {0, 1, 2, 2, 1, 0});
    cases.push_back({"short_palette", build_bmp(p), indexed(3, 2, 8, p.palette, {0, 1, 2, 2, 1, 0})});
    // 16 colours promised, the pixels begin two and a half entries in.
    p = indexed8();
    p.colours_used = 16;
    // 54 bytes of headers and 10 bytes of palette: two whole entries of 4 bytes, the odd 2 bytes
    // being no colour. The indices below keep to 0 and 1.
    p.pixel_offset = 14 + 40 + 10;
    p.pixels = bmp_rows(3, 8, {0, 1, 1, 0, 0, 1});
    cases.push_back({"palette_cut_at_pixel_offset", build_bmp(p),
                     indexed(3, 2, 8, {0x102030, 0xFF0000}, {0, 1, 1, 0, 0, 1})});
    p = indexed8();
    // A count of 0 stands for 256 colours at 8 bits, but the pixels begin 16 bytes after the
    // headers, which leaves four entries.
    p.colours_used = 0;
    p.pixel_offset = 14 + 40 + 16;
    cases.push_back(
        {"palette_of_2_to_the_bits_cut", build_bmp(p), indexed(3, 2, 8, four_colours, four_indices)});
    p = indexed8();
    // Ten bytes lie between palette and pixels. They must become neither colours, since the count
    // says 4, nor pixels, since the offset points behind them.
    p.pixel_offset = 14 + 40 + 16 + 10;
    cases.push_back({"gap_before_pixels", build_bmp(p), indexed(3, 2, 8, four_colours, four_indices)});
    BmpParts r = rgb24();
    // One size is far too small and the other far too large; the picture must come out unchanged,
    // so neither may limit or refuse the read.
    r.file_size = 1;
    r.image_size = 0xFFFFFFFF;
    cases.push_back({"size_fields_wrong", build_bmp(r), direct(3, 2, 24, opaque(six_colours))});
    Bytes cut = build_bmp(rgb24());
    // Removes the 3 pad bytes of the row stored last. The pixel data then has 12 + 9 = 21 bytes,
    // the least the reader accepts for this picture.
    cut.resize(cut.size() - 3);
    cases.push_back({"last_row_without_padding", cut, direct(3, 2, 24, opaque(six_colours))});
    r = rgb24();
    // A picture without columns or rows is valid: the read succeeds with no pixels and reports the
    // other dimension as stored.
    r.width = 0;
    r.height = 5;
    r.pixels.clear();
    cases.push_back({"no_columns", build_bmp(r), direct(0, 5, 24, {})});
    r.width = 7;
    r.height = 0;
    cases.push_back({"no_rows", build_bmp(r), direct(7, 0, 24, {})});
    return cases;
}

// GoogleTest calls this while it registers the tests, so the files are built before any test body
// runs. A new group of cases takes effect once it is listed here.
std::vector<ReadCase> all_read_cases() {
    std::vector<ReadCase> all;
    for (auto part : {header_cases(), depth_cases(), mask_cases(), orientation_cases(), run_cases(),
                      palette_and_size_cases()})
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The data in an allocation of exactly its size, so that AddressSanitizer
// sees any read past its end.
bool read_exact(const Bytes &file, size_t size, BmpImage &image, std::string &error) {
    // The size may be smaller than the file, which is how the truncation test cuts files, but must
    // not exceed it. For size 0 one byte is allocated, so the reader gets a real pointer together
    // with a length of 0.
    const std::unique_ptr<uint8_t[]> copy(new uint8_t[size > 0 ? size : 1]);
    std::copy(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size), copy.get());
    return read_bmp(copy.get(), size, image, error);
}

// Carries the parameter type. The plain tests below share its name without clashing, because the
// parameterised ones run under Cases/ReadsBmp, a suite of its own.
class ReadsBmp : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadsBmp, GivesTheStoredImage) {
    const ReadCase &c = GetParam();
    BmpImage image;
    std::string error;
    // Stops at a failed read, since comparing the fields afterwards would bury the reader's
    // message under mismatches.
    ASSERT_TRUE(read_exact(c.file, c.file.size(), image, error)) << error;
    EXPECT_EQ(image.width, c.expect.width);
    EXPECT_EQ(image.height, c.expect.height);
    EXPECT_EQ(image.bits, c.expect.bits);
    // Derived from the depth, not listed in the cases: 1, 4 and 8 bits are indexed; 16, 24 and 32
    // are not.
    EXPECT_EQ(image.indexed, c.expect.bits <= 8);
    EXPECT_EQ(image.palette, c.expect.palette);
    EXPECT_EQ(image.indices, c.expect.indices);
    EXPECT_EQ(image.pixels, c.expect.pixels);
    EXPECT_EQ(image.has_alpha, c.expect.has_alpha);
}

// The generator turns the case name into the last part of the test name, so a failure reads as the
// case and not as a number.
INSTANTIATE_TEST_SUITE_P(Cases, ReadsBmp, ::testing::ValuesIn(all_read_cases()),
                         [](const ::testing::TestParamInfo<ReadCase> &info) { return info.param.name; });

// Checks the fields that describe the storage, which Expect leaves out. The two files differ in
// all three of them.
TEST(ReadsBmp, ReportsHowTheFileStoresTheImage) {
    BmpImage image;
    std::string error;
    BmpParts p = runs(8, 2, 2, grey_ramp(8, 1), {2, 1, 0, 0, 2, 2, 0, 1});
    p.header_size = 108;
    p.height = -2;
    const Bytes coded = build_bmp(p);
    ASSERT_TRUE(read_bmp(coded.data(), coded.size(), image, error)) << error;
    EXPECT_EQ(image.header_size, 108u);
    EXPECT_EQ(image.compression, 1u);
    EXPECT_TRUE(image.top_down);
    const Bytes core = build_bmp(rgb24(12));
    // Reads into the image that still holds the first result, so compression 1 and top_down have
    // to be reset, not just set when present. The 12-byte header has no compression field and must
    // report 0.
    ASSERT_TRUE(read_bmp(core.data(), core.size(), image, error)) << error;
    EXPECT_EQ(image.header_size, 12u);
    EXPECT_EQ(image.compression, 0u);
    EXPECT_FALSE(image.top_down);
}

// A file of a few bytes may claim the largest image read: all index 0.
TEST(ReadsBmp, UpToThePixelLimit) {
    // 2048 * 2048 is 4194304, exactly the limit; one column more is refused in size_refusals. The
    // stream is a lone end of bitmap, so each pixel is skipped and gets index 0.
    const Bytes file = build_bmp(runs(8, 2048, 2048, {0x123456}, {0, 1}));
    BmpImage image;
    std::string error;
    ASSERT_TRUE(read_bmp(file.data(), file.size(), image, error)) << error;
    // Must stop the test on a mismatch, because back() on an empty vector is undefined.
    ASSERT_EQ(image.pixels.size(), size_t{1} << 22);
    EXPECT_EQ(image.pixels.back(), 0xFF123456u);
}

// --- refusals ------------------------------------------------------------------

struct RefusalCase {
    std::string name;
    Bytes file;
    std::string message;  // the error, or the start of it when it ends with '*'
};

std::ostream &operator<<(std::ostream &os, const RefusalCase &c) { return os << c.name; }

// Works on its own copy, so one built file can be cut several ways. A size above the file's length
// would append zeros instead of cutting.
Bytes cut_to(Bytes file, size_t size) {
    file.resize(size);
    return file;
}

// Overwrites four bytes, low byte first, in a finished file, for values to be changed without
// altering the layout. The tables use offset 10 for the pixel offset and 14 for the header size;
// at() throws if the field is not inside the file.
Bytes with_u32(Bytes file, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) file.at(at + i) = static_cast<uint8_t>(v >> 8 * i);
    return file;
}

// Changes the two fields and leaves the pixels as they were made for the old depth. The expected
// messages therefore also show that the reader judges compression and depth before it measures the
// pixel data.
BmpParts with_compression(BmpParts p, uint32_t compression, uint16_t bits) {
    p.compression = compression;
    p.bits = bits;
    return p;
}

// Files of other kinds under a .BMP name, by their first bytes.
Bytes with_tail(const std::string &head) {
    Bytes b(head.begin(), head.end());
    // The zeros make the file longer than its signature, so the message comes from the first bytes
    // and not from a lack of data. Signatures with zero bytes inside are passed with an explicit
    // length, as a plain literal would end at the first zero.
    b.resize(b.size() + 24, 0);
    return b;
}

// Recognised kinds are named in the message, others get the bad magic one. RIFF alone is not
// enough for WebP: the same start with WAVE at byte 8 is an unknown file. A lone B counts as bad
// magic, not as a truncated file.
std::vector<RefusalCase> other_kind_refusals() {
    return {
        {"png_file", with_tail(std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16)), "a PNG image, not a BMP file"},
        {"jpeg_file", with_tail("\xFF\xD8\xFF\xE0"), "a JPEG image, not a BMP file"},
        {"gif87a", with_tail("GIF87a"), "a GIF image, not a BMP file"},
        {"gif89a", with_tail("GIF89a"), "a GIF image, not a BMP file"},
        {"tiff_little_endian", with_tail(std::string("II*\0", 4)), "a TIFF image, not a BMP file"},
        {"tiff_big_endian", with_tail(std::string("MM\0*", 4)), "a TIFF image, not a BMP file"},
        {"webp", with_tail(std::string("RIFF\x10\0\0\0WEBP", 12)), "a WebP image, not a BMP file"},
        {"tim_15bit", with_tail(std::string("\x10\0\0\0\x02\0\0\0", 8)), "a TIM image, not a BMP file"},
        {"tim_8bit_with_table", with_tail(std::string("\x10\0\0\0\x09\0\0\0", 8)), "a TIM image, not a BMP file"},
        // Not a TIM: a mode above 4, or other flag bits.
        {"tim_like_mode_5", with_tail(std::string("\x10\0\0\0\x05\0\0\0", 8)), "not a bmp file (bad magic)"},
        {"tim_like_flag_bits", with_tail(std::string("\x10\0\0\0\x12\0\0\0", 8)), "not a bmp file (bad magic)"},
        {"riff_not_webp", with_tail(std::string("RIFF\x10\0\0\0WAVE", 12)), "not a bmp file (bad magic)"},
        {"one_byte_B", {'B'}, "not a bmp file (bad magic)"},
    };
}

// Where a file breaks more than one rule, the message fixes the order of the checks: the jpeg and
// png cases have depth 0, yet it is the compression that is named.
std::vector<RefusalCase> format_refusals() {
    BmpParts ba = rgb24();
    ba.magic[1] = 'A';
    const Words p8 = grey_ramp(8, 0x101010);
    // Behind a 64-byte header compression 3 is Huffman coding and 4 is 24-bit run-length, while
    // behind a 40-byte one they are bit fields and JPEG. The reader has to look at the header
    // length before it interprets the number.
    BmpParts os2 = indexed8(64);
    return {
        {"empty", {}, "empty file"},
        {"magic_BA", build_bmp(ba), "not a bmp file (bad magic)"},
        {"header_size_0", with_u32(build_bmp(rgb24()), 14, 0), "unsupported header size 0"},
        {"header_size_20", build_bmp(rgb24(20)), "unsupported header size 20"},
        {"header_size_128", build_bmp(rgb24(128)), "unsupported header size 128"},
        {"jpeg", build_bmp(with_compression(rgb24(), 4, 0)), "jpeg image inside the bmp"},
        {"png", build_bmp(with_compression(rgb24(124), 5, 0)), "png image inside the bmp"},
        {"compression_7", build_bmp(with_compression(rgb24(), 7, 24)), "unknown compression 7"},
        {"compression_11", build_bmp(with_compression(rgb24(124), 11, 32)), "unknown compression 11"},
        {"os2_huffman", build_bmp(with_compression(os2, 3, 1)), "unsupported compression 3 (huffman)"},
        {"os2_rle24", build_bmp(with_compression(os2, 4, 24)),
         "unsupported compression 4 (24-bit run-length)"},
        {"bit_depth_0", build_bmp(with_compression(rgb24(), 0, 0)), "unsupported bit depth 0"},
        {"bit_depth_2", build_bmp(with_compression(indexed8(), 0, 2)), "unsupported bit depth 2"},
        {"bit_depth_48", build_bmp(with_compression(rgb24(), 0, 48)), "unsupported bit depth 48"},
        {"rle8_with_4_bits", build_bmp(with_compression(runs(8, 2, 1, p8, {0, 1}), 1, 4)),
         "compression 1 with 4 bits per pixel"},
        {"rle4_with_8_bits", build_bmp(with_compression(runs(8, 2, 1, p8, {0, 1}), 2, 8)),
         "compression 2 with 8 bits per pixel"},
        {"rle8_with_24_bits", build_bmp(with_compression(rgb24(), 1, 24)),
         "compression 1 with 24 bits per pixel"},
        {"bit_fields_with_24_bits", build_bmp(direct_parts(40, 1, 24, 3, {0xFF0000, 0xFF00, 0xFF}, {1})),
         "compression 3 with 24 bits per pixel"},
        {"bit_fields_with_8_bits", build_bmp(with_compression(indexed8(), 3, 8)),
         "compression 3 with 8 bits per pixel"},
        {"mask_not_contiguous", build_bmp(direct_parts(40, 1, 16, 3, {0x0F0F, 0x00F0, 0xF000}, {1})),
         "bit-field mask 0xF0F not contiguous"},
        {"mask_wider_than_16_bits", build_bmp(direct_parts(56, 1, 16, 3, {0x1F0000, 0x03E0, 0x001F, 0}, {1})),
         "bit-field mask 0x1F0000 wider than 16 bits"},
    };
}

// Offsets are checked against the end of the headers: with masks behind a 40-byte header that is
// 14 + 40 + 12 = 66, so 58 is inside. An offset past the end of the file is reported as missing
// pixel data.
std::vector<RefusalCase> size_refusals() {
    BmpParts negative = rgb24();
    negative.width = -3;
    BmpParts lowest = rgb24();
    // The one negative height without a positive counterpart in 32 bits; negating it to get the
    // row count would overflow.
    lowest.height = INT32_MIN;
    // 2049 * 2048 is 4196352, one column above the limit. The stream is tiny, so the refusal has
    // to come from the header's sizes and not from the length of the data.
    BmpParts huge = runs(8, 2049, 2048, grey_ramp(8, 1), {0, 1});
    return {
        {"negative_width", build_bmp(negative), "negative width -3"},
        {"lowest_height", build_bmp(lowest), "height -2147483648 out of range"},
        {"above_pixel_limit", build_bmp(huge), "image of 2049 x 2048 pixels above the limit of 4194304"},
        {"pixel_offset_in_file_header", with_u32(build_bmp(rgb24()), 10, 10),
         "pixel data offset 10 inside the headers"},
        {"pixel_offset_over_masks",
         with_u32(build_bmp(direct_parts(40, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {1})), 10, 58),
         "pixel data offset 58 inside the headers"},
        {"pixel_offset_past_the_end", with_u32(build_bmp(rgb24()), 10, 1000),
         "truncated file (pixel data needs 21 bytes, has 0)"},
    };
}

// Each cut falls in a different part of the file, and the message names that part. Cutting rgb24
// to 74 bytes leaves 20 pixel bytes, one short of the 21 needed without the last padding.
std::vector<RefusalCase> truncation_refusals() {
    const Words p8 = grey_ramp(8, 0x101010);
    // The masks occupy bytes 54 to 65, so the cut to 64 leaves 10 of their 12 bytes.
    const Bytes bit_fields = build_bmp(direct_parts(40, 3, 16, 3, {0xF800, 0x07E0, 0x001F}, {1, 2, 3}));
    return {
        {"file_header_cut", cut_to(build_bmp(rgb24()), 17), "truncated file (file header)"},
        {"info_header_cut", cut_to(build_bmp(rgb24(124)), 100), "truncated file (information header)"},
        {"masks_cut", cut_to(bit_fields, 14 + 40 + 10), "truncated file (bit-field masks)"},
        {"palette_cut", cut_to(build_bmp(indexed8()), 14 + 40 + 14), "truncated file (palette)"},
        {"pixels_cut", cut_to(build_bmp(rgb24()), 14 + 40 + 12 + 8),
         "truncated file (pixel data needs 21 bytes, has 20)"},
        {"runs_cut_mid_code", build_bmp(runs(8, 2, 2, p8, {2, 1, 0})), "truncated file (run-length data)"},
        {"runs_end_before_last_row", build_bmp(runs(8, 2, 2, p8, {2, 1, 0, 0})),
         "truncated file (run-length data)"},
        {"delta_cut", build_bmp(runs(8, 2, 2, p8, {0, 2, 1})), "truncated file (run-length data)"},
        {"absolute_cut", build_bmp(runs(8, 8, 1, p8, {0, 5, 1, 2, 3, 4})),
         "truncated file (run-length data)"},
        {"absolute_rle4_cut", build_bmp(runs(4, 8, 1, grey_ramp(16, 1), {0, 5, 0x12, 0x34})),
         "truncated file (run-length data)"},
    };
}

// Run-length codes that write outside the image: runs and stretches that
// go past the row's padding (rows of 3 pixels: 4 at 8 bits, 8 at 4 bits),
// deltas that leave the image, pixels after the last row.
std::vector<RefusalCase> run_refusals() {
    const Words p8 = grey_ramp(8, 0x101010);
    const Words p16 = grey_ramp(16, 0x010101);
    // Messages number rows from the top of the picture. Here the second coded row is row 1, while
    // in the bottom-up files of two rows the first coded one is.
    BmpParts down = runs(8, 3, 2, p8, {3, 1, 0, 0, 5, 2, 0, 1});
    down.height = -2;
    return {
        {"rle8_run_past_the_row_padding", build_bmp(runs(8, 3, 2, p8, {5, 1, 0, 1})),
         "run-length code writes past the end of row 1 (5 pixels from x 0 in a row of 3)"},
        {"rle8_runs_adding_up_past_the_row_padding", build_bmp(runs(8, 3, 2, p8, {3, 1, 2, 2, 0, 1})),
         "run-length code writes past the end of row 1 (2 pixels from x 3 in a row of 3)"},
        {"rle8_stretch_past_the_row_padding", build_bmp(runs(8, 3, 2, p8, {3, 1, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 1})),
         "run-length code writes past the end of row 0 (5 pixels from x 0 in a row of 3)"},
        {"rle8_top_down_run_past_the_row_padding", build_bmp(down),
         "run-length code writes past the end of row 1 (5 pixels from x 0 in a row of 3)"},
        {"rle4_run_past_the_row_padding", build_bmp(runs(4, 3, 1, p16, {9, 0x12, 0, 1})),
         "run-length code writes past the end of row 0 (9 pixels from x 0 in a row of 3)"},
        {"rle4_stretch_past_the_row_padding", build_bmp(runs(4, 3, 1, p16, {2, 0x12, 0, 7, 0x12, 0x34, 0x50, 0, 0, 1})),
         "run-length code writes past the end of row 0 (7 pixels from x 2 in a row of 3)"},
        {"rle8_delta_past_the_right_edge", build_bmp(runs(8, 3, 2, p8, {1, 1, 0, 2, 3, 0, 0, 1})),
         "run-length delta moves outside the image from row 1 (by 3, 0 from x 1 in a 3 x 2 image)"},
        {"rle8_delta_past_the_last_row", build_bmp(runs(8, 2, 2, p8, {2, 1, 0, 2, 0, 9})),
         "run-length delta moves outside the image from row 1 (by 0, 9 from x 2 in a 2 x 2 image)"},
        {"rle8_delta_one_row_too_far", build_bmp(runs(8, 2, 2, p8, {2, 1, 0, 0, 0, 2, 0, 1, 0, 1})),
         "run-length delta moves outside the image from row 0 (by 0, 1 from x 0 in a 2 x 2 image)"},
        {"rle8_run_after_the_last_row", build_bmp(runs(8, 2, 1, p8, {2, 1, 0, 0, 1, 2, 0, 1})),
         "run-length pixels after the last row (row 0)"},
        {"rle8_stretch_after_the_last_row", build_bmp(runs(8, 2, 1, p8, {2, 1, 0, 0, 0, 0, 0, 3, 1, 2, 3, 0})),
         "run-length pixels after the last row (row 0)"},
        {"rle8_delta_after_the_last_row", build_bmp(runs(8, 2, 1, p8, {2, 1, 0, 0, 0, 2, 0, 0, 0, 1})),
         "run-length delta after the last row (row 0)"},
    };
}

std::vector<RefusalCase> palette_refusals() {
    // Seventeen colours for 4 bits, with indices no higher than 5: the count alone has to cause
    // the refusal.
    BmpParts over = indexed8();
    over.bits = 4;
    over.colours_used = 17;
    over.palette = grey_ramp(17, 1);
    over.pixels = bmp_rows(3, 4, {0, 1, 2, 3, 4, 5});
    BmpParts beyond = indexed8();
    // Index 4 is the first one past a palette of four. The position in the message is x 1 in the
    // top row.
    beyond.pixels = bmp_rows(3, 8, {0, 4, 1, 2, 3, 0});
    BmpParts one_colour;
    one_colour.width = 8;
    one_colour.height = 1;
    one_colour.bits = 1;
    one_colour.colours_used = 1;
    one_colour.palette = {0xFFFFFF};
    // Packs to the byte 0x01. Even at 1 bit an index can miss the palette when the file declares a
    // single colour.
    one_colour.pixels = bmp_rows(8, 1, {0, 0, 0, 0, 0, 0, 0, 1});
    // The two pixels are skipped by an immediate end of bitmap and so get index 0, which needs a
    // palette entry like a stored index does.
    BmpParts no_palette = runs(8, 2, 1, {}, {0, 1});
    no_palette.colours_used = 0;  // 256 colours, all cut away by the pixel offset
    return {
        {"colours_used_above_2_to_the_bits", build_bmp(over),
         "colours used 17 above 16 for 4 bits per pixel"},
        {"index_beyond_palette", build_bmp(beyond), "palette index 4 at (1, 0) beyond the 4-colour palette"},
        {"one_bit_index_beyond_palette", build_bmp(one_colour),
         "palette index 1 at (7, 0) beyond the 1-colour palette"},
        {"rle_index_beyond_palette",
         build_bmp(runs(8, 2, 2, grey_ramp(8, 1), {2, 1, 0, 0, 1, 1, 1, 9, 0, 1})),
         "palette index 9 at (1, 0) beyond the 8-colour palette"},
        {"skipped_pixel_without_palette", build_bmp(no_palette),
         "palette index 0 at (0, 0) beyond the 0-colour palette"},
    };
}

// Names must be unique across the six groups, since they end up in one suite: jpeg is a JPEG
// inside a BMP, jpeg_file a JPEG under a BMP name.
std::vector<RefusalCase> all_refusals() {
    std::vector<RefusalCase> all;
    for (auto part : {format_refusals(), other_kind_refusals(), size_refusals(), truncation_refusals(),
                      run_refusals(), palette_refusals()})
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A fixture of its own, because the parameter type differs from that of ReadsBmp.
class RefusesBmp : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusesBmp, WithAMessageNamingTheFault) {
    const RefusalCase &c = GetParam();
    BmpImage image;
    std::string error;
    EXPECT_FALSE(read_exact(c.file, c.file.size(), image, error));
    // The whole text has to match, numbers and positions included, so rewording a message in the
    // reader means changing the tables here.
    EXPECT_EQ(error, c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusesBmp, ::testing::ValuesIn(all_refusals()),
                         [](const ::testing::TestParamInfo<RefusalCase> &info) { return info.param.name; });

// Every file cut short, at every length, is refused; nothing past the cut
// is read (the sanitizer build checks that).
TEST(RefusesBmp, EveryTruncationOfAFile) {
    const Words p16 = grey_ramp(16, 0x010101);
    // The 12-byte header brings in the 3-byte palette entries and the palette that ends where the
    // pixels begin.
    BmpParts four = indexed8(12);
    four.width = 8;  // rows of 4 bytes, no padding to leave out
    four.bits = 4;
    four.pixels = bmp_rows(8, 4, {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2, 3, 3, 0, 0});
    // The last byte of each file must be needed, or the shortest cut would still read. Hence rows
    // without padding, and streams whose last row is closed by the end of bitmap alone: an end of
    // line before it would make the end of bitmap dispensable.
    const std::vector<Bytes> files = {
        build_bmp(direct_parts(40, 4, 24, 0, {}, {1, 2, 3, 4, 5, 6, 7, 8})),
        build_bmp(direct_parts(124, 2, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {1, 2, 3, 4})),
        build_bmp(direct_parts(40, 2, 16, 6, {0x7C00, 0x03E0, 0x001F, 0x8000}, {1, 2, 3, 4})),
        build_bmp(four),
        build_bmp(runs(8, 4, 2, grey_ramp(8, 1), {3, 1, 1, 2, 0, 0, 0, 3, 5, 6, 7, 0, 0, 2, 1, 0, 0, 1})),
        build_bmp(runs(4, 5, 2, p16, {0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 0, 3, 0x9A, 0xB0, 2, 0xEF, 0, 1})),
    };
    for (size_t f = 0; f < files.size(); f++) {
        BmpImage image;
        std::string error;
        // The uncut file must read first; otherwise the refusals below could have a cause other
        // than the cut.
        ASSERT_TRUE(read_exact(files[f], files[f].size(), image, error)) << "file " << f << ": " << error;
        for (size_t n = 0; n < files[f].size(); n++) {
            // Keeps the message of the previous length from passing the check for this one.
            error.clear();
            EXPECT_FALSE(read_exact(files[f], n, image, error)) << "file " << f << " cut to " << n;
            // The rfind from position 0 tests for a prefix. Lengths 0 and 1 have messages of their
            // own, because without both letters the data cannot be told to be a BMP file.
            const bool says_why = error.rfind("truncated file", 0) == 0 ||
                                  (n == 0 && error == "empty file") ||
                                  (n == 1 && error.find("bad magic") != std::string::npos);
            EXPECT_TRUE(says_why) << "file " << f << " cut to " << n << ": " << error;
        }
    }
}

// --- files -----------------------------------------------------------------------

class ReadsBmpFile : public ::testing::Test {
protected:
    // Gives each test a fresh directory, so files of parallel or earlier runs do not meet.
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "paco-bmpread-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, which is why the string is not
        // const. On failure the test body is skipped and dir_ stays empty.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        // The overload with an error code reports a failed removal without throwing, and the
        // result is left unchecked: a leftover directory does not fail a test.
        std::error_code ignored;
        // TearDown runs even after a failed SetUp, when there is no directory to remove.
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

private:
    // Empty until the directory exists; TearDown relies on that.
    std::string dir_;
};

TEST_F(ReadsBmpFile, ReadsTheWholeFile) {
    // Larger than one read piece, so that the pieces join.
    BmpParts p = rgb24();
    // Rows of 600 bytes need no padding, and 150 of them make 90000 bytes of pixel data.
    p.width = 200;
    p.height = 150;
    Words colours;
    // The product wraps at 32 bits and the shift leaves 24, so the values fit a pixel: 1 gives
    // 0x9E3779 and 2 gives 0x3C6EF3. Neighbours differ widely, so a lost, repeated or shifted
    // piece shows.
    for (uint32_t i = 0; i < 200 * 150; i++) colours.push_back(i * 2654435761u >> 8);
    p.pixels = bmp_rows(200, 24, colours);
    write_file(path("big.bmp"), build_bmp(p));
    BmpImage image;
    std::string error;
    ASSERT_TRUE(read_bmp_file(path("big.bmp"), image, error)) << error;
    EXPECT_EQ(image.pixels, opaque(colours));
}

TEST_F(ReadsBmpFile, RefusesAFileAboveTheLimit) {
    write_file(path("long.bmp"), build_bmp(rgb24()));
    // Grows the file with zeros to exactly the limit, which must still be accepted; one byte more
    // must not.
    std::filesystem::resize_file(path("long.bmp"), max_bmp_file_bytes);
    BmpImage image;
    std::string error;
    EXPECT_TRUE(read_bmp_file(path("long.bmp"), image, error)) << error;  // trailing bytes play no role
    std::filesystem::resize_file(path("long.bmp"), max_bmp_file_bytes + 1);
    EXPECT_FALSE(read_bmp_file(path("long.bmp"), image, error));
    EXPECT_EQ(error, path("long.bmp") + ": file larger than 67108864 bytes");
}

TEST_F(ReadsBmpFile, ErrorsNameTheFile) {
    BmpImage image;
    std::string error;
    EXPECT_FALSE(read_bmp_file(path("missing.bmp"), image, error));
    // Just the start is compared, as the reason in the brackets is not fixed by this test.
    EXPECT_EQ(error.rfind(path("missing.bmp") + ": cannot open (", 0), 0u) << error;
    // Five bytes are also too few for the headers, but the wrong magic has to be reported first.
    write_file(path("text.bmp"), {'h', 'e', 'l', 'l', 'o'});
    EXPECT_FALSE(read_bmp_file(path("text.bmp"), image, error));
    EXPECT_EQ(error, path("text.bmp") + ": not a bmp file (bad magic)");
    // 60 bytes are the 54 of the headers and 6 of pixels, hence the 6 in the message.
    write_file(path("cut.bmp"), cut_to(build_bmp(rgb24()), 60));
    EXPECT_FALSE(read_bmp_file(path("cut.bmp"), image, error));
    EXPECT_EQ(error, path("cut.bmp") + ": truncated file (pixel data needs 21 bytes, has 6)");
}

}  // namespace
