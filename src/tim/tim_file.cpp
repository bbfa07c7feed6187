// The TIM layout, block by block: the 8-byte header (ID, flag word), the
// colour-table block of an indexed image, the pixel block; each block is a
// 12-byte head (bnum = the block's length, DX, DY, W, H) and its data.
#include "tim_file.h"

#include "colour_word.h"
#include "formats.h"

namespace {

// Turns an unpacked record into a stand-alone TIM file, and reads a TIM file back into an image.
// Going out, tim_of_record follows the record's stored lengths to find each block, but writes
// heads with computed lengths and packs the blocks together, noting every difference in
// TimRepairs. Coming back, read_tim walks the blocks through read_block, checks the pixel count,
// then fills the image. For an indexed image the palette must be taken before the indices, because
// each pixel's colour is looked up in it. Sizes are checked against the buffer before any block
// data is copied or decoded.
constexpr size_t block_head = 12;

void put16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t> &out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A block's head as the layout has it, DX and DY taken from the record, its
// length made its own; true when the record's stored length was not.
bool put_block_head(std::vector<uint8_t> &out, const uint8_t *head, uint32_t width, uint32_t height) {
    // Worked out in 64 bits, since two 16-bit factors doubled can pass 32 bits. One table of 16
    // words gives 12 + 2 * 16 * 1 = 44.
    const uint64_t own = block_head + uint64_t{2} * width * height;
    put32(out, static_cast<uint32_t>(own));
    put16(out, load_le16(head + 4));
    put16(out, load_le16(head + 6));
    put16(out, width);
    put16(out, height);
    return load_le32(head) != own;
}

// Returns false in every case, so that a caller can set the message and leave in one statement.
bool fail(std::string &error, const std::string &what) {
    error = what;
    return false;
}

}  // namespace

// Rests on the text, so a new field counts as a repair only once text() has a line for it.
bool TimRepairs::any() const { return !text().empty(); }

std::string TimRepairs::text() const {
    std::string t;
    const auto add = [&t](bool set, const std::string &what) {
        if (set) t += (t.empty() ? "" : ", ") + what;
    };
    add(id, "ID");
    add(flag, "flag word");
    add(table_length, "colour-table length");
    add(table_height, "colour-table height");
    add(pixel_length, "pixel-block length");
    add(gap_bytes > 0, std::to_string(gap_bytes) + " bytes before the pixel block left out");
    add(overlap_bytes > 0, std::to_string(overlap_bytes) + " bytes shared by the tables and the pixels");
    add(tail_bytes > 0, std::to_string(tail_bytes) + " bytes behind the pixels left out");
    return t;
}

bool tim_of_record(const uint8_t *record, size_t length, std::vector<uint8_t> &tim, TimRepairs &repairs,
                   std::string &error) {
    // The output is built up as the checks proceed, so after a failure it may hold the first part
    // of a file; use it only when the result is true.
    tim.clear();
    repairs = TimRepairs();
    if (length < size_t(record_head_size)) return fail(error, "the record is shorter than its head");
    const uint8_t mode = record[4];
    repairs.id = load_le32(record) != tim_id;
    repairs.flag = load_le24(record + 5) != 0;
    put32(tim, tim_id);
    // Writes the mode byte with three zero bytes above it, whatever the record held there.
    put32(tim, mode);

    // Without colour tables the pixel block follows the 8-byte header directly.
    size_t pixel_block = 8;
    if (mode != mode_direct15) {
        const uint32_t width = load_le16(record + 16);
        uint32_t height = load_le16(record + 18);
        // The reduced height governs everything below. With W 16 and H 257, H becomes 1 and the
        // block's own length 44; a stored length of 8236, right for 257 rows, then also sets
        // table_length and counts 8192 gap bytes.
        if (height > 0xFF) {
            height &= 0xFF;
            repairs.table_height = true;
        }
        const size_t table_bytes = 2 * size_t{width} * height;
        if (size_t(record_head_size) + table_bytes > length)
            return fail(error, "the colour tables run past the end of the record");
        repairs.table_length = put_block_head(tim, record + 8, width, height);
        // The extractor finds the pixel block by the length's low three bytes.
        const size_t stored = load_le24(record + 8);
        // With an own length of 44, a stored 48 leaves a gap of 4 bytes, and a stored 40 makes the
        // pixel block start 4 bytes before the tables end.
        const size_t own = block_head + table_bytes;
        if (stored > own) repairs.gap_bytes = stored - own;
        if (stored < own) repairs.overlap_bytes = own - stored;
        tim.insert(tim.end(), record + record_head_size, record + record_head_size + table_bytes);
        // The stored length, not the computed one, says where the pixels are in the record; in the
        // output they come right behind the tables.
        pixel_block = 8 + stored;
    }
    // Must come before W and H are read from this head.
    if (pixel_block + block_head > length) return fail(error, "the pixel block lies past the end of the record");
    const uint32_t width = load_le16(record + pixel_block + 8);
    const uint32_t height = load_le16(record + pixel_block + 10);
    const size_t rows = 2 * size_t{width} * height;
    const size_t rows_at = pixel_block + block_head;
    if (rows_at + rows > length) return fail(error, "the pixel rows run past the end of the record");
    repairs.pixel_length = put_block_head(tim, record + pixel_block, width, height);
    tim.insert(tim.end(), record + rows_at, record + rows_at + rows);
    // Cannot wrap below zero, as the rows were just found to end within the record.
    repairs.tail_bytes = length - (rows_at + rows);
    return true;
}

