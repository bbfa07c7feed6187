// Image back to record from PNG and TIM files, whose alpha tells the words
// apart: a pixel keeps its word or index when its colour at 5 bits and its
// alpha class (0; 1 to 254; 255) are what the word shows; a changed pixel
// takes alpha 0 as the hole, 1 to 254 as bit 15 set, 255 as bit 15 clear.
#include <gtest/gtest.h>

#include "colour_word.h"
#include "fixture.h"
#include "rebuild_record.h"

namespace {

BmpImage alpha_image(int width, int height, const std::vector<uint32_t> &pixels) {
    BmpImage im;
    im.width = width;
    im.height = height;
    im.bits = 32;
    im.pixels = pixels;
    im.has_alpha = true;
    im.transparency = Transparency::graded;
    return im;
}

RecordView view_of(int mode, int width, int height, const std::vector<uint16_t> &table) {
    RecordView v;
    v.mode = mode;
    v.width = width;
    v.height = height;
    v.table_words = static_cast<int32_t>(std::min<size_t>(table.size(), mode == 8 ? 16 : 256));
    v.palette.assign(256, 0);
    std::copy(table.begin(), table.begin() + v.table_words, v.palette.begin());
    return v;
}

// A 4-bit palette image of one row whose palette, with alpha, shows `table`;
// its indices are the caller's.
BmpImage palette_image(const std::vector<uint16_t> &table, int width) {
    BmpImage im;
    im.width = width;
    im.height = 1;
    im.bits = 4;
    im.indexed = true;
    for (const uint16_t w : table) {
        im.palette.push_back(rgb_of_word(w));
        im.palette_alpha.push_back(alpha_of_word(w));
    }
    return im;
}

uint16_t word_at(const Bytes &r, size_t at) { return static_cast<uint16_t>(r[at] | r[at + 1] << 8); }

struct AlphaCase {
    const char *what;
    uint16_t old_word;
    uint32_t pixel;  // 0xAARRGGBB
    uint16_t want;
};

const AlphaCase direct_cases[] = {
    {"hole left alone", 0x0000, 0x00000000, 0x0000},
    {"hole with any colour under alpha 0 stays a hole", 0x0000, 0x00F8F8F8, 0x0000},
    {"opaque black left alone", 0x8000, 0xFF000000, 0x8000},
    {"semi-transparent colour left alone", 0x801F, 0xFEF80000, 0x801F},
    {"plain colour left alone", 0x001F, 0xFFF80000, 0x001F},
    {"bit 15 set by alpha 1 to 254", 0x001F, 0x80F80000, 0x801F},
    {"bit 15 cleared by alpha 255", 0x801F, 0xFFF80000, 0x001F},
    {"opaque black made a hole", 0x8000, 0x00000000, 0x0000},
    {"colour made a hole", 0x03E0, 0x0000F800, 0x0000},
    {"hole painted opaque black", 0x0000, 0xFF000000, 0x8000},
    {"hole painted a colour", 0x0000, 0xFF0000F8, 0x7C00},
    {"hole painted semi-transparent", 0x0000, 0x400000F8, 0xFC00},
    {"changed colour, opaque", 0x801F, 0xFF00F800, 0x03E0},
    {"colour changed to black", 0x03E0, 0xFF070707, 0x8000},
};

TEST(RebuildAlpha, DirectWordsFollowColourAndAlphaClass) {
    std::vector<uint16_t> words;
    std::vector<uint32_t> pixels;
    for (const AlphaCase &c : direct_cases) {
        words.push_back(c.old_word);
        pixels.push_back(c.pixel);
    }
    const int n = static_cast<int>(words.size());
    const Bytes record = tim_direct15(static_cast<uint16_t>(n), 1, words);
    Bytes rebuilt;
    std::string error;
    ASSERT_EQ(rebuild_record(record, view_of(2, n, 1, {}), alpha_image(n, 1, pixels), false, rebuilt, error),
              RebuildResult::changed)
        << error;
    for (size_t i = 0; i < words.size(); i++)
        EXPECT_EQ(word_at(rebuilt, 20 + 2 * i), direct_cases[i].want) << direct_cases[i].what;
}

// Every word read back through its own alpha is kept: the PNG and TIM
// files paco writes go back unchanged.
TEST(RebuildAlpha, EveryWordShownWithItsAlphaIsKept) {
    std::vector<uint16_t> words;
    for (uint32_t w = 0; w < 0x10000; w += 7) words.push_back(static_cast<uint16_t>(w));
    words.push_back(0x0000);
    words.push_back(0x8000);
    std::vector<uint32_t> pixels;
    for (const uint16_t w : words) pixels.push_back(uint32_t{alpha_of_word(w)} << 24 | rgb_of_word(w) | 0x070707);
    const int n = static_cast<int>(words.size());
    const Bytes record = tim_direct15(static_cast<uint16_t>(n), 1, words);
    Bytes rebuilt;
    std::string error;
    EXPECT_EQ(rebuild_record(record, view_of(2, n, 1, {}), alpha_image(n, 1, pixels), false, rebuilt, error),
              RebuildResult::unchanged)
        << error;
}

// Indexed entries: the index whose word shows the pixel's colour and class.
TEST(RebuildAlpha, IndexedPixelsTakeTheIndexOfTheirColourAndClass) {
    const std::vector<uint16_t> table = {0x8000, 0x0000, 0x001F, 0x801F, 0x03E0, 0x0000};
    std::vector<uint16_t> clut = table;
    clut.resize(16, 0x7FFF);
    const Bytes indices = {4, 4, 4, 4, 4, 4, 4, 4};
    const Bytes record = tim_indexed(8, 16, 1, clut, 2, 1, pack_nibbles(indices));
    const RecordView view = view_of(8, 8, 1, clut);
    const std::vector<uint32_t> pixels = {
        0xFF000000,  // opaque black: index 0
        0x00123456,  // a hole: index 1, the lowest 0x0000
        0xFFF80000,  // red: index 2
        0x80F80000,  // red, semi-transparent: index 3
        0xFF00F800,  // green as it was: index 4 kept
        0x0000F800,  // green made a hole: index 1
        0xFE0000F8,  // blue, which the table lacks in either class
        0xFF00F800,
    };
    BmpImage image = alpha_image(8, 1, pixels);
    Bytes rebuilt;
    std::string error;
    EXPECT_EQ(rebuild_record(record, view, image, false, rebuilt, error), RebuildResult::failed);
    EXPECT_NE(error.find("1 pixel has a colour that the entry's table lacks"), std::string::npos) << error;
    EXPECT_NE(error.find("(6, 0)"), std::string::npos) << error;

    image.pixels[6] = 0xFE000000;  // no word shows a semi-transparent black: opaque black
    ASSERT_EQ(rebuild_record(record, view, image, false, rebuilt, error), RebuildResult::changed) << error;
    const size_t rows = rebuilt.size() - 4;
    const Bytes want = pack_nibbles({0, 1, 2, 3, 4, 1, 0, 4});
    EXPECT_EQ(Bytes(rebuilt.begin() + long(rows), rebuilt.end()), want);
}

// A palette file with tRNS tells the two blacks apart: a pixel moved from
// the hole's index to opaque black's is taken; without tRNS both show black
// and the old index stays.
TEST(RebuildAlpha, IndexMovedBetweenTheBlacksIsTakenOnlyWhenAlphaSaysSo) {
    std::vector<uint16_t> clut = {0x0000, 0x8000, 0x001F};
    clut.resize(16, 0x7FFF);
    const Bytes record = tim_indexed(8, 16, 1, clut, 1, 1, pack_nibbles({0, 1, 2, 0}));
    BmpImage image = palette_image(clut, 4);
    image.indices = {1, 0, 2, 0};  // the hole and opaque black swapped
    for (const bool trns : {true, false}) {
        SCOPED_TRACE(trns);
        image.has_alpha = trns;
        image.transparency = trns ? Transparency::graded : Transparency::none;
        image.palette_alpha_given = trns ? image.palette_alpha.size() : 0;
        image.pixels.clear();
        for (const uint8_t i : image.indices)
            image.pixels.push_back(uint32_t{trns ? image.palette_alpha[i] : uint8_t{255}} << 24 | image.palette[i]);
        Bytes rebuilt;
        std::string error;
        const RebuildResult result = rebuild_record(record, view_of(8, 4, 1, clut), image, false, rebuilt, error);
        if (!trns) {
            EXPECT_EQ(result, RebuildResult::unchanged) << error;
            continue;
        }
        ASSERT_EQ(result, RebuildResult::changed) << error;
        EXPECT_EQ(Bytes(rebuilt.end() - 2, rebuilt.end()), pack_nibbles({1, 0, 2, 0}));
    }
}

// --palette with tRNS: each table word follows its entry's colour and alpha.
TEST(RebuildAlpha, PaletteAlphaSetsTheTableWordsBit15) {
    std::vector<uint16_t> clut = {0x8000, 0x0000, 0x001F, 0x801F};
    clut.resize(16, 0x7FFF);
    const Bytes record = tim_indexed(8, 16, 1, clut, 1, 1, pack_nibbles({0, 1, 2, 3}));
    BmpImage image = palette_image(clut, 4);
    image.has_alpha = true;
    image.transparency = Transparency::graded;
    image.palette_alpha_given = image.palette_alpha.size();
    image.indices = {0, 1, 2, 3};
    for (const uint8_t i : image.indices) image.pixels.push_back(uint32_t{image.palette_alpha[i]} << 24 | image.palette[i]);
    Bytes rebuilt;
    std::string error;
    EXPECT_EQ(rebuild_record(record, view_of(8, 4, 1, clut), image, true, rebuilt, error), RebuildResult::unchanged)
        << error;

    image.palette_alpha[0] = 0;    // opaque black made the hole
    image.palette_alpha[2] = 200;  // red made semi-transparent
    image.palette_alpha[3] = 255;  // and this one opaque
    image.palette_alpha[1] = 255;  // the hole made opaque black
    ASSERT_EQ(rebuild_record(record, view_of(8, 4, 1, clut), image, true, rebuilt, error), RebuildResult::changed)
        << error;
    EXPECT_EQ(word_at(rebuilt, 20), 0x0000);
    EXPECT_EQ(word_at(rebuilt, 22), 0x8000);
    EXPECT_EQ(word_at(rebuilt, 24), 0x801F);
    EXPECT_EQ(word_at(rebuilt, 26), 0x001F);
}

}  // namespace
