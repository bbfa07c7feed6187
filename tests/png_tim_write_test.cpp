// The PNG and TIM files paco writes, judged by Pillow and ImageMagick: size,
// colours, palette order and alpha; and a TIM file read back into the
// image the way into a record takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "colour_word.h"
#include "fixture.h"
#include "paco2bmp.h"
#include "picture_tools.h"
#include "read_png.h"
#include "tim_file.h"
#include "write_png.h"

namespace {

// Every kind of word: both blacks, bit 15 over a colour, white, each
// channel alone.
const std::vector<uint16_t> special_words = {0x0000, 0x8000, 0x8123, 0x0123, 0x7FFF, 0xFFFF, 0x001F, 0x83E0, 0x7C00};

// The words become bytes through put16, the form in which encode_png is given both direct rows and
// palettes.
Bytes words_bytes(const std::vector<uint16_t> &words) {
    Bytes b;
    for (const uint16_t w : words) put16(b, w);
    return b;
}

// Alpha goes in bits 24-31 over 0xRRGGBB, the same packing argb_at makes, so an expected word and
// a decoded pixel compare as two plain numbers.
uint32_t argb_of_word(uint16_t w) { return uint32_t{alpha_of_word(w)} << 24 | rgb_of_word(w); }

// i counts pixels, not bytes: pixel 2 is bytes 8 to 11. F8 00 00 FF gives 0xFFF80000. The widening
// to uint32_t comes before the shift because 255 << 24 does not fit an int. Nothing checks i, so
// the callers assert the size of the decoded bytes first.
uint32_t argb_at(const Bytes &rgba, size_t i) {
    return uint32_t{rgba[4 * i + 3]} << 24 | uint32_t{rgba[4 * i]} << 16 | uint32_t{rgba[4 * i + 1]} << 8 |
           rgba[4 * i + 2];
}

// Bit 15 decides between the blacks: 0x0000 is fully transparent, 0x8000 opaque. Over a colour it
// gives 254 instead of 255, so the two forms of one colour stay distinct after decoding.
TEST(ColourWord, AlphaTellsTheTwoBlacksApart) {
    EXPECT_EQ(alpha_of_word(0x0000), 0);
    EXPECT_EQ(alpha_of_word(0x8000), 255);
    EXPECT_EQ(alpha_of_word(0x8123), 254);
    EXPECT_EQ(alpha_of_word(0x0123), 255);
    // A full 5-bit channel, 31, becomes 0xF8 and not 0xFF; the comparisons of whole pixels below
    // depend on this.
    EXPECT_EQ(rgb_of_word(0x7FFF), 0xF8F8F8u);
    EXPECT_EQ(rgb_of_word(0x001F), 0xF80000u);  // red in bits 0-4
    EXPECT_EQ(rgb_of_word(0x7C00), 0x0000F8u);
}

// Runs the outside decoders on a file already written under path() and hands back what they left
// there. The output names are fixed, so a second decode in the same test replaces the first one's
// files; read them before decoding again.
class WrittenPictures : public PictureTools {
protected:
    // Pillow's and convert's decoding of `file` (RGBA bytes).
    Bytes pillow_rgba(const std::string &file) {
        // The second argument is a prefix. The tests also read pillow.mode, pillow.size,
        // pillow.idx, pillow.pal and pillow.trns, so this call has to come before them.
        pillow("decode '" + path(file) + "' '" + path("pillow") + "'");
        return read_file(path("pillow.rgba"));
    }
    Bytes magick_rgba(const std::string &file) {
        // The rgba: output is raw pixels without a header, and -depth 8 fixes one byte per
        // channel, so the size must be 4 * width * height.
        tool("convert '" + path(file) + "' -depth 8 'rgba:" + path("magick.rgba") + "'");
        return read_file(path("magick.rgba"));
    }
    std::string magick_size(const std::string &file) {
        // The answer is taken from tool.log, so it has to be read before another command is run.
        tool("identify -format '%w %h' '" + path(file) + "'");
        return text("tool.log");
    }
};

// --- PNG -------------------------------------------------------------------------

TEST_F(WrittenPictures, DirectColourPngIsRgbaWithTheWordsAlpha) {
    REQUIRE_PILLOW();
    REQUIRE_IMAGEMAGICK();
    std::vector<uint16_t> words = picture15(12, 5, 3);
    // The nine special words take pixels 20 to 28 of 60, across the end of the second 12-pixel
    // row, so an error in stepping from row to row would show there too.
    std::copy(special_words.begin(), special_words.end(), words.begin() + 20);
    const Bytes rows = words_bytes(words);
    std::vector<uint8_t> png;
    std::string error;
    // Zero colours means direct colour: the rows hold the words themselves and the palette pointer
    // is null.
    ASSERT_TRUE(encode_png({12, 5, 0, rows.data(), nullptr}, png, error)) << error;
    write_file(path("direct.png"), png);
    // The offset is the 8-byte signature, 4 of chunk length, 4 of chunk type, 4 of width and 4 of
    // height: 24. The colour type is the byte after it.
    EXPECT_EQ(png.at(24), 8);  // bit depth
    EXPECT_EQ(png.at(25), 6);  // RGBA

    const Bytes pillow = pillow_rgba("direct.png");
    EXPECT_EQ(text("pillow.mode"), "RGBA");
    EXPECT_EQ(text("pillow.size"), "12 5");
    const Bytes magick = magick_rgba("direct.png");
    // These sizes are asserted, not just expected, because the loop would otherwise index past a
    // short decode.
    ASSERT_EQ(pillow.size(), 4 * words.size());
    ASSERT_EQ(magick.size(), 4 * words.size());
    for (size_t i = 0; i < words.size(); i++) {
        EXPECT_EQ(argb_at(pillow, i), argb_of_word(words[i])) << "pixel " << i;
        EXPECT_EQ(argb_at(magick, i), argb_of_word(words[i])) << "pixel " << i;
    }
}

// colours sizes the palette and decides whether the rows are packed two pixels to a byte;
// bit_depth is what the PNG header must then say.
struct IndexedCase {
    const char *name;
    int colours;  // 16 or 256
    int bit_depth;
};

class IndexedPng : public WrittenPictures, public ::testing::WithParamInterface<IndexedCase> {};

// The palette is the BMP file's, in its order, leftovers included; tRNS
// gives each entry its word's alpha.
TEST_P(IndexedPng, PaletteInOrderWithTrnsAndIndicesKept) {
    REQUIRE_PILLOW();
    REQUIRE_IMAGEMAGICK();
    const IndexedCase &c = GetParam();
    // The width must stay even: the packing below takes indices in pairs, and a 16-pixel row fills
    // exactly 8 bytes at 4 bits.
    const int width = 16, height = 6;
    std::vector<uint16_t> palette = palette15(c.colours, 11);
    // The special words take entries 2 to 10, which fits even the 16-colour palette, so both
    // blacks and a bit-15 colour are tested in tRNS.
    std::copy(special_words.begin(), special_words.end(), palette.begin() + 2);
    const Bytes palette_bytes = words_bytes(palette);
    const Bytes indices = picture_indices(width, height, c.colours, 5);
    Bytes rows = indices;
    if (c.colours == 16) {  // the BMP writer's 4-bit rows: the left pixel high
        rows.clear();
        // Indices 1 and 2 become 0x12. TIM rows have the nibbles the other way round, so
        // pack_nibbles, which the TIM records use, is not called here.
        for (size_t i = 0; i < indices.size(); i += 2) rows.push_back(static_cast<uint8_t>(indices[i] << 4 | indices[i + 1]));
    }
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(encode_png({width, height, c.colours, rows.data(), palette_bytes.data()}, png, error)) << error;
    write_file(path("indexed.png"), png);
    EXPECT_EQ(png.at(24), c.bit_depth);
    // Colour type 3 is a PNG with a palette.
    EXPECT_EQ(png.at(25), 3);

    const Bytes pillow = pillow_rgba("indexed.png");
    EXPECT_EQ(text("pillow.mode"), "P");
    // The decoder's indices are compared with the unpacked ones, so a palette that was reordered
    // with its indices remapped fails here though the picture would look right.
    EXPECT_EQ(read_file(path("pillow.idx")), indices);
    const Bytes pal = read_file(path("pillow.pal"));
    const Bytes trns = read_file(path("pillow.trns"));
    // The dumps may be longer than the palette; the entries compared are the palette's own.
    ASSERT_GE(pal.size(), 3 * palette.size());
    ASSERT_GE(trns.size(), palette.size());
    for (size_t i = 0; i < palette.size(); i++) {
        const uint32_t rgb = uint32_t{pal[3 * i]} << 16 | uint32_t{pal[3 * i + 1]} << 8 | pal[3 * i + 2];
        EXPECT_EQ(rgb, rgb_of_word(palette[i])) << "palette entry " << i;
        EXPECT_EQ(trns[i], alpha_of_word(palette[i])) << "palette entry " << i;
    }
    const Bytes magick = magick_rgba("indexed.png");
    ASSERT_EQ(magick.size(), 4 * indices.size());
    for (size_t i = 0; i < indices.size(); i++) {
        EXPECT_EQ(argb_at(pillow, i), argb_of_word(palette[indices[i]])) << "pixel " << i;
        EXPECT_EQ(argb_at(magick, i), argb_of_word(palette[indices[i]])) << "pixel " << i;
    }

    // And the reader gives back what was written, index for index.
    BmpImage back;
    // The reader takes the bytes from memory, and must give one index per pixel whatever the bit
    // depth: 96 for this 16 x 6 picture in both modes.
    ASSERT_TRUE(read_png(png.data(), png.size(), back, error)) << error;
    EXPECT_EQ(back.indices, indices);
    ASSERT_EQ(back.palette.size(), palette.size());
    for (size_t i = 0; i < palette.size(); i++) {
        EXPECT_EQ(back.palette[i], rgb_of_word(palette[i]));
        EXPECT_EQ(back.palette_alpha[i], alpha_of_word(palette[i]));
    }
}

// The case's name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modes, IndexedPng,
                         ::testing::Values(IndexedCase{"mode8_4bit", 16, 4}, IndexedCase{"mode9_8bit", 256, 8}),
                         [](const ::testing::TestParamInfo<IndexedCase> &info) { return std::string(info.param.name); });

