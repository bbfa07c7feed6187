// Image back to record, on records from the fixture builder and images
// given pixel by pixel: which words and indices change, which stay exactly
// as they were, and what is refused.
#include <gtest/gtest.h>

#include "fixture.h"
#include "rebuild_record.h"

namespace {

constexpr uint32_t opaque = 0xFF000000;

BmpImage direct_bmp(int width, int height, const std::vector<uint32_t> &pixels, bool has_alpha = false) {
    BmpImage im;
    im.width = width;
    im.height = height;
    im.bits = has_alpha ? 32 : 24;
    im.pixels = pixels;
    im.has_alpha = has_alpha;
    if (has_alpha) im.transparency = transparency_of_alpha(pixels, [](uint32_t p) { return p >> 24; });
    im.hole_shows_black = true;
    return im;
}

BmpImage indexed_bmp(int width, int height, const std::vector<uint32_t> &palette, const Bytes &indices) {
    BmpImage im;
    im.width = width;
    im.height = height;
    im.bits = palette.size() <= 16 ? 4 : 8;
    im.indexed = true;
    im.palette = palette;
    im.indices = indices;
    for (uint8_t i : indices) im.pixels.push_back(opaque | palette.at(i));
    return im;
}

uint32_t rgb_of(uint16_t c) { return (c & 0x1Fu) << 19 | (c >> 5 & 0x1Fu) << 11 | (c >> 10 & 0x1Fu) << 3; }

RecordView view_of(int mode, int width, int height, const std::vector<uint16_t> &table,
                   const std::vector<uint16_t> &behind = {}) {
    RecordView v;
    v.mode = mode;
    v.width = width;
    v.height = height;
    v.table_words = static_cast<int32_t>(std::min<size_t>(table.size(), mode == 8 ? 16 : 256));
    v.palette.assign(256, 0);
    std::copy(table.begin(), table.begin() + v.table_words, v.palette.begin());
    std::copy(behind.begin(), behind.end(), v.palette.begin() + v.table_words);
    return v;
}

uint16_t word_at(const Bytes &r, size_t at) { return static_cast<uint16_t>(r[at] | r[at + 1] << 8); }

// The palette a BMP shows for a table (and what stands behind it).
std::vector<uint32_t> shown_palette(const RecordView &v, size_t entries) {
    std::vector<uint32_t> p;
    for (size_t i = 0; i < entries; i++) p.push_back(rgb_of(v.palette[i]));
    return p;
}

struct DirectCase {
    uint16_t old_word;
    uint32_t pixel;  // 0xAARRGGBB
    uint16_t want;
};

TEST(RebuildDirect, UntouchedWordsStayExactlyAndChangedOnesFollowTheBlackRule) {
    const DirectCase cases[] = {
        {0x0000, opaque | 0x000000, 0x0000},  // transparent, left black: stays transparent
        {0x8000, opaque | 0x000000, 0x8000},  // opaque black stays opaque black
        {0x801F, opaque | 0xF80000, 0x801F},  // bit 15 of an untouched colour stays
        {0x801F, opaque | 0xFF0707, 0x801F},  // the same at 5 bits per channel
        {0x001F, opaque | 0x00F800, 0x03E0},  // a new colour
        {0x801F, opaque | 0x00F800, 0x03E0},  // changed and opaque: bit 15 clear
        {0x03E0, opaque | 0x000000, 0x8000},  // changed to black: opaque black, not a hole
        {0x83E0, opaque | 0x070707, 0x8000},  // black at 5 bits too
        {0x0000, opaque | 0xF80000, 0x001F},  // transparent painted red
        {0x8000, opaque | 0x0000F8, 0x7C00},  // opaque black painted blue
        {0x7C00, 0x00F80000, 0x0000},         // alpha 0: transparent, whatever its colour
    };
    std::vector<uint16_t> words;
    std::vector<uint32_t> pixels;
    for (const DirectCase &c : cases) {
        words.push_back(c.old_word);
        pixels.push_back(c.pixel);
    }
    const auto n = static_cast<uint16_t>(words.size());
    Bytes record = tim_direct15(n, 1, words);
    record.insert(record.end(), {0xEE, 0xEF});  // bytes behind the pixels are kept
    const RecordView view = view_of(2, n, 1, {});
    Bytes rebuilt;
    std::string error;
    ASSERT_EQ(rebuild_record(record, view, direct_bmp(n, 1, pixels, true), false, rebuilt, error),
              RebuildResult::changed)
        << error;
    ASSERT_EQ(rebuilt.size(), record.size());
    EXPECT_TRUE(std::equal(record.begin(), record.begin() + 20, rebuilt.begin()));
    EXPECT_EQ(rebuilt[rebuilt.size() - 2], 0xEE);
    EXPECT_EQ(rebuilt.back(), 0xEF);
    for (size_t i = 0; i < words.size(); i++)
        EXPECT_EQ(word_at(rebuilt, 20 + 2 * i), cases[i].want) << "pixel " << i << std::hex << " old " << cases[i].old_word;

    // Without an alpha mask the fourth byte means nothing: that pixel is red.
    ASSERT_EQ(rebuild_record(record, view, direct_bmp(n, 1, pixels, false), false, rebuilt, error),
              RebuildResult::changed);
    EXPECT_EQ(word_at(rebuilt, 20 + 2 * 10), 0x001F);
}

TEST(RebuildDirect, TheImageAsShownIsUnchangedAndAnotherSizeIsRefused) {
    const std::vector<uint16_t> words = {0x0000, 0x8000, 0xFFFF, 0x1234, 0x7FFF, 0x0001};
    const Bytes record = tim_direct15(3, 2, words);
    std::vector<uint32_t> shown;
    for (uint16_t w : words) shown.push_back(opaque | rgb_of(w));
    Bytes rebuilt = {1};
    std::string error;
    EXPECT_EQ(rebuild_record(record, view_of(2, 3, 2, {}), direct_bmp(3, 2, shown), false, rebuilt, error),
              RebuildResult::unchanged);
    EXPECT_TRUE(rebuilt.empty());
    EXPECT_EQ(rebuild_record(record, view_of(2, 3, 2, {}), direct_bmp(2, 3, shown), false, rebuilt, error),
              RebuildResult::failed);
    EXPECT_EQ(error, "the image is 2 x 3 pixels, the entry's is 3 x 2");
}

// A mode-9 record of 4 x 2 pixels whose table has `table` words.
Bytes mode9(const std::vector<uint16_t> &table, const Bytes &indices, uint32_t clut_gap = 0) {
    return tim_indexed(9, static_cast<uint16_t>(table.size()), 1, table, 2, 2, indices, clut_gap);
}

const std::vector<uint16_t> table = {0x0000, 0x001F, 0x03E0, 0x801F, 0x7C00, 0x8000};  // 3 = 1 with bit 15

TEST(RebuildIndexed, AnAgreeingPaletteIsTakenIndexByIndex) {
    const Bytes indices = {0, 1, 2, 3, 4, 5, 0, 1};
    const Bytes record = mode9(table, indices, 3);
    const RecordView view = view_of(9, 4, 2, table, {0x1111, 0x2222});
    Bytes rebuilt;
    std::string error;
    // The last pixel's new index 7 lies behind the table and shows a colour
    // the table lacks.
    const Bytes edited = {1, 3, 2, 3, 4, 5, 0, 7};
    EXPECT_EQ(rebuild_record(record, view, indexed_bmp(4, 2, shown_palette(view, 256), edited), false, rebuilt, error),
              RebuildResult::failed);
    EXPECT_EQ(error, "1 pixel uses a palette index that the entry's table of 6 colours lacks; it is at (3, 1), index 7 "
                     "(#108840 alpha 255: the nearest table colour is #00F800 (index 2), 14 steps away)");

    // Indices 0 (the hole) and 3 (red with bit 15) show black and red as
    // index 5 (opaque black) and 1 do: a BMP file says nothing of
    // transparency, so a changed pixel takes the opaque word of its colour.
    const Bytes fits = {1, 0, 2, 3, 4, 3, 0, 5};
    // A palette of the table's six entries only agrees as well.
    ASSERT_EQ(rebuild_record(record, view, indexed_bmp(4, 2, shown_palette(view, 6), fits), false, rebuilt, error),
              RebuildResult::changed)
        << error;
    const Bytes want = mode9(table, {1, 5, 2, 3, 4, 1, 0, 5}, 3);
    EXPECT_EQ(rebuilt, want);
}

// An editor that maps every pixel to the first palette entry of its colour
// moves index 3 (opaque black, 0x8000) to index 0 (transparent, 0x0000),
// and index 4 (red with bit 15) to index 1: nothing visible changed, and
// every pixel keeps its index.
TEST(RebuildIndexed, APixelWhoseNewIndexShowsTheSameColourKeepsItsOldIndex) {
    std::vector<uint16_t> clut = {0x0000, 0x001F, 0x03E0, 0x8000, 0x801F};
    for (uint16_t i = 5; i < 256; i++) clut.push_back(static_cast<uint16_t>(0x0421 * (i % 31) + 0x20 * (i / 31)));
    const Bytes indices = {0, 1, 2, 3, 3, 4, 2, 1};
    const Bytes record = mode9(clut, indices);
    const RecordView view = view_of(9, 4, 2, clut);
    const Bytes first_of_colour = {0, 1, 2, 0, 0, 1, 2, 1};
    Bytes rebuilt;
    std::string error;
    EXPECT_EQ(rebuild_record(record, view, indexed_bmp(4, 2, shown_palette(view, 256), first_of_colour), false,
                             rebuilt, error),
              RebuildResult::unchanged)
        << error;
    // A real change next to them is still taken index by index.
    Bytes edited = first_of_colour;
    edited[7] = 2;
    ASSERT_EQ(rebuild_record(record, view, indexed_bmp(4, 2, shown_palette(view, 256), edited), false, rebuilt, error),
              RebuildResult::changed)
        << error;
    EXPECT_EQ(rebuilt, mode9(clut, {0, 1, 2, 3, 3, 4, 2, 2}));
}

// An index behind the table whose colour the table holds is matched as a
// colour is: the lowest index of that colour.
TEST(RebuildIndexed, AnIndexBehindTheTableWhoseColourTheTableHoldsTakesItsLowestIndex) {
    const Bytes indices = {0, 1, 2, 3, 4, 5, 0, 1};
    const Bytes record = mode9(table, indices);
    // Behind the six words: an earlier record's green (0x03E0) and red with
    // bit 15 (0x801F).
    const RecordView view = view_of(9, 4, 2, table, {0x03E0, 0x801F});
    Bytes edited = indices;
    edited[0] = 6;  // green: index 2
    edited[2] = 7;  // red: index 1, the lowest of 1 and 3
    edited[4] = 6;  // the same green
    Bytes rebuilt;
    std::string error;
    ASSERT_EQ(rebuild_record(record, view, indexed_bmp(4, 2, shown_palette(view, 256), edited), false, rebuilt, error),
              RebuildResult::changed)
        << error;
    EXPECT_EQ(rebuilt, mode9(table, {2, 1, 1, 3, 2, 5, 0, 1}));
}

TEST(RebuildIndexed, AnIndexBehindTheTableStaysWhereTheUserLeftIt) {
    const Bytes indices = {0, 7, 2, 3, 4, 5, 0, 1};  // pixel 1 shows a colour an earlier record left
    const Bytes record = mode9(table, indices);
    const RecordView view = view_of(9, 4, 2, table, {0x1111, 0x2222});
    Bytes edited = indices;
    edited[0] = 4;
    Bytes rebuilt;
    std::string error;
    ASSERT_EQ(rebuild_record(record, view, indexed_bmp(4, 2, shown_palette(view, 256), edited), false, rebuilt, error),
              RebuildResult::changed)
        << error;
    EXPECT_EQ(rebuilt, mode9(table, edited));
}

TEST(RebuildIndexed, OtherImagesAreTakenColourByColourLowestIndexFirst) {
    const Bytes indices = {3, 1, 2, 0, 5, 4, 6, 1};
    const Bytes record = mode9(table, indices);
    const RecordView view = view_of(9, 4, 2, table, {0x2222});
    std::vector<uint32_t> px;
    for (uint8_t i : indices) px.push_back(opaque | rgb_of(view.palette[i]));
    // 0: shows what it showed (index 3, the second of two reds): stays 3.
    // 1: red again, stays 1.  2: now red: the lowest red is 1.
    // 3: black (0x0000) now blue: 4.  4: black (0x8000), left: stays 5.
    // 5: blue now black: opaque black, 5.  6: index 6, behind the
    // table, left as it was.  7: red now green: 2.
    px[2] = opaque | 0xF80000;
    px[3] = opaque | 0x0000F8;
    px[5] = opaque | 0x000000;
    px[7] = opaque | 0x00F800;
    Bytes rebuilt;
    std::string error;
    ASSERT_EQ(rebuild_record(record, view, direct_bmp(4, 2, px), false, rebuilt, error), RebuildResult::changed)
        << error;
    EXPECT_EQ(rebuilt, mode9(table, {3, 1, 1, 4, 5, 5, 6, 2}));

    // The same colours through a renumbered 4-bit palette.
    const std::vector<uint32_t> renumbered = {0x00F800, 0x0000F8, 0xF80000, 0x000000, rgb_of(0x2222)};
    const Bytes via = {2, 2, 2, 1, 3, 3, 4, 0};
    ASSERT_EQ(rebuild_record(record, view, indexed_bmp(4, 2, renumbered, via), false, rebuilt, error),
              RebuildResult::changed);
    EXPECT_EQ(rebuilt, mode9(table, {3, 1, 1, 4, 5, 5, 6, 2}));

    // A colour only an earlier record's leftovers hold is not the table's.
    px[0] = opaque | rgb_of(0x2222);
    px[1] = opaque | 0x123456;
    EXPECT_EQ(rebuild_record(record, view, direct_bmp(4, 2, px), false, rebuilt, error), RebuildResult::failed);
    EXPECT_EQ(error, "2 pixels have colours that the entry's table lacks; the first is at (0, 0), #108840 alpha 255: "
                     "the nearest table colour is #00F800 (index 2), 14 steps away");
}

TEST(RebuildIndexed, FourBitPixelsGoBackIntoTheirNibbles) {
    const std::vector<uint16_t> clut = {0x0000, 0x001F, 0x03E0, 0x7C00};
    const Bytes indices = {0, 1, 2, 3, 3, 2, 1, 0};
    const Bytes record = tim_indexed(8, 4, 1, clut, 1, 2, pack_nibbles(indices));
    const RecordView view = view_of(8, 4, 2, clut);
    Bytes edited = indices;
    edited[1] = 3;  // high nibble of the first byte
    edited[2] = 0;  // low nibble of the second
    edited[7] = 1;
    Bytes rebuilt;
    std::string error;
    RebuildCounts counts;
    ASSERT_EQ(rebuild_record(record, view, indexed_bmp(4, 2, shown_palette(view, 16), edited), false, rebuilt, error,
                             &counts),
              RebuildResult::changed)
        << error;
    EXPECT_EQ(rebuilt, tim_indexed(8, 4, 1, clut, 1, 2, pack_nibbles(edited)));
    EXPECT_EQ(counts.pixels, 3);
    EXPECT_EQ(counts.table_colours, 0);
}

TEST(RebuildIndexed, PaletteOptionReplacesTheTableColoursOnly) {
    // Two tables of sixteen: the image shows the first; the second stays.
    std::vector<uint16_t> clut(32);
    for (size_t i = 0; i < clut.size(); i++) clut[i] = static_cast<uint16_t>(0x0842 * i + 0x8000 * (i % 3 == 1));
    clut[0] = 0x0000;
    clut[1] = 0x801F;
    clut[2] = 0x03E0;
    const Bytes indices = {0, 1, 2, 3, 3, 2, 1, 0};
    const Bytes record = tim_indexed(8, 16, 2, clut, 1, 2, pack_nibbles(indices), 2);
    const RecordView view = view_of(8, 4, 2, clut);
    std::vector<uint32_t> palette = shown_palette(view, 16);
    palette[0] = 0x000000;  // as shown: 0x0000 stays transparent
    palette[1] = 0x00F800;  // keeps bit 15
    palette[2] = 0x000000;  // now black: 0x8000
    palette.resize(20, 0xABCDEF);  // entries a 4-bit palette never shows play no role
    Bytes edited = indices;
    edited[0] = 15;
    Bytes rebuilt;
    std::string error;
    RebuildCounts counts;
    ASSERT_EQ(rebuild_record(record, view, indexed_bmp(4, 2, palette, edited), true, rebuilt, error, &counts),
              RebuildResult::changed)
        << error;
    std::vector<uint16_t> want = clut;
    want[1] = 0x83E0;
    want[2] = 0x8000;
    EXPECT_EQ(rebuilt, tim_indexed(8, 16, 2, want, 1, 2, pack_nibbles(edited), 2));
    // The counts: one index, two words of the table (the second table is
    // not the entry's).
    EXPECT_EQ(counts.pixels, 1);
    EXPECT_EQ(counts.table_colours, 2);
}

TEST(RebuildIndexed, PaletteOptionCannotChangeColoursBehindAShortTable) {
    const std::vector<uint16_t> clut = {0x0000, 0x001F, 0x03E0, 0x7C00};
    const Bytes indices = {0, 1, 2, 3, 3, 2, 1, 0};
    const Bytes record = tim_indexed(8, 4, 1, clut, 1, 2, pack_nibbles(indices));
    const RecordView view = view_of(8, 4, 2, clut, {0x5555});
    std::vector<uint32_t> palette = shown_palette(view, 16);
    Bytes rebuilt;
    std::string error;
    EXPECT_EQ(rebuild_record(record, view, indexed_bmp(4, 2, palette, indices), true, rebuilt, error),
              RebuildResult::unchanged);
    // Behind the table the palette showed an earlier record's colours; the
    // record has nowhere to keep a change to them.
    palette[4] = 0xF8F8F8;
    EXPECT_EQ(rebuild_record(record, view, indexed_bmp(4, 2, palette, indices), true, rebuilt, error),
              RebuildResult::failed);
    EXPECT_EQ(error, "palette entry 4 is changed, but the entry's table has only 4 colours");
}

TEST(RebuildColour, EightBitChannelsDropTheirLowThreeBits) {
    EXPECT_EQ(colour15_of(0x000000), 0x0000);
    EXPECT_EQ(colour15_of(0xFFFFFF), 0x7FFF);
    EXPECT_EQ(colour15_of(0xF80000), 0x001F);
    EXPECT_EQ(colour15_of(0x00F800), 0x03E0);
    EXPECT_EQ(colour15_of(0x0000F8), 0x7C00);
    EXPECT_EQ(colour15_of(0xFF070707), 0x0000);
    EXPECT_EQ(colour15_of(0xA08820), 0x1234);  // the extractor shows 0x1234 as #A08820
}

}  // namespace
