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

// A file whose alpha is only 0 and 255 (GIMP's indexed images, colour keys)
// says nothing of semi-transparency: alpha 255 shows a word with bit 15 as
// well, and a changed pixel prefers its colour's opaque word.
TEST(RebuildAlpha, AlphaOfOnlyZeroAnd255MatchesBothVisibleWords) {
    const std::vector<uint16_t> words = {0x801F, 0x001F, 0x0000, 0x8000, 0x83E0, 0x7C00};
    const std::vector<uint32_t> pixels = {
        0xFFF80000,  // 0x801F at alpha 255: unchanged
        0xFFF80000,  // 0x001F: unchanged
        0x00000000,  // the hole: unchanged
        0xFF000000,  // opaque black: unchanged
        0xFF0000F8,  // 0x83E0 painted blue: opaque 0x7C00
        0x00000000,  // 0x7C00 made a hole
    };
    const Bytes record = tim_direct15(6, 1, words);
    BmpImage image = alpha_image(6, 1, pixels);
    image.transparency = Transparency::holes;
    Bytes rebuilt;
    std::string error;
    RebuildCounts counts;
    ASSERT_EQ(rebuild_record(record, view_of(2, 6, 1, {}), image, false, rebuilt, error, &counts),
              RebuildResult::changed)
        << error;
    EXPECT_EQ(rebuilt, tim_direct15(6, 1, {0x801F, 0x001F, 0x0000, 0x8000, 0x7C00, 0x0000}));
    EXPECT_EQ(counts.pixels, 2);
    EXPECT_EQ(counts.transparency_only, 0);
}

struct IndexedRuleCase {
    const char *what;
    Transparency transparency;
    uint32_t pixel;   // pixel 3's new colour, 0xAARRGGBB (it showed green, index 6)
    int32_t want;     // its index, -1: refused
    const char *said; // the error, or "" (and then the counts below)
    int64_t black_holes, other_class;
};

// Table: the hole (0) before opaque black (1), red with bit 15 (2) before
// its opaque twin (3), blue only with bit 15 (4), grey only opaque (5),
// green (6).
const std::vector<uint16_t> rule_table = {0x0000, 0x8000, 0x801F, 0x001F, 0xFC00, 0x4210, 0x03E0, 0x0000};

const IndexedRuleCase indexed_rule_cases[] = {
    {"black from a file without transparency: opaque black", Transparency::none, 0xFF000000, 1, "", 0, 0},
    {"red from a file without transparency: the opaque twin", Transparency::none, 0xFFF80000, 3, "", 0, 0},
    {"semi-transparent red: the twin with bit 15", Transparency::graded, 0x80F80000, 2, "", 0, 0},
    {"opaque blue: the table's only blue, with bit 15", Transparency::graded, 0xFF0000F8, 4, "", 0, 1},
    {"opaque blue, alpha 0 and 255 only: the same", Transparency::holes, 0xFF0000F8, 4, "", 0, 1},
    {"semi-transparent grey: the table's only grey, opaque", Transparency::graded, 0x80808080, 5, "", 0, 1},
    {"alpha 0: the hole", Transparency::graded, 0x00123456, 0, "", 0, 0},
    {"a colour the table lacks, with the nearest", Transparency::graded, 0xFFF00000, -1,
     "1 pixel has a colour that the entry's table lacks; it is at (3, 0), #F00000 alpha 255: the nearest table colour "
     "is #F80000 (index 3), one step away",
     0, 0},
};

