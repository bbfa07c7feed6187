// The bitmap writers: output names, header fields and sizes, rows bottom
// first with zero padding, colour widening, and the failures that end the run.
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "unit_support.h"

namespace {

class BitmapWriter : public RunState {
protected:
    std::string capture_path() const { return out_path("stdout.txt"); }
};
using BitmapWriterDeathTest = BitmapWriter;

// --- names ---------------------------------------------------------------------

struct NameCase {
    // -1 stands for a name without an entry suffix.
    int32_t entry_index;
    const char *path;
};

class OutputName : public ::testing::TestWithParam<NameCase> {};

TEST_P(OutputName, IsExeDirBaseNameSuffixAndExtension) {
    snprintf(exe_dir, sizeof exe_dir, "%s", "C:\\TOOLS\\");
    char path[output_path_size];
    build_output_path(path, "TITLE", GetParam().entry_index);
    exe_dir[0] = '\0';
    EXPECT_STREQ(path, GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Suffixes, OutputName,
    ::testing::Values(NameCase{-1, "C:\\TOOLS\\TITLE.BMP"}, NameCase{0, "C:\\TOOLS\\TITLE00.BMP"},
                      NameCase{9, "C:\\TOOLS\\TITLE09.BMP"}, NameCase{10, "C:\\TOOLS\\TITLE0A.BMP"},
                      NameCase{16, "C:\\TOOLS\\TITLE10.BMP"}, NameCase{255, "C:\\TOOLS\\TITLEFF.BMP"},
                      NameCase{256, "C:\\TOOLS\\TITLEG0.BMP"}, NameCase{271, "C:\\TOOLS\\TITLEGF.BMP"},
                      NameCase{300, "C:\\TOOLS\\TITLEIC.BMP"}, NameCase{511, "C:\\TOOLS\\TITLEVF.BMP"}));

// An empty exe_dir leaves a bare file name, which the system resolves against the working folder;
// that folder belongs to the whole process, so it is put back before the check.
TEST_F(BitmapWriter, EmptyExeDirWritesIntoTheCurrentFolder) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(out_dir());
    exe_dir[0] = '\0';
    image_width = image_height = 1;
    write_rgb_bmp("T", 3);
    write_indexed_bmp("U", -1, 16);
    std::filesystem::current_path(previous);
    EXPECT_EQ(written_files(), (std::vector<std::string>{"T03.BMP", "U.BMP"}));
}

// The two names alone come to 160 characters, before the output folder in front of them. 1078 is
// 14 + 40 + 256 * 4, with rows of 2 bytes stored as 4; the 24-bit file has no palette, and its
// rows of 6 bytes are stored as 8.
TEST_F(BitmapWriter, LongOutputPathsAreNotCut) {
    const std::string folder = std::string(120, 'd');
    const std::string base = std::string(40, 'b');
    std::filesystem::create_directory(out_path(folder));
    snprintf(exe_dir, sizeof exe_dir, "%s/", out_path(folder).c_str());
    image_width = image_height = 2;
    write_indexed_bmp(base.c_str(), 0x1A, 256);
    write_rgb_bmp(base.c_str(), -1);
    EXPECT_EQ(read_bmp(out_path(folder + "/" + base + "1A.BMP")).file.size(), 1078u + 2 * 4);
    EXPECT_EQ(read_bmp(out_path(folder + "/" + base + ".BMP")).file.size(), 54u + 2 * 8);
}

// --- layout --------------------------------------------------------------------

struct LayoutCase {
    int32_t bits;  // 24, 8 or 4
    int32_t width, height;
    // The length of the whole file and the start of its pixels, in bytes: 24-bit 3x2 has 9-byte
    // rows stored as 12, so 54 + 2 * 12 = 78.
    uint32_t size, offset;
};

std::ostream &operator<<(std::ostream &os, const LayoutCase &c) {
    return os << c.bits << "bit_" << c.width << "x" << c.height;
}

class Layout : public BitmapWriter, public ::testing::WithParamInterface<LayoutCase> {};

// Writes an image of the case's size with known pixels and palette, then
// checks every header field, the palette and every stored row.
TEST_P(Layout, HeadersPaletteAndRows) {
    const LayoutCase c = GetParam();
    const int32_t colours = c.bits == 24 ? 0 : c.bits == 8 ? 256 : 16;
    // All 256 words are loaded whatever the depth, low byte first, so a 16-colour file also shows
    // that the writer stops after 16 entries.
    const std::vector<uint16_t> pal = palette15(256, 21);
    for (size_t i = 0; i < 256; i++) {
        clut_buf[2 * i] = static_cast<uint8_t>(pal[i]);
        clut_buf[2 * i + 1] = static_cast<uint8_t>(pal[i] >> 8);
    }
    const size_t row_len = c.bits == 24 ? 3 * size_t(c.width) : c.bits == 8 ? size_t(c.width) : size_t(c.width) / 2;
    // A source pixel of the 24-bit writer is a 2-byte word and becomes 3 bytes in the file, so the
    // two row lengths differ there: 6 and 9 for a width of 3.
    const size_t src_row = c.bits == 24 ? 2 * size_t(c.width) : row_len;
    const size_t src_len = src_row * size_t(c.height);
    // Image bytes, then bytes that padding must not pick up.
    memset(pixel_buf, 0xEE, pixel_buf_size);
    // i * 7 alone repeats every 256 bytes; the i / 251 term moves each repeat on, so bytes 256
    // apart differ: i = 0 gives 1, i = 256 gives 2.
    for (size_t i = 0; i < src_len; i++) pixel_buf[i] = static_cast<uint8_t>(i * 7 + i / 251 + 1);
    // Copied before the call, so the rows are compared with what went in even if the writer works
    // in pixel_buf.
    const Bytes src(pixel_buf, pixel_buf + src_len);
    image_width = c.width;
    image_height = c.height;
    if (c.bits == 24) write_rgb_bmp("T", -1);
    else write_indexed_bmp("T", -1, colours);

    const Bmp bmp = read_bmp(out_path("T.BMP"));
    ASSERT_EQ(bmp.file.size(), c.size);
    EXPECT_EQ(bmp.file[0], 'B');
    EXPECT_EQ(bmp.file[1], 'M');
    EXPECT_EQ(bmp.file_size(), c.size);
    EXPECT_EQ(bmp.u32(6), 0u);  // both reserved fields
    EXPECT_EQ(bmp.data_offset(), c.offset);
    EXPECT_EQ(bmp.u32(14), 40u);
    EXPECT_EQ(bmp.width(), c.width);
    EXPECT_EQ(bmp.height(), c.height);
    EXPECT_EQ(bmp.u16(26), 1u);
    EXPECT_EQ(bmp.bit_count(), static_cast<uint32_t>(c.bits));
    // Compression, image size, both resolutions and the important colours; the colour count at 46
    // has its own check below.
    for (size_t o : {30, 34, 38, 42, 50}) EXPECT_EQ(bmp.u32(o), 0u) << "offset " << o;
    EXPECT_EQ(bmp.colours_used(), static_cast<uint32_t>(colours));

    for (int i = 0; i < colours; i++) {
        ASSERT_EQ(bmp.palette(i), widen(pal[static_cast<size_t>(i)])) << "palette entry " << i;
        ASSERT_EQ(bmp.palette_pad(i), 0) << "palette entry " << i;
    }
    // The outer remainder turns 4 into 0 for a row that is already full: 9 bytes need 3, 12 need
    // none.
    const size_t padding = (4 - row_len % 4) % 4;
    for (int32_t y = 0; y < c.height; y++) {
        const uint8_t *row = bmp.row(y);
        const uint8_t *in = src.data() + size_t(y) * src_row;
        for (int32_t x = 0; c.bits == 24 && x < c.width; x++)
            ASSERT_EQ(bmp.pixel24(x, y), widen(static_cast<uint16_t>(in[2 * x] | in[2 * x + 1] << 8)))
                << x << "," << y;
        // Index bytes have to reach the file as they are, so a 4-bit image keeps the two pixels of
        // a byte in the source's order.
        if (c.bits != 24) {
            ASSERT_EQ(Bytes(row, row + row_len), Bytes(in, in + row_len)) << "row " << y;
        }
        for (size_t p = 0; p < padding; p++) ASSERT_EQ(row[row_len + p], 0) << "row " << y;
    }
}

// With a width or height of 0 the file still has its headers and palette, so its size equals the
// pixel offset.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Layout,
    ::testing::Values(LayoutCase{24, 1, 1, 58, 54}, LayoutCase{24, 3, 2, 78, 54},
                      LayoutCase{24, 320, 240, 230454, 54}, LayoutCase{24, 640, 480, 921654, 54},
                      LayoutCase{24, 5, 0, 54, 54}, LayoutCase{24, 0, 3, 54, 54},
                      LayoutCase{8, 320, 200, 65078, 1078}, LayoutCase{8, 6, 2, 1094, 1078},
                      LayoutCase{8, 7, 0, 1078, 1078}, LayoutCase{8, 0, 3, 1078, 1078},
                      LayoutCase{4, 4, 3, 130, 118}, LayoutCase{4, 64, 64, 2166, 118},
                      LayoutCase{4, 12, 2, 134, 118}, LayoutCase{4, 8, 0, 118, 118},
                      LayoutCase{4, 0, 2, 118, 118}),
    [](const auto &info) {
        const LayoutCase &c = info.param;
        return std::to_string(c.bits) + "bit_" + std::to_string(c.width) + "x" + std::to_string(c.height);
    });

