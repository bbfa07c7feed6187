// convert_record: the pixel mode, the sizes and moves of each mode, the
// colour tables in clut_buf, and records whose fields reach past the
// unpacked bytes.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "unit_support.h"

namespace {

// Builds records with tim_direct15 and tim_indexed, loads them into pixel_buf, runs
// convert_record, and judges it by the BMP files written and by the shared clut_buf, image_width
// and image_height. A record has to be loaded before it is converted; convert() does both for
// entry 0, and output() reads the T00.BMP that this leaves. Tests that convert under other names,
// or look at the buffers between the two steps, make the calls themselves. What one conversion
// leaves in clut_buf is still there for the next one in the same test.
class ConvertRecord : public RunState {
protected:
    // Converts the record as entry 0 of a package named T and returns the
    // names written.
    std::vector<std::string> convert(const Bytes &record, int64_t len = -1) {
        load_record(record, len);
        convert_record("T", 0);
        return written_files();
    }
    Bmp output() const { return read_bmp(out_path("T00.BMP")); }
};

const std::vector<std::string> one_file = {"T00.BMP"};
const std::vector<std::string> no_files = {};

// Records of each mode, small enough to check every pixel.
Bytes direct_record(uint16_t w, uint16_t h, uint32_t seed = 1) {
    return tim_direct15(w, h, picture15(w, h, seed));
}
Bytes indexed8_record(uint16_t w, uint16_t h, uint32_t seed = 2) {
    // The record gives its width in 16-bit words, and a word holds two 8-bit pixels: w = 8 is
    // stored as 4. An odd w would be rounded down and no longer match the indices.
    return tim_indexed(9, 256, 1, palette15(256, seed), static_cast<uint16_t>(w / 2), h,
                       picture_indices(w, h, 256, seed));
}
Bytes indexed4_record(uint16_t w, uint16_t h, uint32_t seed = 3) {
    // A word holds four 4-bit pixels, so w has to be a multiple of 4: 16 is stored as 4.
    return tim_indexed(8, 16, 1, palette15(16, seed), static_cast<uint16_t>(w / 4), h,
                       pack_nibbles(picture_indices(w, h, 16, seed)));
}

// Compares just the first colours.size() entries; what lies behind them is for the caller to
// check. A failed ASSERT leaves this helper, not the calling test.
void expect_palette(const Bmp &bmp, const std::vector<uint16_t> &colours) {
    for (size_t i = 0; i < colours.size(); i++)
        ASSERT_EQ(bmp.palette(static_cast<int>(i)), widen(colours[i])) << "palette entry " << i;
}

// --- the pixel mode ------------------------------------------------------------

struct FlagCase {
    Bytes record;
    Bytes flag;           // bytes 4..7 as stored
    uint32_t bit_count;   // 0: no file
};

class PixelMode : public ConvertRecord, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(PixelMode, OnlyByteFourSelectsTheMode) {
    FlagCase c = GetParam();
    Bytes record = c.record;
    const Bytes id = {0xDE, 0xAD, 0xBE, 0xEF};  // the ID may hold anything
    std::copy(id.begin(), id.end(), record.begin());
    std::copy(c.flag.begin(), c.flag.end(), record.begin() + 4);
    if (c.bit_count == 0) {
        // Loading and converting are separate here because the copy of pixel_buf must be taken
        // between them. A record of unknown mode has to leave no trace: the same pixel_buf, and
        // clut_buf and the size still zero as at the start of the run.
        load_record(record);
        const Bytes loaded(pixel_buf, pixel_buf + pixel_buf_size);
        convert_record("T", 0);
        EXPECT_EQ(written_files(), no_files);
        EXPECT_TRUE(Bytes(pixel_buf, pixel_buf + pixel_buf_size) == loaded) << "pixel_buf changed";
        EXPECT_TRUE(std::all_of(clut_buf, clut_buf + clut_buf_size, [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(image_width, 0);
        EXPECT_EQ(image_height, 0);
        return;
    }
    ASSERT_EQ(convert(record), one_file);
    EXPECT_EQ(output().bit_count(), c.bit_count);
}

// Each flag is paired with a record that would convert if the mode were read too loosely. 0x18
// masked to its low four bits is 8, so it goes with a 4-bit record; 0x0B contains the bits of 9,
// so it goes with an 8-bit one. The last two cases put 2 and 9 into bytes 5 and 7, where they must
// not count.
std::vector<FlagCase> flag_cases() {
    const Bytes d = direct_record(8, 4), i8 = indexed8_record(8, 4), i4 = indexed4_record(8, 4);
    return {
        {i8, {0x09, 0x01, 0x00, 0x00}, 8},
        {i8, {0x09, 0xFF, 0xFF, 0xFF}, 8},
        {i4, {0x08, 0x08, 0x00, 0x00}, 4},
        {d, {0x02, 0x09, 0x00, 0x80}, 24},
        // Other modes, including ones that share low bits with 2, 8 and 9.
        {i8, {0x00, 0x00, 0x00, 0x00}, 0},
        {i8, {0x01, 0x00, 0x00, 0x00}, 0},
        {i8, {0x03, 0x00, 0x00, 0x00}, 0},
        {d, {0x0A, 0x00, 0x00, 0x00}, 0},
        {i8, {0x0B, 0x00, 0x00, 0x00}, 0},
        {d, {0x12, 0x00, 0x00, 0x00}, 0},
        {i4, {0x18, 0x00, 0x00, 0x00}, 0},
        {i8, {0x89, 0x00, 0x00, 0x00}, 0},
        {i8, {0xFF, 0x00, 0x00, 0x00}, 0},
        {d, {0x00, 0x02, 0x00, 0x00}, 0},
        {i8, {0x00, 0x00, 0x00, 0x09}, 0},
    };
}

INSTANTIATE_TEST_SUITE_P(Flags, PixelMode, ::testing::ValuesIn(flag_cases()));

TEST_F(ConvertRecord, RecordOfUnknownModeIsPassedOverAndTheNextConverts) {
    Bytes skipped = indexed8_record(8, 4);
    skipped[4] = 3;
    EXPECT_EQ(convert(skipped), no_files);
    load_record(direct_record(8, 4));
    // The file number comes from the argument, not from a count of files written, so this is T01
    // although entry 0 produced nothing.
    convert_record("T", 1);
    EXPECT_EQ(written_files(), std::vector<std::string>{"T01.BMP"});
}

// --- the three modes -------------------------------------------------------------

TEST_F(ConvertRecord, Mode2MovesThePixelsAndKeepsTheSize) {
    const std::vector<uint16_t> px = picture15(320, 240, 9);
    ASSERT_EQ(convert(tim_direct15(320, 240, px)), one_file);
    EXPECT_EQ(image_width, 320);
    EXPECT_EQ(image_height, 240);
    const Bmp bmp = output();
    // 54 bytes of headers and 320 * 240 * 3 = 230400 of pixels; rows of 960 bytes need no padding.
    EXPECT_EQ(bmp.file.size(), 230454u);
    for (int32_t y = 0; y < 240; y++)
        for (int32_t x = 0; x < 320; x++)
            ASSERT_EQ(bmp.pixel24(x, y), widen(px[static_cast<size_t>(y * 320 + x)])) << x << "," << y;
}

TEST_F(ConvertRecord, Mode9TakesTheTableAndDoublesTheWidth) {
    const std::vector<uint16_t> pal = palette15(256, 4);
    const Bytes idx = picture_indices(320, 200, 256, 4);
    const Bytes record = tim_indexed(9, 256, 1, pal, 160, 200, idx);
    // L counts from its own position at offset 8: 12 bytes of block head and 256 * 2 of colours.
    // The pixel block therefore starts at 8 + 524 = 532.
    ASSERT_EQ(record[8] | record[9] << 8, 524);  // L
    ASSERT_EQ(convert(record), one_file);
    EXPECT_EQ(image_width, 320);
    EXPECT_EQ(image_height, 200);
    for (size_t i = 0; i < 256; i++) ASSERT_EQ(clut_buf[2 * i] | clut_buf[2 * i + 1] << 8, pal[i]);
    const Bmp bmp = output();
    EXPECT_EQ(bmp.width(), 320);
    EXPECT_EQ(bmp.bit_count(), 8u);
    // 54 bytes of headers, 256 * 4 of palette and 320 * 200 of pixels.
    EXPECT_EQ(bmp.file.size(), 65078u);
    expect_palette(bmp, pal);
    for (int32_t y = 0; y < 200; y++)
        for (int32_t x = 0; x < 320; x++)
            ASSERT_EQ(bmp.index8(x, y), idx[static_cast<size_t>(y * 320 + x)]) << x << "," << y;
}

TEST_F(ConvertRecord, Mode8SwapsTheNibblesAndQuadruplesTheWidth) {
    const std::vector<uint16_t> pal = palette15(16, 5);
    Bytes idx = picture_indices(64, 64, 16, 5);
    idx[0] = 0x0A;  // left pixel 10, right pixel 3: stored as 0x3A
    idx[1] = 0x03;
    const Bytes rows = pack_nibbles(idx);
    ASSERT_EQ(rows[0], 0x3A);
    const Bytes record = tim_indexed(8, 16, 1, pal, 16, 64, rows);
    ASSERT_EQ(record[8], 44);  // L
    ASSERT_EQ(convert(record), one_file);
    EXPECT_EQ(image_width, 64);
    EXPECT_EQ(image_height, 64);
    const Bmp bmp = output();
    EXPECT_EQ(bmp.width(), 64);
    EXPECT_EQ(bmp.bit_count(), 4u);
    EXPECT_EQ(bmp.file.size(), 2166u);
    // The record keeps the left pixel in the low nibble, a BMP in the high one, so the stored 0x3A
    // has to come out as 0xA3.
    EXPECT_EQ(bmp.row(0)[0], 0xA3);
    expect_palette(bmp, pal);
    for (int32_t y = 0; y < 64; y++)
        for (int32_t x = 0; x < 64; x++)
            ASSERT_EQ(bmp.index4(x, y), idx[static_cast<size_t>(y * 64 + x)]) << x << "," << y;
}

TEST_F(ConvertRecord, SixteenTablesAreCopiedAndThePaletteIsTheFirst) {
    const std::vector<uint16_t> tables = palette15(256, 6);
    const Bytes rows = pack_nibbles(picture_indices(16, 4, 16, 6));
    ASSERT_EQ(convert(tim_indexed(8, 16, 16, tables, 4, 4, rows)), one_file);
    // All 16 tables of 16 colours reach clut_buf, although the 4-bit file takes its palette from
    // the first alone.
    for (size_t i = 0; i < 256; i++) ASSERT_EQ(clut_buf[2 * i] | clut_buf[2 * i + 1] << 8, tables[i]);
    const Bmp bmp = output();
    EXPECT_EQ(bmp.colours_used(), 16u);
    expect_palette(bmp, std::vector<uint16_t>(tables.begin(), tables.begin() + 16));
}

TEST_F(ConvertRecord, PixelBlockIsFoundThroughTheStoredTableLength) {
    const Bytes idx = picture_indices(16, 8, 256, 7);
    // A gap of 40 bytes after the table; the bytes there would read as a
    // pixel block of a different size.
    Bytes record = tim_indexed(9, 16, 1, palette15(16, 7), 8, 8, idx, 40);
    // The colours start at offset 20 and take 16 * 2 bytes, so the gap starts at 52. Taken for a
    // pixel block, the decoy gives W 2 and H 2, which in mode 9 is a 4x2 image instead of 16x8.
    const size_t gap = 20 + 32;
    const Bytes decoy = {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0};
    std::copy(decoy.begin(), decoy.end(), record.begin() + static_cast<long>(gap));
    ASSERT_EQ(convert(record), one_file);
    const Bmp bmp = output();
    ASSERT_EQ(bmp.width(), 16);
    ASSERT_EQ(bmp.height(), 8);
    for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 0; x < 16; x++) ASSERT_EQ(bmp.index8(x, y), idx[static_cast<size_t>(y * 16 + x)]);
}

// --- clut_buf across records ------------------------------------------------------

TEST_F(ConvertRecord, ShortTableKeepsEntriesAnEarlierRecordLeft) {
    const std::vector<uint16_t> first = palette15(256, 8);
    const std::vector<uint16_t> second = palette15(16, 9);
    const Bytes idx = picture_indices(8, 2, 16, 9);

    // At the start of the run clut_buf holds zeros.
    load_record(tim_indexed(9, 16, 1, second, 4, 2, idx));
    convert_record("A", -1);
    const Bmp fresh = read_bmp(out_path("A.BMP"));
    expect_palette(fresh, second);
    // The 8-bit file has 256 palette entries even when the record brings 16 colours; the other 240
    // come from whatever clut_buf holds.
    for (int i = 16; i < 256; i++) ASSERT_EQ(fresh.palette(i), (Bgr{0, 0, 0})) << i;

    load_record(tim_indexed(9, 256, 1, first, 4, 2, idx));
    convert_record("B", -1);
    load_record(tim_indexed(9, 16, 1, second, 4, 2, idx));
    convert_record("C", -1);
    const Bmp stale = read_bmp(out_path("C.BMP"));
    expect_palette(stale, second);
    // Record C replaced entries 0 to 15 and left the rest of B's table in place. Clearing clut_buf
    // before each record would make these entries black and fail here.
    for (int i = 16; i < 256; i++) ASSERT_EQ(stale.palette(i), widen(first[static_cast<size_t>(i)])) << i;
}

TEST_F(ConvertRecord, TableCountIsTheLowByteOfHOnly) {
    // H stored as 0x0101: one table, not 257. Reading all 16 bits would take
    // the pixel block's bytes into clut_buf as colours 16 onwards.
    const std::vector<uint16_t> pal = palette15(16, 13);
    Bytes record = tim_indexed(9, 16, 1, pal, 4, 2, picture_indices(8, 2, 16, 13));
    record[19] = 0x01;
    ASSERT_EQ(convert(record), one_file);
    const Bmp bmp = output();
    expect_palette(bmp, pal);
    for (int i = 16; i < 256; i++) ASSERT_EQ(bmp.palette(i), (Bgr{0, 0, 0})) << i;
}

TEST_F(ConvertRecord, Mode2LeavesClutBufAlone) {
    const std::vector<uint16_t> pal = palette15(256, 10);
    load_record(tim_indexed(9, 256, 1, pal, 4, 2, picture_indices(8, 2, 256, 10)));
    convert_record("A", -1);
    load_record(direct_record(8, 2));
    convert_record("B", -1);
    // An indexed record with a short table may follow a mode 2 record, and its palette then
    // depends on these entries being untouched.
    for (size_t i = 0; i < 256; i++) ASSERT_EQ(clut_buf[2 * i] | clut_buf[2 * i + 1] << 8, pal[i]);
}

TEST_F(ConvertRecord, MoreThan256ColourWordsCopiesTheFirst256) {
    const std::vector<uint16_t> tables = palette15(512, 11);
    const Bytes idx = picture_indices(8, 2, 256, 11);
    ASSERT_EQ(convert(tim_indexed(9, 256, 2, tables, 4, 2, idx)), one_file);
    for (size_t i = 0; i < 256; i++) ASSERT_EQ(clut_buf[2 * i] | clut_buf[2 * i + 1] << 8, tables[i]);
    const Bmp bmp = output();
    expect_palette(bmp, std::vector<uint16_t>(tables.begin(), tables.begin() + 256));
    // The last pixel shows that the pixel block is still found behind all 512 colours, not behind
    // the 256 that were copied.
    EXPECT_EQ(bmp.index8(7, 1), idx[15]);
}

// --- empty images --------------------------------------------------------------------

struct EmptyCase {
    const char *name;
    Bytes record;
    int32_t width, height;
    uint32_t size;
};

std::ostream &operator<<(std::ostream &os, const EmptyCase &c) { return os << c.name; }

class EmptyImage : public ConvertRecord, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(EmptyImage, IsStillWritten) {
    const EmptyCase &c = GetParam();
    ASSERT_EQ(convert(c.record), one_file);
    const Bmp bmp = output();
    EXPECT_EQ(bmp.width(), c.width);
    EXPECT_EQ(bmp.height(), c.height);
    EXPECT_EQ(bmp.file.size(), c.size);
}

// With no pixels the file ends after its palette: 54 bytes in mode 2, 54 + 256 * 4 = 1078 in mode
// 9 and 54 + 16 * 4 = 118 in mode 8. The side that isn't zero is still scaled, so a stored width
// of 2 gives 8 in mode 8.
INSTANTIATE_TEST_SUITE_P(
    Sizes, EmptyImage,
    ::testing::Values(
        EmptyCase{"Mode2Width0", tim_direct15(0, 5, {}), 0, 5, 54},
        EmptyCase{"Mode2Height0", tim_direct15(5, 0, {}), 5, 0, 54},
        EmptyCase{"Mode9Width0", tim_indexed(9, 256, 1, palette15(256, 1), 0, 3, {}), 0, 3, 1078},
        EmptyCase{"Mode8Height0", tim_indexed(8, 16, 1, palette15(16, 1), 2, 0, {}), 8, 0, 118}),
    [](const auto &info) { return std::string(info.param.name); });

// --- records reaching past the unpacked bytes ------------------------------------------

struct ShortCase {
    const char *name;
    Bytes record;
    int64_t len;  // pixel_len; the record's bytes past it are not there
};

std::ostream &operator<<(std::ostream &os, const ShortCase &c) { return os << c.name; }

class RecordPastTheEnd : public ConvertRecord, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(RecordPastTheEnd, WritesNothing) {
    const ShortCase &c = GetParam();
    // Behind pixel_len lie well-formed bytes, as an earlier record could
    // have left them: a conversion that read them would succeed.
    load_record(c.record, c.len);
    convert_record("T", 0);
    EXPECT_EQ(written_files(), no_files);
}

// A mode-9 record whose 256-colour table reaches past a pixel block that
// the table length L places right behind the table block's head.
Bytes table_past_the_end() {
    // The record is 48 bytes long: 20 up to the pixel block, 12 for that block's head and 4 * 2 *
    // 2 for its rows. The pixel block is thus complete, and only the table, which would need 20 +
    // 512 bytes, can be the reason to refuse the record.
    Bytes r = {0x10, 0, 0, 0, 0x09, 0, 0, 0};
    put32(r, 12);  // L: the pixel block starts at offset 20
    put16(r, 0);
    put16(r, 0);
    put16(r, 256);  // colours per table
    put16(r, 1);
    put32(r, 12 + 16);  // pixel block: W 4, H 2
    put16(r, 0);
    put16(r, 0);
    put16(r, 4);
    put16(r, 2);
    r.insert(r.end(), 16, 0x01);
    return r;
}

// Replaces the low three bytes of L and keeps the fourth. For the 16x4 4-bit record, 96 bytes
// long, L = 96 puts the pixel block at 8 + 96 = 104, already outside; 0xFFFFFF puts it far beyond.
Bytes with_table_length(Bytes r, uint32_t l) {
    r[8] = static_cast<uint8_t>(l);
    r[9] = static_cast<uint8_t>(l >> 8);
    r[10] = static_cast<uint8_t>(l >> 16);
    return r;
}

std::vector<ShortCase> short_cases() {
    const Bytes d = direct_record(16, 4), i8 = indexed8_record(16, 4), i4 = indexed4_record(16, 4);
    const auto less = [](const Bytes &r, int64_t n) { return static_cast<int64_t>(r.size()) - n; };
    // All bytes of this record are present, so only the widened size can stop it: 641 * 480 * 3 =
    // 923040 bytes, 1440 more than the 640x480 image that a later test converts.
    const Bytes big = tim_direct15(641, 480, std::vector<uint16_t>(641 * 480, 0x1234));
    const Bytes table_cut = table_past_the_end();
    // Most cuts fall one byte short of what is needed. The first block's head ends at offset 20,
    // so 19 cuts it; a length of 4 just excludes the mode byte at offset 4; and the pixel head at
    // 532 needs 12 bytes, of which 8 + 524 + 11 leaves 11.
    return {
        {"Mode2RowsCutByOneByte", d, less(d, 1)},
        {"Mode9RowsCutByOneByte", i8, less(i8, 1)},
        {"Mode8RowsCutByOneByte", i4, less(i4, 1)},
        {"Mode2HeadCut", d, 19},
        {"Mode9HeadCut", i8, 19},
        {"ModeByteCut", i8, 4},
        {"Mode9PixelHeadCut", i8, 8 + 524 + 11},
        {"Mode9TableLengthOutside", with_table_length(i8, 0xFFFFFF), static_cast<int64_t>(i8.size())},
        {"Mode8TableLengthOutside", with_table_length(i4, static_cast<uint32_t>(i4.size())),
         static_cast<int64_t>(i4.size())},
        {"Mode9TableCut", table_cut, static_cast<int64_t>(table_cut.size())},
        {"Mode2ImageTooLargeToWiden", big, static_cast<int64_t>(big.size())},
    };
}

INSTANTIATE_TEST_SUITE_P(Bounds, RecordPastTheEnd, ::testing::ValuesIn(short_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConvertRecord, RecordEndingAtItsLastByteIsConverted) {
    // The counterpart of the cases above: a pixel_len of exactly the record.
    for (const Bytes &r : {direct_record(16, 4), indexed8_record(16, 4), indexed4_record(16, 4)}) {
        load_record(r, static_cast<int64_t>(r.size()), 0x00);
        convert_record("T", 0);
        ASSERT_EQ(written_files(), one_file);
        // The three records share one output name. Without the removal, the file of an earlier
        // record would let a later one pass without having been written.
        std::filesystem::remove(out_path("T00.BMP"));
    }
}

TEST_F(ConvertRecord, Mode2ImageFillingPixelBufIsConverted) {
    const std::vector<uint16_t> px = picture15(640, 480, 12);
    ASSERT_EQ(convert(tim_direct15(640, 480, px)), one_file);
    const Bmp bmp = output();
    // 54 + 640 * 480 * 3. The first and last pixels are checked because an error at either end of
    // the full buffer would show there.
    EXPECT_EQ(bmp.file.size(), 921654u);
    EXPECT_EQ(bmp.pixel24(0, 0), widen(px.front()));
    EXPECT_EQ(bmp.pixel24(639, 479), widen(px.back()));
}

}  // namespace
