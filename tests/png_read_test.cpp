// The PNG reader on files written by Pillow and by ImageMagick, each read
// equal to that tool's own decoding: every pixel and alpha, and for palette
// files the indices and the palette in the file's order. Each case also
// checks the file's header, so that it covers the layout it claims.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "fixture.h"
#include "picture_tools.h"
#include "read_png.h"
#include "write_png.h"

namespace {

// Each step can be undone on 32 bits (a shift-and-xor, or a multiplication by an odd number), so
// different inputs always give different outputs. mix(0) is 0. The values are fixed from run to
// run, which keeps a failing picture reproducible.
uint32_t mix(uint32_t v) {
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    v *= 0x297A2D39u;
    v ^= v >> 15;
    return v;
}

// RGBA bytes, top row first: `colours` distinct colours (0: any), alpha of
// 0, 128 and 255 mixed in when asked.
Bytes rgba_picture(int width, int height, int colours, bool alpha) {
    Bytes p;
    for (int i = 0; i < width * height; i++) {
        const auto n = static_cast<uint32_t>(i);
        // With a colour limit, mix(n) first picks one of `colours` slots and the second mix turns
        // the slot into its colour: for 4 colours the slots become 7 to 10, so at most four values
        // of c occur. With 0, each pixel takes the mix of its own number, and pixel 0 is black.
        const uint32_t c = colours == 0 ? mix(n) : mix(mix(n) % static_cast<uint32_t>(colours) + 7);
        p.push_back(static_cast<uint8_t>(c));
        p.push_back(static_cast<uint8_t>(c >> 8));
        p.push_back(static_cast<uint8_t>(c >> 16));
        // Alpha comes from the top byte, which the three colour bytes leave unused. It depends on
        // c alone, so a slot has the same alpha wherever it appears and mixing in alpha does not
        // raise the number of distinct RGBA values. A top byte of 4 gives 4 % 3 = 1, hence 128.
        const uint8_t a = (c >> 24) % 3 == 0 ? 0 : (c >> 24) % 3 == 1 ? 128 : 255;
        p.push_back(alpha ? a : 255);
    }
    return p;
}

// PAM with MAXVAL 255 and DEPTH 4 stores one byte per sample and four samples per pixel, so the
// RGBA bytes follow the text header unchanged. TUPLTYPE is what marks the fourth sample as alpha.
void write_pam(const std::string &path, int width, int height, const Bytes &rgba) {
    const std::string head = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                             "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    Bytes file(head.begin(), head.end());
    file.insert(file.end(), rgba.begin(), rgba.end());
    write_file(path, file);
}

// The file's IHDR: bit depth, colour type, interlace method.
struct Header {
    int depth, colour_type, interlace;
    bool operator==(const Header &o) const {
        return depth == o.depth && colour_type == o.colour_type && interlace == o.interlace;
    }
};
// Lets a failed ASSERT_EQ on headers print the three fields by name.
std::ostream &operator<<(std::ostream &os, const Header &h) {
    return os << "depth " << h.depth << ", colour type " << h.colour_type << ", interlace " << h.interlace;
}
// IHDR's data begins at 16, behind the 8-byte signature and the chunk's length and type. Width and
// height take 16 to 23, then come depth (24), colour type (25), compression (26), filter (27) and
// interlace (28).
Header header_of(const Bytes &png) { return {png.at(24), png.at(25), png.at(28)}; }

// Searches the bytes of the whole file for the four letters and does not walk from chunk to chunk.
// `type` must point to at least four characters.
bool has_chunk(const Bytes &png, const char *type) {
    return std::search(png.begin(), png.end(), type, type + 4) != png.end();
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
// After a failed read the caller still gets the image and goes on, so callers check width and
// height next.
BmpImage read_ok(const Bytes &png) {
    BmpImage image;
    std::string error;
    EXPECT_TRUE(read_png(png.data(), png.size(), image, error)) << error;
    return image;
}

// Brings the tool's R, G, B, A bytes into the word layout of image.pixels, alpha on top and blue
// lowest: 200, 10, 10, 128 becomes 0x80C80A0A.
uint32_t argb_at(const Bytes &rgba, size_t i) {
    return uint32_t{rgba[4 * i + 3]} << 24 | uint32_t{rgba[4 * i]} << 16 | uint32_t{rgba[4 * i + 1]} << 8 |
           rgba[4 * i + 2];
}

// Pillow's palette, indices and tRNS against the reader's.
void expect_pillow_palette(const BmpImage &image, const Bytes &pal, const Bytes &idx, const Bytes *trns) {
    // These ASSERTs leave only this helper; the calling test carries on after it.
    ASSERT_TRUE(image.indexed);
    // Pillow may hand back more entries than the reader has, so only a lower bound is required. It
    // also keeps the loop below inside `pal`.
    ASSERT_GE(pal.size(), 3 * image.palette.size());
    for (size_t i = 0; i < image.palette.size(); i++)
        EXPECT_EQ(image.palette[i], uint32_t{pal[3 * i]} << 16 | uint32_t{pal[3 * i + 1]} << 8 | pal[3 * i + 2])
            << "palette entry " << i;
    EXPECT_EQ(image.indices, idx);
    if (trns == nullptr) return;
    // A tRNS chunk may be shorter than the palette, and PNG makes the entries behind its end
    // opaque. With five tRNS bytes and six colours, entry 5 must read as 255.
    for (size_t i = 0; i < image.palette_alpha.size(); i++)
        EXPECT_EQ(image.palette_alpha[i], i < trns->size() ? (*trns)[i] : 255) << "palette entry " << i;
}

// --- Pillow ----------------------------------------------------------------------

struct PillowCase {
    const char *name;
    const char *mode;  // P, L, RGB, RGBA
    bool trns;         // the file gets a tRNS chunk
    Header header;
};
std::ostream &operator<<(std::ostream &os, const PillowCase &c) { return os << c.name; }

// The base fixture makes a new temporary folder for each test, so the cases can all use the same
// file names.
class PillowPng : public PictureTools, public ::testing::WithParamInterface<PillowCase> {};

TEST_P(PillowPng, ReadsAsPillowDecodesIt) {
    REQUIRE_PILLOW();
    const PillowCase &c = GetParam();
    const std::string mode = c.mode;
    // An odd width makes packed rows end inside a byte: 13 pixels at 4 bits are 52 bits, stored in
    // 7 bytes with half a byte of padding that must not be read as a pixel.
    const int width = 13, height = 7;
    const Bytes rgba = rgba_picture(width, height, 0, true);
    Bytes raw, trns;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        // For P the red byte modulo 6 gives indices 0 to 5, matching the six colours written
        // below. L keeps the red byte as its grey, RGB drops the alpha, and RGBA keeps all four
        // bytes.
        if (mode == "P" || mode == "L") raw.push_back(static_cast<uint8_t>(mode == "P" ? rgba[i] % 6 : rgba[i]));
        else raw.insert(raw.end(), rgba.begin() + long(i), rgba.begin() + long(i + (mode == "RGB" ? 3 : 4)));
    }
    // For L and RGB the transparent value is copied from the picture (pixel 3's grey, pixel 1's
    // colour), so at least one pixel must come out transparent. For P there are five alphas for
    // six colours, which leaves the last entry to the opaque default.
    if (c.trns) trns = mode == "P" ? Bytes{255, 0, 128, 255, 7} : mode == "L" ? Bytes{raw[3]} : Bytes(raw.begin() + 3, raw.begin() + 6);
    // Six colours, in no order of their values.
    write_file(path("in.pal"), {200, 10, 10, 0, 0, 0, 10, 200, 10, 255, 255, 255, 10, 10, 200, 90, 90, 90});
    write_file(path("in.raw"), raw);
    // Written even when empty, because the script opens this file in every mode and takes empty to
    // mean no transparency.
    write_file(path("in.trns"), trns);
    pillow("write " + mode + " " + std::to_string(width) + " " + std::to_string(height) + " '" + path("in.raw") +
           "' '" + path("in.pal") + "' '" + path("in.trns") + "' '" + path("out.png") + "'");
    pillow("decode '" + path("out.png") + "' '" + path("pillow") + "'");
    const Bytes png = read_file(path("out.png"));
    // Checked before any decoding, so a Pillow that chose another layout stops the case here. Six
    // colours need 3 bits, and the next depth PNG allows is 4.
    ASSERT_EQ(header_of(png), c.header);
    ASSERT_EQ(has_chunk(png, "tRNS"), c.trns);

    const BmpImage image = read_ok(png);
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    // Alpha counts as present through a tRNS chunk or through RGBA's own channel, even if the
    // pixels were all opaque.
    EXPECT_EQ(image.has_alpha, c.trns || mode == "RGBA");
    EXPECT_EQ(image.transparency != Transparency::none, image.has_alpha);
    const Bytes theirs = read_file(path("pillow.rgba"));
    ASSERT_EQ(theirs.size(), 4 * image.pixels.size());
    for (size_t i = 0; i < image.pixels.size(); i++) ASSERT_EQ(image.pixels[i], argb_at(theirs, i)) << "pixel " << i;
    if (mode != "P") return;
    // The script writes pillow.trns only when Pillow reports transparency, so the file is read
    // only in the cases that have it.
    const Bytes pillow_trns = c.trns ? read_file(path("pillow.trns")) : Bytes();
    expect_pillow_palette(image, read_file(path("pillow.pal")), read_file(path("pillow.idx")),
                          c.trns ? &pillow_trns : nullptr);
    // The palette keeps the file's own length and is not filled up to the 16 entries that 4-bit
    // indices could name.
    EXPECT_EQ(image.palette.size(), 6u);
}

// The lambda makes the case's name part of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Writer, PillowPng,
                         ::testing::Values(PillowCase{"mode_P_reordered_palette_with_trns", "P", true, {4, 3, 0}},
                                           PillowCase{"mode_P_reordered_palette_without_trns", "P", false, {4, 3, 0}},
                                           PillowCase{"mode_L", "L", false, {8, 0, 0}},
                                           PillowCase{"mode_L_with_trns", "L", true, {8, 0, 0}},
                                           PillowCase{"mode_RGB", "RGB", false, {8, 2, 0}},
                                           PillowCase{"mode_RGB_with_trns", "RGB", true, {8, 2, 0}},
                                           PillowCase{"mode_RGBA", "RGBA", false, {8, 6, 0}}),
                         [](const ::testing::TestParamInfo<PillowCase> &info) { return std::string(info.param.name); });