// --- colours --------------------------------------------------------------------

struct ColourCase {
    // Five bits a channel, red lowest, each shifted up by 3; the top bit has no effect. 0x1234
    // holds red 20, green 17 and blue 4, so 160, 136 and 32.
    uint16_t word;
    uint8_t b, g, r;
};

class Colour : public BitmapWriter, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(Colour, WidensTheSameForPixelsAndPalette) {
    const ColourCase c = GetParam();
    clut_buf[0] = static_cast<uint8_t>(c.word);
    clut_buf[1] = static_cast<uint8_t>(c.word >> 8);
    // A single pixel, and a row of 17 that the widening may take in groups.
    for (int32_t width : {1, 17}) {
        SCOPED_TRACE(width);
        for (int32_t k = 0; k < width; k++) {
            pixel_buf[2 * k] = static_cast<uint8_t>(c.word);
            pixel_buf[2 * k + 1] = static_cast<uint8_t>(c.word >> 8);
        }
        image_width = width;
        image_height = 1;
        write_rgb_bmp("T", -1);
        const Bmp rgb = read_bmp(out_path("T.BMP"));
        for (int32_t x = 0; x < width; x++) ASSERT_EQ(rgb.pixel24(x, 0), (Bgr{c.b, c.g, c.r})) << x;
    }
    // The file left by the loop's last pass, 17 pixels wide.
    const Bytes rgb = read_file(out_path("T.BMP"));
    EXPECT_EQ(rgb.back(), 0);  // 51 bytes of a row, one zero of padding
    image_width = image_height = 1;
    // The palette begins at 54, behind 14 + 40 bytes of headers, so its first entry comes from
    // clut_buf's first word; the pixel itself is not looked at.
    write_indexed_bmp("T", 0, 16);
    const Bytes indexed = read_file(out_path("T00.BMP"));
    EXPECT_EQ(Bytes(indexed.begin() + 54, indexed.begin() + 58), (Bytes{c.b, c.g, c.r, 0}));
}