TEST(PngWriter, ImageWithoutPixelsHasNoPngAndSaysSo) {
    std::vector<uint8_t> png;
    std::string error;
    // The row pointer is a real one, so the zero width is what the refusal has to be about.
    const uint8_t none[2] = {};
    EXPECT_FALSE(encode_png({0, 5, 0, none, nullptr}, png, error));
    EXPECT_NE(error.find("0 x 5"), std::string::npos) << error;
}

// --- TIM -------------------------------------------------------------------------

// A record as a TIM tool writes it: nothing to repair.
Bytes clean_indexed_record(uint8_t mode, const std::vector<uint16_t> &clut, uint16_t row_units, uint16_t height,
                           const Bytes &rows) {
    Bytes r;
    put32(r, 0x10);
    put32(r, mode);
    // A block's length counts its own 12-byte header: 4 for the length, then four 16-bit fields.
    // With 16 colours it is 12 + 32 = 44, with 256 it is 524.
    put32(r, 12 + 2 * static_cast<uint32_t>(clut.size()));
    put16(r, 0);
    put16(r, 480);
    put16(r, static_cast<uint32_t>(clut.size()));
    put16(r, 1);
    for (const uint16_t c : clut) put16(r, c);
    put32(r, 12 + static_cast<uint32_t>(rows.size()));
    put16(r, 320);
    put16(r, 0);
    // The width is in 16-bit units, not pixels: 4 units are 8 pixels at 8 bits, 1 unit is 4 pixels
    // at 4 bits. The caller must pass 2 * row_units * height bytes of rows; nothing here checks
    // it.
    put16(r, row_units);
    put16(r, height);
    r.insert(r.end(), rows.begin(), rows.end());
    return r;
}

