// The BMP reader on files made by real third-party writers, ImageMagick's
// convert and Pillow, compared with those tools' own decoding of the same
// files: every pixel, and the palette indices wherever Pillow can tell them.
// The test makes its pictures itself (PPM, PAM or raw bytes), has the tool
// write them as BMP and decode them again, all in a temporary folder. A
// missing tool skips these tests, or fails them under CI=true.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fixture.h"
#include "picture_tools.h"
#include "read_bmp.h"

namespace {

// The pictures, as RGBA bytes top row first.
struct Picture {
    int width, height;
    Bytes rgba;
};

uint32_t mix(uint32_t v) {
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    return v;
}

// `colours` distinct colours (0 for as many as pixels) spread over the
// picture, in horizontal runs of `run` pixels; alpha varies when asked.
Picture picture(int width, int height, int colours, int run, bool alpha) {
    Picture p{width, height, {}};
    for (int i = 0; i < width * height; i++) {
        const int x = i % width, y = i / width;
        const auto n = static_cast<uint32_t>(y * 1000 + x / run);
        const uint32_t c = colours == 0 ? mix(n) : mix(mix(n) % static_cast<uint32_t>(colours) + 7);
        p.rgba.push_back(static_cast<uint8_t>(c));
        p.rgba.push_back(static_cast<uint8_t>(c >> 8));
        p.rgba.push_back(static_cast<uint8_t>(c >> 16));
        p.rgba.push_back(alpha ? static_cast<uint8_t>(c >> 24 | 1) : 255);
    }
    return p;
}

void write_pnm(const std::string &path, const Picture &p, bool alpha) {
    const std::string head =
        alpha ? "P7\nWIDTH " + std::to_string(p.width) + "\nHEIGHT " + std::to_string(p.height) +
                    "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
              : "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    Bytes file(head.begin(), head.end());
    for (size_t i = 0; i < p.rgba.size(); i += 4)
        file.insert(file.end(), p.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                    p.rgba.begin() + static_cast<std::ptrdiff_t>(i + (alpha ? 4 : 3)));
    write_file(path, file);
}

// Pillow's side: `write MODE W H RAW PALETTE OUT` makes a BMP from raw
// bytes (indices for P, 0 or 255 for 1, grey for L, RGB, RGBA);
// `decode BMP PREFIX` writes what Pillow reads: PREFIX.rgba, and for
// indexed images PREFIX.idx (the indices) and PREFIX.pal (its palette, RGB).
// Pillow opens a palette of greys as mode L, and two of black and white as
// mode 1: their values give the indices then.
const char pillow_script[] = R"(import sys
from PIL import Image
if sys.argv[1] == "write":
    mode, w, h, raw, pal, out = sys.argv[2:]
    data = open(raw, "rb").read()
    size = (int(w), int(h))
    if mode == "1":
        im = Image.frombytes("L", size, data).convert("1", dither=Image.Dither.NONE)
    else:
        im = Image.frombytes(mode, size, data)
    if mode == "P":
        im.putpalette(open(pal, "rb").read())
    im.save(out, "BMP")
else:
    im = Image.open(sys.argv[2])
    prefix = sys.argv[3]
    open(prefix + ".mode", "w").write(im.mode)
    if im.mode in ("P", "L", "1"):
        values = bytes(im.getdata())
        if im.mode == "1":
            values = bytes(1 if v else 0 for v in values)
        open(prefix + ".idx", "wb").write(values)
    if im.mode == "P":
        open(prefix + ".pal", "wb").write(bytes(im.getpalette()))
    open(prefix + ".rgba", "wb").write(im.convert("RGBA").tobytes())
)";

class ThirdPartyBmp : public PictureTools {
protected:
    ThirdPartyBmp() : PictureTools(pillow_script) {}
};

// How the file is expected to store the picture, so that each case shows
// it covers the layout it claims; and each channel's width in the file.
struct Stored {
    uint32_t header_size, bits, compression;
    bool has_alpha;
    int channel_bits[4];  // red, green, blue, alpha
};