namespace {

// The data pointer points into the caller's file buffer and owns nothing, so that buffer must
// outlive the block.
struct TimBlock {
    uint32_t width = 0, height = 0;  // W (16-bit units) and H
    const uint8_t *data = nullptr;
    size_t next = 0;  // offset of what follows, by the stored length
};

// Checks the head first, then the data W and H call for, then the stored length. A stored length
// above the need is accepted and the extra bytes skipped; `next` may therefore lie past the end,
// which the next block's head check catches.
bool read_block(const uint8_t *data, size_t size, size_t at, const char *name, TimBlock &block,
                std::string &error) {
    if (at + block_head > size) return fail(error, std::string("the file ends inside the ") + name + " block's head");
    block.width = load_le16(data + at + 8);
    block.height = load_le16(data + at + 10);
    const uint64_t needed = block_head + uint64_t{2} * block.width * block.height;
    if (at + needed > size) return fail(error, std::string("the file ends inside the ") + name + " block");
    const uint32_t stored = load_le32(data + at);
    if (stored < needed)
        return fail(error, std::string("the ") + name + " block's stored length " + std::to_string(stored) +
                               " is shorter than its data");
    block.data = data + at + block_head;
    block.next = at + stored;
    return true;
}

// How many pixels one 16-bit unit of W holds; it turns a stored width into a pixel width.
int32_t pixels_per_unit(int32_t mode) { return mode == mode_direct15 ? 1 : mode == mode_indexed8 ? 2 : 4; }

void take_palette(const TimBlock &table, int32_t mode, BmpImage &image) {
    const size_t shown = mode == mode_indexed4 ? 16 : 256;
    size_t words = size_t{table.width} * table.height;
    // Words past the first table are ignored, while a shorter table gives a shorter palette.
    if (words > shown) words = shown;
    for (size_t i = 0; i < words; i++) {
        const auto w = static_cast<uint16_t>(load_le16(table.data + 2 * i));
        image.palette.push_back(rgb_of_word(w));
        image.palette_alpha.push_back(alpha_of_word(w));
    }
    image.palette_alpha_given = image.palette_alpha.size();
}

// Needs the image's size and palette already set. The size comes from this block's W and H, so the
// count never runs past the data read_block checked.
void take_indices(const TimBlock &pixels, int32_t mode, BmpImage &image) {
    const size_t count = size_t(image.width) * size_t(image.height);
    image.indices.resize(count);
    image.pixels.resize(count);
    // With two pixels to a byte, 0x21 gives index 1, then index 2.
    for (size_t i = 0; i < count; i++) {
        // Mode 8 keeps the left pixel of a pair in the low nibble.
        const uint8_t index = mode == mode_indexed8 ? pixels.data[i]
                                                    : static_cast<uint8_t>(pixels.data[i / 2] >> (4 * (i % 2)) & 0x0F);
        image.indices[i] = index;
        // An index beyond a short palette is kept as it is, but its pixel shows as opaque black.
        image.pixels[i] = index < image.palette.size()
                              ? uint32_t{image.palette_alpha[index]} << 24 | image.palette[index]
                              : 0xFF000000u;
    }
}

}  // namespace

bool read_tim(const uint8_t *data, size_t size, int32_t mode, BmpImage &image, std::string &error) {
    // Each failure below returns before the image is filled, so a false result leaves it freshly
    // reset.
    image = BmpImage();
    if (size < 8 || load_le32(data) != tim_id) return fail(error, "not a TIM file (its ID is not 0x10)");
    const int32_t file_mode = data[4];
    if (file_mode != mode)
        return fail(error, "the TIM file has pixel mode " + std::to_string(file_mode) + ", the entry's is " +
                               std::to_string(mode));
    size_t at = 8;
    TimBlock table;
    if (mode != mode_direct15) {
        if (!read_block(data, size, at, "colour-table", table, error)) return false;
        at = table.next;
    }
    TimBlock pixels;
    if (!read_block(data, size, at, "pixel", pixels, error)) return false;
    // In 64 bits, because 65535 units of 4 pixels by 65535 rows is over 17 thousand million
    // pixels. The limit is applied before the narrowing casts and before memory is set aside.
    const int64_t width = int64_t{pixels.width} * pixels_per_unit(mode);
    if (width * pixels.height > max_bmp_pixels)
        return fail(error, "image of more than " + std::to_string(max_bmp_pixels) + " pixels");
    image.width = static_cast<int32_t>(width);
    image.height = static_cast<int32_t>(pixels.height);
    image.bits = mode == mode_direct15 ? 16 : mode == mode_indexed8 ? 8 : 4;
    image.indexed = mode != mode_direct15;
    // A TIM file's words are exact: every alpha class counts.
    image.has_alpha = true;
    image.transparency = Transparency::graded;
    if (image.indexed) {
        take_palette(table, mode, image);
        take_indices(pixels, mode, image);
        return true;
    }
    const size_t count = size_t(image.width) * size_t(image.height);
    image.pixels.resize(count);
    for (size_t i = 0; i < count; i++) {
        const auto w = static_cast<uint16_t>(load_le16(pixels.data + 2 * i));
        // Alpha goes in the top byte above the colour, the same layout take_indices builds from
        // the palette.
        image.pixels[i] = uint32_t{alpha_of_word(w)} << 24 | rgb_of_word(w);
    }
    return true;
}