TEST(TimWriter, RecordThatIsATimAlreadyIsWrittenAsItIs) {
    const Bytes rows = picture_indices(8, 3, 256, 2);
    const Bytes record = clean_indexed_record(9, palette15(256, 4), 4, 3, rows);
    std::vector<uint8_t> tim;
    TimRepairs repairs;
    std::string error;
    ASSERT_TRUE(tim_of_record(record.data(), record.size(), tim, repairs, error)) << error;
    EXPECT_EQ(tim, record);
    EXPECT_FALSE(repairs.any()) << repairs.text();
}

TEST(TimWriter, FieldsTheExtractorNeverReadsTakeTheLayoutsValue) {
    Bytes record = tim_direct15(6, 2, picture15(6, 2, 9));
    record[0] = 0x77;   // ID
    // Byte 6 lies in the flag word at bytes 4 to 7 but leaves the mode in byte 4 alone, so the
    // record still counts as mode 2.
    record[6] = 0x01;   // flag word, upper bytes
    record[8] = 0x00;   // the pixel block's length
    record.push_back(0xAB);  // a byte behind the pixels
    std::vector<uint8_t> tim;
    TimRepairs repairs;
    std::string error;
    ASSERT_TRUE(tim_of_record(record.data(), record.size(), tim, repairs, error)) << error;
    EXPECT_TRUE(repairs.id && repairs.flag && repairs.pixel_length);
    EXPECT_EQ(repairs.tail_bytes, 1u);
    EXPECT_EQ(repairs.text(), "ID, flag word, pixel-block length, 1 bytes behind the pixels left out");
    // The one byte less is the 0xAB. The 12 + 24 below comes from 6 x 2 pixels of 2 bytes, not
    // from the spoiled length field.
    ASSERT_EQ(tim.size(), record.size() - 1);
    EXPECT_EQ(load_le32(tim.data()), 0x10u);
    EXPECT_EQ(load_le32(tim.data() + 4), 2u);
    EXPECT_EQ(load_le32(tim.data() + 8), 12u + 24u);
    EXPECT_TRUE(std::equal(tim.begin() + 12, tim.end(), record.begin() + 12));
}