// Compares the reader's pixels with a tool's RGBA decoding. A channel of n
// bits is compared at n bits (tools widen it to 8 bits by other rules than
// the reader's rounding: ImageMagick repeats the bits, Pillow drops the
// remainder), and the reader's 8-bit value must be that n-bit value
// rounded up to 8 bits. Without an alpha mask the reader's alpha is 255
// whatever the tool shows.
void expect_same_pixels(const BmpImage &image, const Bytes &theirs, const Stored &s) {
    ASSERT_EQ(theirs.size(), image.pixels.size() * 4);
    for (size_t i = 0; i < image.pixels.size(); i++) {
        const uint32_t ours = image.pixels[i];
        for (int c = 0; c < 4; c++) {
            const uint32_t mine = ours >> (c == 3 ? 24 : 16 - 8 * c) & 0xFF;
            if (c == 3 && !s.has_alpha) {
                ASSERT_EQ(mine, 255u) << "pixel " << i;
                continue;
            }
            const int n = s.channel_bits[c];
            const uint32_t max = (1u << n) - 1;
            const uint32_t value = uint32_t{theirs[4 * i + static_cast<size_t>(c)]} >> (8 - n);
            ASSERT_EQ(mine >> (8 - n), value) << "pixel " << i << " channel " << c;
            ASSERT_EQ(mine, (value * 255 + max / 2) / max) << "pixel " << i << " channel " << c;
        }
    }
}

void expect_stored(const BmpImage &image, const Picture &p, const Stored &s) {
    EXPECT_EQ(image.width, p.width);
    EXPECT_EQ(image.height, p.height);
    EXPECT_EQ(image.header_size, s.header_size);
    EXPECT_EQ(image.bits, static_cast<int32_t>(s.bits));
    EXPECT_EQ(image.compression, s.compression);
    EXPECT_EQ(image.has_alpha, s.has_alpha);
}

// --- ImageMagick -----------------------------------------------------------------

struct MagickCase {
    const char *name;
    Picture picture;
    bool alpha;           // the picture goes to convert with its alpha channel
    const char *options;  // convert's options and output format
    Stored stored;
};

std::ostream &operator<<(std::ostream &os, const MagickCase &c) { return os << c.name; }

constexpr int eight[4] = {8, 8, 8, 8};

Stored stored(uint32_t header_size, uint32_t bits, uint32_t compression, bool has_alpha = false,
              const int (&channels)[4] = eight) {
    return {header_size, bits, compression, has_alpha, {channels[0], channels[1], channels[2], channels[3]}};
}

