// Image record conversion: reads an unpacked record in the TIM layout, takes
// its size and colour tables, moves its pixel rows to the start of pixel_buf
// and hands it to the matching writer. A record whose fields point outside the
// unpacked bytes (pixel_len) is passed over, like a record of unknown mode.
#include <cstring>

#include "paco2bmp.h"

static uint32_t record_le16(int64_t offset) { return load_le16(pixel_buf + offset); }

// True when bytes [offset, offset + len) lie inside the unpacked record.
static bool record_holds(int64_t offset, int64_t len) { return offset + len <= pixel_len; }

// Passes the record over, saying why.
static void pass(PassOver reason) { pass_over = reason; }

static void convert_direct15(const char *base_name, int32_t entry_index) {
    if (!record_holds(0, record_head_size)) return pass(PassOver::record_head_cut);
    const int64_t width = record_le16(16);
    const int64_t height = record_le16(18);
    const int64_t pixels = width * height;
    entry_outcome.width = static_cast<int32_t>(width);
    entry_outcome.height = static_cast<int32_t>(height);
    if (!record_holds(record_head_size, 2 * pixels)) return pass(PassOver::pixel_rows_outside);
    // A 24-bit image is held to what pixel_buf would hold widened to three
    // bytes a pixel, though the writer now widens a row at a time elsewhere.
    if (3 * pixels > pixel_buf_size) return pass(PassOver::direct_colour_over_limit);
    image_width = static_cast<int32_t>(width);
    image_height = static_cast<int32_t>(height);
    memmove(pixel_buf, pixel_buf + record_head_size, static_cast<size_t>(2 * pixels));
    write_rgb_bmp(base_name, entry_index);
}

// Swaps the nibbles of every byte: the record keeps the left pixel of a pair
// in the low nibble, a 4-bit BMP in the high one.
static void swap_nibbles(uint8_t *p, int64_t len) {
    for (int64_t i = 0; i < len; i++) p[i] = static_cast<uint8_t>(p[i] << 4 | p[i] >> 4);
}

static void convert_indexed(const char *base_name, int32_t entry_index, int32_t mode) {
    if (!record_holds(0, record_head_size)) return pass(PassOver::record_head_cut);
    const int32_t palette_size = mode == mode_indexed8 ? 256 : 16;
    entry_outcome.clut_width = static_cast<int32_t>(record_le16(16));
    entry_outcome.clut_rows = pixel_buf[18];
    // Only the first 256 colour words fit clut_buf, and no writer uses more.
    int64_t clut_bytes = 2 * int64_t{record_le16(16)} * pixel_buf[18];
    if (clut_bytes > clut_buf_size) clut_bytes = clut_buf_size;
    entry_outcome.colours = static_cast<int32_t>(clut_bytes / 2 < palette_size ? clut_bytes / 2 : palette_size);
    if (!record_holds(record_head_size, clut_bytes)) return pass(PassOver::colour_tables_outside);

    const int64_t pixel_block = 8 + int64_t{load_le24(pixel_buf + 8)};
    if (!record_holds(pixel_block, pixel_block_head_size)) return pass(PassOver::pixel_block_outside);
    const int64_t row_bytes = 2 * int64_t{record_le16(pixel_block + 8)};
    const int64_t height = record_le16(pixel_block + 10);
    const int64_t image_bytes = row_bytes * height;
    entry_outcome.width = static_cast<int32_t>(mode == mode_indexed8 ? row_bytes : 2 * row_bytes);
    entry_outcome.height = static_cast<int32_t>(height);
    if (!record_holds(pixel_block + pixel_block_head_size, image_bytes))
        return pass(PassOver::pixel_rows_outside);

    memcpy(clut_buf, pixel_buf + record_head_size, static_cast<size_t>(clut_bytes));
    memmove(pixel_buf, pixel_buf + pixel_block + pixel_block_head_size,
            static_cast<size_t>(image_bytes));
    image_height = static_cast<int32_t>(height);
    if (mode == mode_indexed8) {
        image_width = static_cast<int32_t>(row_bytes);
        write_indexed_bmp(base_name, entry_index, 256);
    } else {
        swap_nibbles(pixel_buf, image_bytes);
        image_width = static_cast<int32_t>(2 * row_bytes);
        write_indexed_bmp(base_name, entry_index, 16);
    }
}

void convert_record(const char *base_name, int32_t entry_index) {
    pass_over = PassOver::none;
    if (!record_holds(0, 5)) return pass(PassOver::record_head_cut);
    const int32_t mode = pixel_buf[4];
    entry_outcome.mode = mode;
    if (mode == mode_direct15) convert_direct15(base_name, entry_index);
    else if (mode == mode_indexed4 || mode == mode_indexed8) convert_indexed(base_name, entry_index, mode);
    else pass(PassOver::unknown_mode);
}