// --- ImageMagick -----------------------------------------------------------------

struct MagickCase {
    const char *name;
    int colours;          // distinct colours of the picture, 0 for any
    bool alpha;           // alpha 0, 128 and 255 in the picture
    // Pasted directly in front of the quoted output path, so it must end in a format prefix and
    // its colon: "PNG24:" makes convert write PNG24:'.../out.png'.
    const char *options;  // convert's options and output format
    Header header;
};
std::ostream &operator<<(std::ostream &os, const MagickCase &c) { return os << c.name; }

class MagickPng : public PictureTools, public ::testing::WithParamInterface<MagickCase> {};

// convert decodes at 16 bits a channel; the reader's 8-bit value is that
// rounded (v * 255 / 65535), which for an 8-bit file is the stored value.
TEST_P(MagickPng, ReadsAsConvertDecodesIt) {
    REQUIRE_IMAGEMAGICK();
    const MagickCase &c = GetParam();
    // Neither side is a multiple of 8, so the interlaced cases end in incomplete 8 x 8 blocks and
    // the passes have uneven sizes. The 171 pixels also keep the 200-colour case below the 256
    // entries a palette can hold.
    const int width = 19, height = 9;
    write_pam(path("in.pam"), width, height, rgba_picture(width, height, c.colours, c.alpha));
    tool("convert '" + path("in.pam") + "' " + c.options + "'" + path("out.png") + "'");
    // Raw output without a header: four channels of two bytes, high byte first, hence 8 bytes per
    // pixel in the size check and the way v is put together below.
    tool("convert '" + path("out.png") + "' -depth 16 -endian MSB 'rgba:" + path("magick.rgba") + "'");
    const Bytes png = read_file(path("out.png"));
    ASSERT_EQ(header_of(png), c.header);

    const BmpImage image = read_ok(png);
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    const Bytes theirs = read_file(path("magick.rgba"));
    ASSERT_EQ(theirs.size(), 8 * image.pixels.size());
    for (size_t i = 0; i < image.pixels.size(); i++)
        for (int ch = 0; ch < 4; ch++) {
            const uint32_t v = uint32_t{theirs[8 * i + 2 * size_t(ch)]} << 8 | theirs[8 * i + 2 * size_t(ch) + 1];
            // Channels 0, 1 and 2 shift by 16, 8 and 0, and alpha by 24. The shift binds tighter
            // than the &, so the mask applies to the shifted value.
            const uint32_t mine = image.pixels[i] >> (ch == 3 ? 24 : 16 - 8 * ch) & 0xFF;
            // Adding 32767 rounds to the nearest value. A stored 128 widens to 32896 and comes
            // back as 128, while a true 16-bit 33100 (about 128.8) must read as 129. The largest
            // product, 65535 * 255, still fits in 32 bits.
            ASSERT_EQ(mine, (v * 255 + 32767) / 65535) << "pixel " << i << " channel " << ch;
        }
    // Colour types 4 and 6 carry an alpha channel; the lower ones can have transparency only
    // through tRNS.
    const bool alpha_stored = c.header.colour_type >= 4 || has_chunk(png, "tRNS");
    EXPECT_EQ(image.has_alpha, alpha_stored);

    // convert cannot tell the indices; Pillow can.
    if (c.header.colour_type != 3) return;
    // Asked for only here, so the other colour types run without Pillow, and the pixel checks
    // above have already run when a palette case is skipped.
    REQUIRE_PILLOW();
    pillow("decode '" + path("out.png") + "' '" + path("pillow") + "'");
    ASSERT_EQ(text("pillow.mode"), "P");
    // When Pillow reports a single transparent index, the script writes 256 alphas, 255 except for
    // a 0 at that index. The file may thus be longer than the reader's table, which the helper
    // allows by going through the reader's entries.
    const Bytes trns = has_chunk(png, "tRNS") ? read_file(path("pillow.trns")) : Bytes();
    expect_pillow_palette(image, read_file(path("pillow.pal")), read_file(path("pillow.idx")),
                          has_chunk(png, "tRNS") ? &trns : nullptr);
}

