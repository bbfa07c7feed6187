// The BMP reader on the files paco2bmp's own writers make: every pixel,
// palette entry and index comes back exactly as written.
#include <ostream>
#include <string>

#include "read_bmp.h"
#include "unit_support.h"

namespace {

// Fills the shared clut_buf and pixel_buf with generated colours or indices, sets image_width and
// image_height, has write_rgb_bmp or write_indexed_bmp turn them into W.BMP, and reads that file
// back with read_bmp_file. The buffers and the size must be set before the writer runs, since its
// arguments are just a name, a number and, for indexed images, a colour count. The expected values
// come from the test's own copies, not from the buffers.
struct WriterCase {
    int32_t bits;  // 24, 8 or 4
    int32_t width, height;
};

std::ostream &operator<<(std::ostream &os, const WriterCase &c) {
    return os << c.bits << "bit_" << c.width << "x" << c.height;
}

uint32_t argb(uint16_t colour) {
    const Bgr c = widen(colour);
    return 0xFF000000u | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

class ReadsWriterOutput : public RunState, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(ReadsWriterOutput, Exactly) {
    const WriterCase c = GetParam();
    const auto pixels = static_cast<size_t>(c.width) * static_cast<size_t>(c.height);
    const std::vector<uint16_t> table = palette15(256, 31);
    // Colours are stored low byte first, so 0x1234 becomes 0x34, 0x12. All 256 entries are filled
    // whatever the depth: a 4-bit file must still show just the first 16, and a 24-bit file no
    // palette.
    for (size_t i = 0; i < 256; i++) {
        clut_buf[2 * i] = static_cast<uint8_t>(table[i]);
        clut_buf[2 * i + 1] = static_cast<uint8_t>(table[i] >> 8);
    }
    std::vector<uint16_t> words;
    Bytes indices;
    if (c.bits == 24) {
        words = picture15(c.width, c.height, 32);
        for (size_t k = 0; k < pixels; k++) {
            pixel_buf[2 * k] = static_cast<uint8_t>(words[k]);
            pixel_buf[2 * k + 1] = static_cast<uint8_t>(words[k] >> 8);
        }
    } else {
        indices = picture_indices(c.width, c.height, c.bits == 8 ? 256 : 16, 33);
        // The writer stores the record's bytes as they are: in a 4-bit row
        // the left pixel of a byte is its high nibble.
        for (size_t k = 0; k < pixels; k++) {
            // In a 4-bit picture the even pixel assigns the whole byte and the odd one is ORed in:
            // indices 10 and 3 give 0xA0, then 0xA3. Counting k across rows works because the
            // 4-bit widths listed below are even, so each row starts on a new byte.
            if (c.bits == 8)
                pixel_buf[k] = indices[k];
            else
                pixel_buf[k / 2] =
                    static_cast<uint8_t>(k % 2 == 0 ? indices[k] << 4 : pixel_buf[k / 2] | indices[k]);
        }
    }
    image_width = c.width;
    image_height = c.height;
    if (c.bits == 24)
        write_rgb_bmp("W", -1);
    else
        write_indexed_bmp("W", -1, c.bits == 8 ? 256 : 16);

    BmpImage image;
    std::string error;
    ASSERT_TRUE(read_bmp_file(out_path("W.BMP"), image, error)) << error;
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.bits, c.bits);
    EXPECT_EQ(image.header_size, 40u);
    EXPECT_FALSE(image.top_down);
    EXPECT_FALSE(image.has_alpha);
    std::vector<uint32_t> expected;
    if (c.bits == 24) {
        EXPECT_TRUE(image.palette.empty());
        for (const uint16_t w : words) expected.push_back(argb(w));
    } else {
        std::vector<uint32_t> palette;
        // The reader's palette entries have a zero top byte while its pixels have alpha 255, hence
        // the mask here and the OR below.
        for (size_t i = 0; i < (c.bits == 8 ? 256u : 16u); i++) palette.push_back(argb(table[i]) & 0xFFFFFF);
        EXPECT_EQ(image.palette, palette);
        EXPECT_EQ(image.indices, indices);
        for (const uint8_t i : indices) expected.push_back(0xFF000000u | palette[i]);
    }
    EXPECT_EQ(image.pixels, expected);
}

// The widths vary the row padding to 4 bytes: 24-bit rows of 3 pixels take 9 bytes and are padded
// to 12, those of 640 take 1920 and need none.
INSTANTIATE_TEST_SUITE_P(Sizes, ReadsWriterOutput,
                         ::testing::Values(WriterCase{24, 1, 1}, WriterCase{24, 3, 2}, WriterCase{24, 5, 3},
                                           WriterCase{24, 17, 4}, WriterCase{24, 640, 480},
                                           WriterCase{24, 0, 3}, WriterCase{24, 5, 0}, WriterCase{8, 1, 1},
                                           WriterCase{8, 7, 3}, WriterCase{8, 320, 200}, WriterCase{8, 0, 2},
                                           WriterCase{4, 2, 1}, WriterCase{4, 6, 3}, WriterCase{4, 64, 64},
                                           WriterCase{4, 640, 480}),
                         [](const auto &info) {
                             const WriterCase &c = info.param;
                             return std::to_string(c.bits) + "bit_" + std::to_string(c.width) + "x" +
                                    std::to_string(c.height);
                         });

}  // namespace