std::vector<MagickCase> magick_cases() {
    // Odd widths, so that rows are padded and runs reach into the padding.
    const Picture two = picture(9, 3, 2, 1, false);
    const Picture six = picture(7, 5, 6, 1, false);
    const Picture many = picture(23, 11, 200, 1, false);
    const Picture flat = picture(37, 9, 40, 5, false);
    const Picture full = picture(13, 7, 0, 1, false);
    const Picture alpha = picture(6, 4, 0, 1, true);
    const int c565[4] = {5, 6, 5, 8}, c555[4] = {5, 5, 5, 8}, c1555[4] = {5, 5, 5, 1},
              c4444[4] = {4, 4, 4, 4};
    return {
        {"bmp2_4bit", six, false, "-type Palette bmp2:", stored(12, 4, 0)},
        {"bmp2_8bit", many, false, "-type Palette bmp2:", stored(12, 8, 0)},
        {"bmp2_24bit", full, false, "bmp2:", stored(12, 24, 0)},
        {"bmp3_1bit", two, false, "-type Palette bmp3:", stored(40, 1, 0)},
        {"bmp3_4bit", six, false, "-type Palette bmp3:", stored(40, 4, 0)},
        {"bmp3_8bit", many, false, "-type Palette -compress None bmp3:", stored(40, 8, 0)},
        {"bmp3_rle8", many, false, "-type Palette -compress RLE bmp3:", stored(40, 8, 1)},
        {"bmp3_rle8_runs", flat, false, "-type Palette -compress RLE bmp3:", stored(40, 8, 1)},
        {"bmp3_rle8_from_6_colours", six, false, "-type Palette -compress RLE bmp3:", stored(40, 8, 1)},
        {"bmp3_24bit", full, false, "bmp3:", stored(40, 24, 0)},
        {"bmp3_32bit_alpha_unmasked", alpha, true, "-define bmp3:alpha=true bmp3:", stored(40, 32, 0)},
        {"bmp_4bit", six, false, "-type Palette bmp:", stored(124, 4, 0)},
        {"bmp_rle8", many, false, "-type Palette -compress RLE bmp:", stored(124, 8, 1)},
        {"bmp_24bit", full, false, "bmp:", stored(124, 24, 0)},
        {"bmp_32bit_alpha", alpha, true, "bmp:", stored(124, 32, 3, true)},
        {"bmp_565", full, false, "-define bmp:subtype=RGB565 bmp:", stored(124, 16, 3, false, c565)},
        {"bmp_555", full, false, "-define bmp:subtype=RGB555 bmp:", stored(124, 16, 3, false, c555)},
        {"bmp_1555", alpha, true, "-define bmp:subtype=ARGB1555 bmp:", stored(124, 16, 3, true, c1555)},
        {"bmp_4444", alpha, true, "-define bmp:subtype=ARGB4444 bmp:", stored(124, 16, 3, true, c4444)},
    };
}

class MagickBmp : public ThirdPartyBmp, public ::testing::WithParamInterface<MagickCase> {};

TEST_P(MagickBmp, ReadsAsConvertDecodesIt) {
    REQUIRE_IMAGEMAGICK();
    const MagickCase &c = GetParam();
    const std::string in = path(c.alpha ? "in.pam" : "in.ppm"), bmp = path("out.bmp");
    write_pnm(in, c.picture, c.alpha);
    tool("convert '" + in + "' " + c.options + "'" + bmp + "'");
    tool("convert '" + bmp + "' -depth 8 'rgba:" + path("magick.rgba") + "'");

    BmpImage image;
    std::string error;
    ASSERT_TRUE(read_bmp_file(bmp, image, error)) << error;
    expect_stored(image, c.picture, c.stored);
    expect_same_pixels(image, read_file(path("magick.rgba")), c.stored);

    // convert cannot tell the indices; Pillow can, where it reads the file.
    if (!image.indexed) return;
    REQUIRE_PILLOW();
    pillow("decode '" + bmp + "' '" + path("pillow") + "'");
    EXPECT_EQ(read_file(path("pillow.idx")), image.indices);
    if (text("pillow.mode") != "P") return;
    const Bytes pal = read_file(path("pillow.pal"));
    ASSERT_GE(pal.size(), 3 * image.palette.size());
    for (size_t i = 0; i < image.palette.size(); i++)
        EXPECT_EQ(image.palette[i],
                  uint32_t{pal[3 * i]} << 16 | uint32_t{pal[3 * i + 1]} << 8 | pal[3 * i + 2])
            << "palette entry " << i;
}

INSTANTIATE_TEST_SUITE_P(Writers, MagickBmp, ::testing::ValuesIn(magick_cases()),
                         [](const ::testing::TestParamInfo<MagickCase> &info) {
                             return std::string(info.param.name);
                         });