// The png:color-type and png:bit-depth defines pin layouts that convert would otherwise choose
// from the picture's content.
INSTANTIATE_TEST_SUITE_P(
    Writer, MagickPng,
    ::testing::Values(MagickCase{"png8", 200, false, "PNG8:", {8, 3, 0}},
                      MagickCase{"png8_binary_alpha", 40, true, "-channel A -threshold 50% +channel PNG8:", {8, 3, 0}},
                      MagickCase{"palette_4bit", 4, false, "-define png:color-type=3 -define png:bit-depth=4 PNG:",
                                 {4, 3, 0}},
                      MagickCase{"palette_4bit_interlaced", 4, false,
                                 "-interlace PNG -define png:color-type=3 -define png:bit-depth=4 PNG:", {4, 3, 1}},
                      MagickCase{"palette_2bit_interlaced", 2, false,
                                 "-interlace PNG -define png:color-type=3 -define png:bit-depth=2 PNG:", {2, 3, 1}},
                      MagickCase{"png24", 0, false, "PNG24:", {8, 2, 0}},
                      MagickCase{"png24_interlaced", 0, false, "-interlace PNG PNG24:", {8, 2, 1}},
                      MagickCase{"png32", 0, true, "PNG32:", {8, 6, 0}},
                      MagickCase{"png48", 0, false, "PNG48:", {16, 2, 0}},
                      MagickCase{"png64_interlaced", 0, true, "-interlace PNG PNG64:", {16, 6, 1}},
                      MagickCase{"grey_1bit", 0, false,
                                 "-colorspace Gray -threshold 50% -define png:color-type=0 -define png:bit-depth=1 PNG:",
                                 {1, 0, 0}},
                      MagickCase{"grey_4bit", 0, false,
                                 "-colorspace Gray -depth 4 -define png:color-type=0 -define png:bit-depth=4 PNG:",
                                 {4, 0, 0}},
                      MagickCase{"grey_8bit", 0, false, "-colorspace Gray -define png:color-type=0 PNG:", {8, 0, 0}},
                      MagickCase{"grey_16bit", 0, false,
                                 "-colorspace Gray -depth 16 -define png:color-type=0 -define png:bit-depth=16 PNG:",
                                 {16, 0, 0}},
                      MagickCase{"grey_alpha", 0, true, "-colorspace Gray -define png:color-type=4 PNG:", {8, 4, 0}}),
    [](const ::testing::TestParamInfo<MagickCase> &info) { return std::string(info.param.name); });