// The fixture's records hold other values than 0 in the high bytes the
// extractor does not read, and may have a gap before the pixel block.
TEST(TimWriter, GapAndHighBytesAreLeftOutOfTheFile) {
    const std::vector<uint16_t> clut = palette15(16, 7);
    // 8 x 4 pixels at 4 bits are 16 bytes, which are the 2 units by 4 rows given to tim_indexed;
    // its last argument is the gap.
    const Bytes rows = pack_nibbles(picture_indices(8, 4, 16, 3));
    const Bytes record = tim_indexed(8, 16, 1, clut, 2, 4, rows, 6);
    std::vector<uint8_t> tim;
    TimRepairs repairs;
    std::string error;
    ASSERT_TRUE(tim_of_record(record.data(), record.size(), tim, repairs, error)) << error;
    EXPECT_TRUE(repairs.table_length);
    EXPECT_TRUE(repairs.table_height);
    EXPECT_EQ(repairs.gap_bytes, 6u);
    EXPECT_EQ(tim.size(), clean_indexed_record(8, clut, 2, 4, rows).size());
    EXPECT_EQ(load_le32(tim.data() + 8), 12u + 32u);
    // The table's height is at 8 bytes of head, 4 of length and 6 of x, y and width: 18.
    EXPECT_EQ(load_le16(tim.data() + 18), 1u);
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), tim.end() - long(rows.size())));
}

TEST(TimReader, WordsComeBackWithTheirAlpha) {
    std::vector<uint16_t> words = special_words;
    const Bytes record = tim_direct15(static_cast<uint16_t>(words.size()), 1, words);
    BmpImage image;
    std::string error;
    ASSERT_TRUE(read_tim(record.data(), record.size(), mode_direct15, image, error)) << error;
    // The words bring alphas of 0, 254 and 255, which the image has to report as graded.
    EXPECT_TRUE(image.has_alpha && image.transparency == Transparency::graded);
    ASSERT_EQ(image.pixels.size(), words.size());
    for (size_t i = 0; i < words.size(); i++) EXPECT_EQ(image.pixels[i], argb_of_word(words[i])) << i;
}