INSTANTIATE_TEST_SUITE_P(Words, Colour,
                         ::testing::Values(ColourCase{0x7FFF, 248, 248, 248}, ColourCase{0xFFFF, 248, 248, 248},
                                           ColourCase{0x8000, 0, 0, 0}, ColourCase{0x001F, 0x00, 0x00, 0xF8},
                                           ColourCase{0x03E0, 0, 248, 0}, ColourCase{0x7C00, 248, 0, 0},
                                           ColourCase{0x1234, 32, 136, 160}, ColourCase{0x0421, 8, 8, 8}));

TEST_F(BitmapWriter, WideningKeepsEveryPixelWhateverTheCount) {
    // Widths 1 to 40 over three rows: every count of pixels left over by a
    // widening that goes several pixels at a time, below and above the
    // groups, and the rows' own padding.
    for (int32_t width = 1; width <= 40; width++) {
        SCOPED_TRACE(width);
        const std::vector<uint16_t> px = picture15(width, 3, static_cast<uint32_t>(width));
        // The largest picture takes 40 * 3 * 2 = 240 bytes, so a read past the end of any of them
        // brings in 0xEE bytes.
        memset(pixel_buf, 0xEE, 4096);
        for (size_t k = 0; k < px.size(); k++) {
            pixel_buf[2 * k] = static_cast<uint8_t>(px[k]);
            pixel_buf[2 * k + 1] = static_cast<uint8_t>(px[k] >> 8);
        }
        image_width = width;
        image_height = 3;
        write_rgb_bmp("T", -1);
        const Bmp bmp = read_bmp(out_path("T.BMP"));
        ASSERT_EQ(bmp.file.size(), 54 + 3 * bmp.stored_row_bytes());
        for (int32_t y = 0; y < 3; y++)
            for (int32_t x = 0; x < width; x++)
                ASSERT_EQ(bmp.pixel24(x, y), widen(px[static_cast<size_t>(y * width + x)])) << x << "," << y;
    }
}