// --- refusals --------------------------------------------------------------------

TEST(PngRefusal, NotAPngFileIsRefusedWithAReason) {
    // Ten bytes, more than PNG's 8-byte signature, so the refusal comes from the wrong signature
    // and not from a lack of data.
    const Bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
    BmpImage image;
    std::string error;
    EXPECT_FALSE(read_png(bmp.data(), bmp.size(), image, error));
    EXPECT_NE(error.find("not a PNG file"), std::string::npos) << error;
}

// The IHDR announces 13 data bytes but only two follow. The test asks for a refusal with some
// reason and leaves the wording open.
TEST(PngRefusal, FileCutShortIsRefusedWithoutReadingPastItsEnd) {
    // A PNG of 2 x 1 pixels made by hand would need our own deflate; the
    // signature and a truncated IHDR are enough to show the cut is seen.
    const Bytes cut = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0};
    BmpImage image;
    std::string error;
    EXPECT_FALSE(read_png(cut.data(), cut.size(), image, error));
    EXPECT_FALSE(error.empty());
}

// A chunk as PNG lays it out: length, type, data, CRC-32 of type and data.
Bytes chunk(const std::string &type, const Bytes &data) {
    Bytes c;
    // The length counts the data alone, without type or CRC, and is stored high byte first: five
    // bytes of data give 0, 0, 0, 5.
    for (int shift = 24; shift >= 0; shift -= 8) c.push_back(static_cast<uint8_t>(data.size() >> shift));
    c.insert(c.end(), type.begin(), type.end());
    c.insert(c.end(), data.begin(), data.end());
    uint32_t crc = 0xFFFFFFFFu;
    // Starts at 4 to leave the length out of the CRC, and must finish before the CRC bytes are
    // appended to the same buffer.
    for (size_t i = 4; i < c.size(); i++) {
        crc ^= c[i];
        // Bitwise CRC-32, lowest bit first, which is why the polynomial appears in its reflected
        // form. The register starts as all ones and is inverted at the end, as PNG requires.
        for (int k = 0; k < 8; k++) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    crc = ~crc;
    for (int shift = 24; shift >= 0; shift -= 8) c.push_back(static_cast<uint8_t>(crc >> shift));
    return c;
}

struct ChunkCase {
    const char *what;
    std::string insert_type;  // a chunk put before IEND, or empty
    int change_at;            // from the end of IDAT's data: a byte changed (0: none)
    bool bad_crc;             // the inserted chunk's CRC changed
    size_t cut;               // bytes cut off the end (0: none)
    const char *error;        // empty: read
};

// A damaged chunk (a wrong CRC on any chunk, IDAT's included; a chunk cut
// short) is told apart from a chunk paco does not know, and both name it.
TEST(PngRefusal, DamagedAndUnknownChunksAreNamedAndToldApart) {
    // Four 16-bit pixel words, low byte first: 0x001F, 0x03E0, 0x7C00 and 0x8000. shown.rows only
    // points at them, so they must outlive the encode_png call.
    const Bytes words = {0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0x00, 0x80};
    ShownImage shown;
    shown.width = 2;
    shown.height = 2;
    shown.rows = words.data();
    Bytes png;
    std::string error;
    ASSERT_TRUE(encode_png(shown, png, error)) << error;
    // An upper-case first letter marks a PNG chunk as critical. ZoNk and zoNk differ only in that
    // letter, so one must be refused and the other skipped.
    const ChunkCase cases[] = {
        {"IDAT's CRC wrong", "", 1, false, 0, "chunk IDAT: CRC mismatch: the file is damaged"},
        {"an ancillary chunk's CRC wrong", "tEXt", 0, true, 0, "chunk tEXt: CRC mismatch: the file is damaged"},
        {"an unknown critical chunk", "ZoNk", 0, false, 0, "unknown critical chunk \"ZoNk\": not a PNG paco can read"},
        {"an unknown ancillary chunk is passed over", "zoNk", 0, false, 0, ""},
        {"the file cut inside IDAT", "", 0, false, 14, "chunk IDAT: cut short: the file is damaged"},
    };
    const auto idat = std::search(png.begin(), png.end(), std::begin("IDAT"), std::end("IDAT") - 1);
    ASSERT_NE(idat, png.end());
    // The length stands just before the type, and its two low bytes are enough for data under
    // 65536 bytes. The result is the offset just past the data: a type at 41 with length 20 gives
    // 41 + 4 + 20 = 65.
    const size_t idat_end = static_cast<size_t>(idat - png.begin()) + 4 + (size_t{idat[-2]} << 8 | idat[-1]);
    for (const ChunkCase &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = png;
        // Flips a bit in the data and leaves the stored CRC alone, so the two no longer agree. A
        // change_at of 1 hits the last data byte.
        if (c.change_at > 0) file[idat_end - static_cast<size_t>(c.change_at)] ^= 0x01;
        if (!c.insert_type.empty()) {
            // The data has the form of a tEXt chunk, a keyword, a zero byte and a text, so with
            // tEXt only the CRC is wrong.
            Bytes extra = chunk(c.insert_type, {'k', 'e', 'y', 0, 'v'});
            if (c.bad_crc) extra.back() ^= 0x01;
            // IEND has no data and takes 12 bytes (length, type, CRC), so this puts the chunk
            // right in front of it.
            file.insert(file.end() - 12, extra.begin(), extra.end());
        }
        // A cut also removes IEND's 12 bytes first. For 14 that makes 26 in all: past IEND go the
        // 4 CRC bytes of the chunk before it and 10 bytes of its data.
        file.resize(file.size() - c.cut - (c.cut > 0 ? 12 : 0));
        BmpImage image;
        const bool read = read_png(file.data(), file.size(), image, error);
        if (*c.error == 0) {
            EXPECT_TRUE(read) << error;
            EXPECT_EQ(image.width, 2);
        } else {
            EXPECT_FALSE(read);
            // Compares the whole message, so a change of wording in the reader must be made in the
            // table above too.
            EXPECT_EQ(error, c.error);
        }
    }
}

}  // namespace
