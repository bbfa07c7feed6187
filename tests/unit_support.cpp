/*
 * Sets up and clears the global state that the unit tests share with the program's core, and reads
 * back the BMP files written there. SetUp allocates and zeroes the buffers, then points exe_dir at
 * a new temporary folder; TearDown undoes this after each test. The loaders overwrite a whole
 * buffer and set its length, so they can run only after SetUp. The Bmp readers work on a copy of
 * the file in memory and compute each position from its header fields.
 */
#include "unit_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <stdexcept>

namespace fs = std::filesystem;

// The unit tests drive the core directly and never ask for an input file.
bool open_file_dialog(char *, size_t) { return false; }

void RunState::SetUp() {
    packed_buf = static_cast<uint8_t *>(malloc(packed_buf_size));
    pixel_buf = static_cast<uint8_t *>(malloc(pixel_buf_size));
    dir_buf = static_cast<uint8_t *>(malloc(dir_buf_size));
    // A failure here leaves SetUp at once; the test body is skipped but TearDown still runs, so it
    // must cope with null buffers and an empty dir_.
    ASSERT_TRUE(packed_buf && pixel_buf && dir_buf);
    memset(packed_buf, 0, packed_buf_size);
    memset(pixel_buf, 0, pixel_buf_size);
    memset(dir_buf, 0, dir_buf_size);
    memset(clut_buf, 0, sizeof clut_buf);
    packed_len = 0;
    pixel_len = 0;
    image_width = 0;
    image_height = 0;
    in_file = nullptr;
    out_file = nullptr;

    std::string templ = (fs::temp_directory_path() / "paco2bmp-unit-XXXXXX").string();
    // mkdtemp replaces the X's in place, hence the writable string.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    // The extra 1 is the trailing slash; the strict comparison leaves room for the final NUL.
    ASSERT_LT(dir_.size() + 1, sizeof exe_dir);
    snprintf(exe_dir, sizeof exe_dir, "%s/", dir_.c_str());
}

void RunState::TearDown() {
    if (in_file != nullptr) fclose(in_file);
    in_file = nullptr;
    free(packed_buf);
    free(pixel_buf);
    free(dir_buf);
    packed_buf = pixel_buf = dir_buf = nullptr;
    exe_dir[0] = '\0';
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

void RunState::load_block(const Bytes &block, uint8_t rest) {
    ASSERT_LE(block.size(), size_t{packed_buf_size});
    memset(packed_buf, rest, packed_buf_size);
    memcpy(packed_buf, block.data(), block.size());
    packed_len = static_cast<int32_t>(block.size());
}

void RunState::load_record(const Bytes &record, int64_t len, uint8_t rest) {
    ASSERT_LE(record.size(), size_t{pixel_buf_size});
    memset(pixel_buf, rest, pixel_buf_size);
    memcpy(pixel_buf, record.data(), record.size());
    // A len unlike the record's size makes pixel_len disagree with the bytes loaded.
    pixel_len = static_cast<int32_t>(len < 0 ? static_cast<int64_t>(record.size()) : len);
}

std::vector<std::string> RunState::written_files() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::ostream &operator<<(std::ostream &os, const Bgr &c) {
    return os << "bgr(" << int{c.b} << "," << int{c.g} << "," << int{c.r} << ")";
}

// Blue comes from the top five bits: 0x1234 holds 4, 17 and 20, giving bgr(32,136,160).
Bgr widen(uint16_t c) {
    return {static_cast<uint8_t>(((c >> 10) & 31) << 3), static_cast<uint8_t>(((c >> 5) & 31) << 3),
            static_cast<uint8_t>((c & 31) << 3)};
}

// Little-endian; at() throws when the file is too short.
uint32_t Bmp::u16(size_t o) const { return file.at(o) | file.at(o + 1) << 8; }
uint32_t Bmp::u32(size_t o) const { return u16(o) | u16(o + 2) << 16; }

size_t Bmp::row_bytes() const {
    const size_t w = static_cast<size_t>(width());
    return bit_count() == 24 ? 3 * w : bit_count() == 8 ? w : w / 2;
}
// Five 24-bit pixels take 15 bytes, stored as 16.
size_t Bmp::stored_row_bytes() const { return (row_bytes() + 3) / 4 * 4; }

// The pointer leads into file, so it lasts only while this Bmp lives unchanged.
const uint8_t *Bmp::row(int32_t y) const {
    const size_t stored = static_cast<size_t>(height() - 1 - y);  // bottom row first
    const size_t start = data_offset() + stored * stored_row_bytes();
    if (start + stored_row_bytes() > file.size()) throw std::out_of_range("BMP row past the file's end");
    return file.data() + start;
}

Bgr Bmp::palette(int i) const {
    const size_t o = 54 + 4 * static_cast<size_t>(i);
    return {file.at(o), file.at(o + 1), file.at(o + 2)};
}
uint8_t Bmp::palette_pad(int i) const { return file.at(54 + 4 * static_cast<size_t>(i) + 3); }

Bgr Bmp::pixel24(int32_t x, int32_t y) const {
    const uint8_t *p = row(y) + 3 * x;
    return {p[0], p[1], p[2]};
}
uint8_t Bmp::index8(int32_t x, int32_t y) const { return row(y)[x]; }
uint8_t Bmp::index4(int32_t x, int32_t y) const {
    const uint8_t b = row(y)[x / 2];
    return (x % 2 == 0) ? b >> 4 : b & 15;  // the left pixel in the high nibble
}

Bmp read_bmp(const std::string &path) { return Bmp{read_file(path)}; }

std::string file_text(const std::string &path) {
    const Bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}