TEST(TimReader, FourBitIndicesKeepTheLeftPixelInTheLowNibble) {
    std::vector<uint16_t> clut = palette15(16, 1);
    // Entry 3 becomes the transparent black, and the third pixel uses it, so its colour and alpha
    // must both come out as 0.
    clut[3] = 0x0000;
    // One unit is two bytes, four pixels: 0x21 gives 1 then 2, 0x43 gives 3 then 4.
    const Bytes record = clean_indexed_record(8, clut, 1, 1, {0x21, 0x43});
    BmpImage image;
    std::string error;
    ASSERT_TRUE(read_tim(record.data(), record.size(), mode_indexed4, image, error)) << error;
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.indices, (Bytes{1, 2, 3, 4}));
    ASSERT_EQ(image.palette_alpha.size(), 16u);
    EXPECT_EQ(image.palette_alpha[3], 0);
    EXPECT_EQ(image.pixels[2], 0u);
}

TEST(TimReader, OtherModeAndShortFileAreRefused) {
    const Bytes record = tim_direct15(4, 4, picture15(4, 4, 1));
    BmpImage image;
    std::string error;
    EXPECT_FALSE(read_tim(record.data(), record.size(), mode_indexed8, image, error));
    EXPECT_EQ(error, "the TIM file has pixel mode 2, the entry's is 9");
    // One byte less than the whole record is enough for a refusal; the mode is right this time, so
    // the length is what is judged.
    EXPECT_FALSE(read_tim(record.data(), record.size() - 1, mode_direct15, image, error));
    EXPECT_EQ(error, "the file ends inside the pixel block");
    const Bytes not_tim = {'B', 'M', 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(read_tim(not_tim.data(), not_tim.size(), mode_direct15, image, error));
}

// ImageMagick reads TIM files: it sees the size and the colours (at 5 bits,
// as it widens them by other rules) of every file paco writes.
struct TimCase {
    const char *name;
    Bytes record;
};

// The row units follow from the pixel widths: 12 pixels are 6 units at 8 bits and 3 at 4 bits. The
// direct record takes its width of 10 in pixels, which are units already.
std::vector<TimCase> tim_cases() {
    return {
        {"direct15", tim_direct15(10, 3, picture15(10, 3, 4))},
        {"indexed8_fixture_high_bytes", tim_indexed(9, 256, 1, palette15(256, 2), 6, 5, picture_indices(12, 5, 256, 8))},
        {"indexed4_with_gap", tim_indexed(8, 16, 1, palette15(16, 3), 3, 4, pack_nibbles(picture_indices(12, 4, 16, 6)), 10)},
    };
}

// Without this GoogleTest would print a failing case's parameter as raw bytes of the struct.
std::ostream &operator<<(std::ostream &os, const TimCase &c) { return os << c.name; }

class MagickTim : public WrittenPictures, public ::testing::WithParamInterface<TimCase> {};

TEST_P(MagickTim, ConvertReadsSizeAndColours) {
    REQUIRE_IMAGEMAGICK();
    const Bytes &record = GetParam().record;
    std::vector<uint8_t> tim;
    TimRepairs repairs;
    std::string error;
    ASSERT_TRUE(tim_of_record(record.data(), record.size(), tim, repairs, error)) << error;
    write_file(path("OUT00.TIM"), tim);
    // The mode is taken from the low byte alone, since the record's upper flag bytes need not be
    // 0.
    const int32_t mode = record[4];
    BmpImage ours;
    ASSERT_TRUE(read_tim(tim.data(), tim.size(), mode, ours, error)) << error;
    EXPECT_EQ(magick_size("OUT00.TIM"), std::to_string(ours.width) + " " + std::to_string(ours.height));
    const Bytes magick = magick_rgba("OUT00.TIM");
    ASSERT_EQ(magick.size(), 4 * ours.pixels.size());
    // The mask drops alpha and the low three bits of the channels: 31 widened to 0xFF or to 0xF8
    // is 0xF8 either way.
    for (size_t i = 0; i < ours.pixels.size(); i++)
        EXPECT_EQ(argb_at(magick, i) & 0xF8F8F8, ours.pixels[i] & 0xF8F8F8) << "pixel " << i;
}

// tim_cases() is called when the tests are registered, before any fixture exists, so it must not
// need one.
INSTANTIATE_TEST_SUITE_P(Records, MagickTim, ::testing::ValuesIn(tim_cases()),
                         [](const ::testing::TestParamInfo<TimCase> &info) { return std::string(info.param.name); });

}  // namespace