// Files convert writes in other formats, saved under a .BMP name: the
// message says which kind they are.
TEST_F(ThirdPartyBmp, AnotherFormatUnderABmpNameIsNamed) {
    REQUIRE_IMAGEMAGICK();
    const std::string in = path("in.ppm");
    write_pnm(in, picture(6, 4, 5, 2, false), false);
    const std::pair<const char *, const char *> kinds[] = {
        {"png", "a PNG image"}, {"jpeg", "a JPEG image"}, {"gif", "a GIF image"}, {"tiff", "a TIFF image"}};
    for (const auto &k : kinds) {
        const std::string file = path(std::string(k.first) + ".BMP");
        tool("convert '" + in + "' " + k.first + ":'" + file + "'");
        BmpImage image;
        std::string error;
        EXPECT_FALSE(read_bmp_file(file, image, error));
        EXPECT_EQ(error, file + ": " + k.second + ", not a BMP file");
    }
    write_file(path("empty.BMP"), {});
    BmpImage image;
    std::string error;
    EXPECT_FALSE(read_bmp_file(path("empty.BMP"), image, error));
    EXPECT_EQ(error, path("empty.BMP") + ": empty file");
}

// --- Pillow ----------------------------------------------------------------------

struct PillowCase {
    const char *name;
    const char *mode;  // P, 1, L, RGB, RGBA
    int width, height;
    Stored stored;
    size_t palette_size;  // indexed: the entries the file holds
};

std::ostream &operator<<(std::ostream &os, const PillowCase &c) { return os << c.name; }

// Raw bytes of the mode's layout, and for P a palette of 6 colours.
Bytes raw_picture(const PillowCase &c) {
    const Picture p = picture(c.width, c.height, 0, 1, true);
    const std::string mode = c.mode;
    Bytes raw;
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        if (mode == "P")
            raw.push_back(static_cast<uint8_t>(p.rgba[i] % 6));
        else if (mode == "1")
            raw.push_back(p.rgba[i] % 2 == 0 ? 0 : 255);
        else if (mode == "L")
            raw.push_back(p.rgba[i]);
        else
            raw.insert(raw.end(), p.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                       p.rgba.begin() + static_cast<std::ptrdiff_t>(i + (mode == "RGB" ? 3 : 4)));
    }
    return raw;
}

class PillowBmp : public ThirdPartyBmp, public ::testing::WithParamInterface<PillowCase> {};

TEST_P(PillowBmp, ReadsAsPillowDecodesIt) {
    REQUIRE_PILLOW();
    const PillowCase &c = GetParam();
    write_file(path("in.raw"), raw_picture(c));
    write_file(path("in.pal"), {200, 10, 10, 10, 200, 10, 10, 10, 200, 0, 0, 0, 255, 255, 255, 90, 90, 90});
    const std::string bmp = path("out.bmp");
    pillow("write " + std::string(c.mode) + " " + std::to_string(c.width) + " " + std::to_string(c.height) +
           " '" + path("in.raw") + "' '" + path("in.pal") + "' '" + bmp + "'");
    pillow("decode '" + bmp + "' '" + path("pillow") + "'");

    BmpImage image;
    std::string error;
    ASSERT_TRUE(read_bmp_file(bmp, image, error)) << error;
    expect_stored(image, Picture{c.width, c.height, {}}, c.stored);
    expect_same_pixels(image, read_file(path("pillow.rgba")), c.stored);
    if (!image.indexed) return;
    EXPECT_EQ(image.palette.size(), c.palette_size);
    EXPECT_EQ(read_file(path("pillow.idx")), image.indices);
}

INSTANTIATE_TEST_SUITE_P(
    Writer, PillowBmp,
    ::testing::Values(PillowCase{"mode_P_short_palette", "P", 11, 5, stored(40, 8, 0), 6},
                      PillowCase{"mode_1", "1", 13, 3, stored(40, 1, 0), 2},
                      PillowCase{"mode_L", "L", 10, 4, stored(40, 8, 0), 256},
                      PillowCase{"mode_RGB", "RGB", 7, 6, stored(40, 24, 0), 0},
                      PillowCase{"mode_RGBA_alpha_unmasked", "RGBA", 5, 3, stored(40, 32, 0), 0}),
    [](const ::testing::TestParamInfo<PillowCase> &info) { return std::string(info.param.name); });

}  // namespace