TEST(RebuildAlpha, IndexedChangedPixelsTakeTheWordTheRulesSay) {
    std::vector<uint16_t> clut = rule_table;
    clut.resize(16, 0x7FFF);
    const Bytes indices = {0, 1, 2, 6, 4, 5, 6, 3};
    const Bytes record = tim_indexed(8, 16, 1, clut, 2, 1, pack_nibbles(indices));
    const RecordView view = view_of(8, 8, 1, clut);
    for (const IndexedRuleCase &c : indexed_rule_cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> pixels;
        for (const uint8_t i : indices) pixels.push_back(uint32_t{alpha_of_word(clut[i])} << 24 | rgb_of_word(clut[i]));
        if (c.transparency == Transparency::none)
            for (uint32_t &p : pixels) p |= 0xFF000000;
        if (c.transparency == Transparency::holes)
            for (uint32_t &p : pixels) p = (p >> 24) == 0 ? p : p | 0xFF000000;
        pixels[3] = c.pixel;
        BmpImage image = alpha_image(8, 1, pixels);
        image.has_alpha = c.transparency != Transparency::none;
        image.transparency = c.transparency;
        Bytes rebuilt;
        std::string error;
        RebuildCounts counts;
        const RebuildResult result = rebuild_record(record, view, image, false, rebuilt, error, &counts);
        if (c.want < 0) {
            EXPECT_EQ(result, RebuildResult::failed);
            EXPECT_EQ(error, c.said);
            continue;
        }
        ASSERT_EQ(result, RebuildResult::changed) << error;
        Bytes want = indices;
        want[3] = static_cast<uint8_t>(c.want);
        EXPECT_EQ(Bytes(rebuilt.end() - 4, rebuilt.end()), pack_nibbles(want));
        EXPECT_EQ(counts.pixels, 1);
        EXPECT_EQ(counts.black_holes, c.black_holes);
        EXPECT_EQ(counts.other_class, c.other_class);
    }
}

// Painted black where the table's only black is the hole: from a file that
// cannot tell, the hole, counted; from a file that says opaque, refused;
// alpha 0 where the table has no hole, refused with its place.
TEST(RebuildAlpha, BlackAndHolesWhereTheTableLacksTheirWords) {
    std::vector<uint16_t> only_hole = {0x0000, 0x001F, 0x03E0};
    only_hole.resize(16, 0x7FFF);
    const Bytes indices = {1, 1, 2, 2};
    const Bytes record = tim_indexed(8, 16, 1, only_hole, 1, 1, pack_nibbles(indices));
    BmpImage image = alpha_image(4, 1, {0xFFF80000, 0xFF000000, 0xFF000000, 0xFF00F800});
    image.has_alpha = false;
    image.transparency = Transparency::none;
    Bytes rebuilt;
    std::string error;
    RebuildCounts counts;
    ASSERT_EQ(rebuild_record(record, view_of(8, 4, 1, only_hole), image, false, rebuilt, error, &counts),
              RebuildResult::changed)
        << error;
    EXPECT_EQ(counts.black_holes, 2);
    EXPECT_EQ(Bytes(rebuilt.end() - 2, rebuilt.end()), pack_nibbles({1, 0, 0, 2}));

    image.has_alpha = true;
    image.transparency = Transparency::holes;
    EXPECT_EQ(rebuild_record(record, view_of(8, 4, 1, only_hole), image, false, rebuilt, error),
              RebuildResult::failed);
    EXPECT_EQ(error, "2 pixels have colours that the entry's table lacks; the first is at (1, 0), #000000 alpha 255: "
                     "the table's only black is the transparent 0x0000");

    std::vector<uint16_t> no_hole = {0x8000, 0x001F, 0x03E0};
    no_hole.resize(16, 0x7FFF);
    const Bytes record2 = tim_indexed(8, 16, 1, no_hole, 1, 1, pack_nibbles(indices));
    image.pixels = {0xFFF80000, 0x00000000, 0xFF00F800, 0x00FFFFFF};
    EXPECT_EQ(rebuild_record(record2, view_of(8, 4, 1, no_hole), image, false, rebuilt, error), RebuildResult::failed);
    EXPECT_EQ(error, "alpha 0 at (1, 0) and 1 more pixel: the table has no transparent colour");
}

struct PaletteAlphaCase {
    const char *what;
    Transparency transparency;
    size_t given;  // entries tRNS gives
    std::vector<uint8_t> alpha;
    std::vector<uint16_t> want;
    int64_t table_colours, bit15_only;
};