// --- existing files and integer emitters --------------------------------------------

TEST_F(BitmapWriter, ExistingFileIsReplaced) {
    // Longer than the new file: without truncation the size would stay 5000.
    write_file(out_path("T.BMP"), Bytes(5000, 0x77));
    image_width = image_height = 1;
    write_rgb_bmp("T", -1);
    EXPECT_EQ(read_file(out_path("T.BMP")).size(), 58u);
    write_file(out_path("T01.BMP"), Bytes(5000, 0x77));
    image_width = 4;  // rows of 2 bytes, padded to 4
    write_indexed_bmp("T", 1, 16);
    EXPECT_EQ(read_file(out_path("T01.BMP")).size(), 118u + 4);
}

TEST_F(BitmapWriter, IntegersGoOutLowByteFirst) {
    // The emitters write to the global out_file, which is set back to null once closed so that
    // nothing later uses the closed stream.
    out_file = tmpfile();
    ASSERT_NE(out_file, nullptr);
    put_le16(0x11234);  // only the low 16 bits
    put_le32(0x89ABCDEFu);
    Bytes got(6);
    rewind(out_file);
    ASSERT_EQ(fread(got.data(), 1, got.size(), out_file), got.size());
    fclose(out_file);
    out_file = nullptr;
    EXPECT_EQ(got, (Bytes{0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89}));
}

// --- failures -------------------------------------------------------------------------

struct FailureCase {
    const char *name;
    int32_t colours;  // 0: write_rgb_bmp
    // When true the folder is missing, so the open fails; when false the file opens and its writes
    // fail.
    bool create_fails;  // else the write fails
    const char *message;
};

std::ostream &operator<<(std::ostream &os, const FailureCase &c) { return os << c.name; }

class WriterFailureDeathTest : public BitmapWriter, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WriterFailureDeathTest, PrintsOneLineAndExitsWithOne) {
    const FailureCase &c = GetParam();
    // At 64x64 the 4-bit file is just 2166 bytes, which stdio may keep in its buffer, so the
    // failure may not appear until a flush or the close.
    image_width = 64;
    image_height = 64;
    const std::string earlier = out_path("E.BMP");
    write_file(earlier, Bytes(10, 1));
    std::string dir = out_dir() + "/";
    if (c.create_fails) {
        dir += "missing/";
        snprintf(exe_dir, sizeof exe_dir, "%s", dir.c_str());
    } else {
        // On Linux /dev/full opens normally and refuses writes for want of space, so the writer
        // gets past its create step.
        ASSERT_EQ(symlink("/dev/full", out_path("T07.BMP").c_str()), 0);
    }
    const std::string path = dir + "T07.BMP";
    // The writer ends the process, so it runs in a child; EXPECT_EXIT matches stderr only, so
    // stdout goes to a file and is compared below.
    EXPECT_EXIT(WITH_STDOUT_TO(capture_path(), c.colours == 0 ? write_rgb_bmp("T", 7)
                                                              : write_indexed_bmp("T", 7, c.colours)),
                ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(file_text(capture_path()), std::string(c.message) + "[" + path + "]\n");
    EXPECT_EQ(read_file(earlier).size(), 10u);
}

// The comparison is exact, and the create message differs between the indexed and the 24-bit
// writer, so each text has to stay as it is.
INSTANTIATE_TEST_SUITE_P(
    Messages, WriterFailureDeathTest,
    ::testing::Values(FailureCase{"Create8", 256, true, "file create errror."},
                      FailureCase{"Create4", 16, true, "file create errror."},
                      FailureCase{"Create24", 0, true, "file create error!"},
                      FailureCase{"Write8", 256, false, "file write error!"},
                      FailureCase{"Write4", 16, false, "file write error!"},
                      FailureCase{"Write24", 0, false, "file write error!"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