// --palette: a tRNS shorter than the palette, or one of only 0 and 255,
// leaves bit 15 of the entries it does not make transparent as it was;
// the counts tell changes of bit 15 only apart.
TEST(RebuildAlpha, PaletteAlphaOnlyWhereTheFileGivesIt) {
    std::vector<uint16_t> clut = {0x801F, 0x83E0, 0x7C00, 0x8000};
    clut.resize(16, 0x7FFF);
    const Bytes record = tim_indexed(8, 16, 1, clut, 1, 1, pack_nibbles({0, 1, 2, 3}));
    const PaletteAlphaCase cases[] = {
        {"GIMP's indexed file: alpha 255 where the table has bit 15, 0 for a hole", Transparency::holes, 4,
         {255, 255, 255, 0}, {0x801F, 0x83E0, 0x7C00, 0x0000}, 1, 1},
        {"a graded tRNS of three entries: bit 15 cleared, kept, set; the fourth as it was", Transparency::graded, 3,
         {255, 128, 128, 255}, {0x001F, 0x83E0, 0xFC00, 0x8000}, 2, 2},
    };
    for (const PaletteAlphaCase &c : cases) {
        SCOPED_TRACE(c.what);
        BmpImage image = palette_image(clut, 4);
        image.indices = {0, 1, 2, 3};
        image.has_alpha = true;
        image.transparency = c.transparency;
        image.palette_alpha_given = c.given;
        std::copy(c.alpha.begin(), c.alpha.end(), image.palette_alpha.begin());
        for (const uint8_t i : image.indices)
            image.pixels.push_back(uint32_t{image.palette_alpha[i]} << 24 | image.palette[i]);
        Bytes rebuilt;
        std::string error;
        RebuildCounts counts;
        ASSERT_EQ(rebuild_record(record, view_of(8, 4, 1, clut), image, true, rebuilt, error, &counts),
                  RebuildResult::changed)
            << error;
        for (size_t i = 0; i < c.want.size(); i++) EXPECT_EQ(word_at(rebuilt, 20 + 2 * i), c.want[i]) << "entry " << i;
        EXPECT_EQ(counts.table_colours, c.table_colours);
        EXPECT_EQ(counts.table_bit15_only, c.bit15_only);
    }
}

// --palette on an editor's reordering is refused before anything changes;
// an edit of a few entries is taken.
TEST(RebuildAlpha, PaletteReorderedIsRefused) {
    std::vector<uint16_t> clut;
    for (uint16_t i = 0; i < 16; i++) clut.push_back(static_cast<uint16_t>(0x0842 * i + 1));
    Bytes indices;
    for (uint8_t i = 0; i < 16; i++) indices.push_back(i);
    const Bytes record = tim_indexed(8, 16, 1, clut, 4, 1, pack_nibbles(indices));
    // An entry inserted at 0 shifts every colour one place on.
    std::vector<uint16_t> shifted = {0x0000};
    shifted.insert(shifted.end(), clut.begin(), clut.end() - 1);
    BmpImage image = palette_image(shifted, 16);
    image.indices.clear();
    for (uint8_t i = 0; i < 16; i++) image.indices.push_back(static_cast<uint8_t>(i < 15 ? i + 1 : 0));
    for (const uint8_t i : image.indices) image.pixels.push_back(0xFF000000 | image.palette[i]);
    Bytes rebuilt;
    std::string error;
    EXPECT_EQ(rebuild_record(record, view_of(8, 16, 1, clut), image, true, rebuilt, error), RebuildResult::failed);
    EXPECT_EQ(error, "the palette is the entry's table reordered (15 of 16 colours at other positions); --palette "
                     "takes positions as table entries, so this would rewrite the table; import without --palette "
                     "to match colours");
    // Without --palette the same file is matched by colour: only pixel 15,
    // whose colour the palette dropped, is refused.
    EXPECT_EQ(rebuild_record(record, view_of(8, 16, 1, clut), image, false, rebuilt, error), RebuildResult::failed);
    EXPECT_NE(error.find("(15, 0)"), std::string::npos) << error;
}

}  // namespace
