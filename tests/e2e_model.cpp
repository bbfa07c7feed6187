/*
 * Turns a seed into a pseudo-random image, wraps that image as program input, and works out the
 * exact BMP bytes a run must write for it. The same TestImage travels both ways: through
 * image_record and image_block into the input, and through Palette and expected_bmp into the
 * FileMap that folder_holds compares with the disk. Palette is the state carried from one entry to
 * the next, so expected_files has to visit entries in directory order. The other helpers install
 * the program in a temporary folder, check how a run ended and build long paths.
 */
#include "e2e_model.h"

#include <algorithm>
#include <stdexcept>

#ifndef PACO2BMP_PROGRAM
#error "PACO2BMP_PROGRAM must name the built program"
#endif

// A linear congruential generator modulo 2^32, relying on unsigned wrap-around. The lowest bits of
// such a generator repeat after short periods, so the low 8 are shifted out before callers narrow
// the result.
static uint32_t next(uint32_t &state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

TestImage direct_image(int width, int height, uint32_t seed) {
    TestImage im;
    im.mode = 2;
    im.width = width;
    im.height = height;
    for (int i = 0; i < width * height; i++) im.pixels15.push_back(static_cast<uint16_t>(next(seed)));
    return im;
}

TestImage indexed_image(int mode, int width, int height, uint16_t colours_per_table, uint32_t seed,
                        uint8_t tables) {
    TestImage im;
    im.mode = mode;
    im.width = width;
    im.height = height;
    im.colours_per_table = colours_per_table;
    im.tables = tables;
    for (int i = 0; i < colours_per_table * tables; i++) im.clut.push_back(static_cast<uint16_t>(next(seed)));
    // Mode 8 with 256 colours per table gives min(256, 16) = 16, so each index fits in a nibble.
    // colours_per_table must be at least 1, or the remainder below divides by zero.
    const uint32_t range = std::min<uint32_t>(colours_per_table, mode == 8 ? 16 : 256);
    for (int i = 0; i < width * height; i++) im.indices.push_back(static_cast<uint8_t>(next(seed) % range));
    return im;
}

Bytes image_record(const TestImage &im) {
    if (im.mode == 2)
        return tim_direct15(static_cast<uint16_t>(im.width), static_cast<uint16_t>(im.height), im.pixels15);
    const bool four_bit = im.mode == 8;
    const Bytes rows = four_bit ? pack_nibbles(im.indices) : im.indices;
    // Row width in 16-bit units, four pixels each in mode 8 and two in mode 9: 12 pixels give 3
    // units in mode 8 and 6 in mode 9. The division drops any remainder.
    const uint16_t row_units = static_cast<uint16_t>(four_bit ? im.width / 4 : im.width / 2);
    return tim_indexed(static_cast<uint8_t>(im.mode), im.colours_per_table, im.tables, im.clut, row_units,
                       static_cast<uint16_t>(im.height), rows);
}

Bytes image_block(const TestImage &im, uint8_t method_byte) {
    const Bytes record = image_record(im);
    // The top bit does not affect the choice: 0x80 is stored like 0x00, and 0x81 is encoded like
    // 0x01. The full byte is still passed on, so the block keeps the bit.
    return (method_byte & 0x7F) == 0 ? stored_block(record, method_byte) : encode_block(method_byte, record);
}

void Palette::take(const TestImage &im) {
    if (im.mode == 2) return;
    // Words past n keep what earlier images left there: 16 words taken after a 256-word table
    // leave entries 16 to 255 unchanged.
    const size_t n = std::min<size_t>(im.clut.size(), words.size());
    std::copy(im.clut.begin(), im.clut.begin() + static_cast<long>(n), words.begin());
}

// Red sits in the lowest five bits, and bit 15 is dropped. The largest channel value 0x1F becomes
// 248, not 255, because the low three bits stay zero.
Rgb widen(uint16_t c) {
    return {static_cast<uint8_t>((c & 0x1F) << 3), static_cast<uint8_t>((c >> 5 & 0x1F) << 3),
            static_cast<uint8_t>((c >> 10 & 0x1F) << 3)};
}

Rgb pixel_colour(const TestImage &im, const Palette &palette, int x, int y) {
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(im.width) + static_cast<size_t>(x);
    return widen(im.mode == 2 ? im.pixels15[at] : palette.words[im.indices[at]]);
}

Bytes expected_bmp(const TestImage &im, const Palette &palette) {
    const int bits = im.mode == 2 ? 24 : im.mode == 9 ? 8 : 4;
    const uint32_t colours = im.mode == 2 ? 0 : im.mode == 9 ? 256 : 16;
    const uint32_t row = static_cast<uint32_t>(im.width * bits / 8);
    // BMP rows are padded to a multiple of four bytes. A 24-bit row of 3 pixels has 9 bytes and
    // gets 3 more; the outer remainder turns 4 into 0 for rows that already fit.
    const uint32_t pad = (4 - row % 4) % 4;
    // 14 bytes of file header, 40 of info header, then four per colour: the pixels start at 54,
    // 118 or 1078 for 0, 16 or 256 colours.
    const uint32_t offset = 54 + 4 * colours;
    Bytes b = {'B', 'M'};
    put32(b, offset + (row + pad) * static_cast<uint32_t>(im.height));
    put32(b, 0);
    put32(b, offset);
    put32(b, 40);
    put32(b, static_cast<uint32_t>(im.width));
    put32(b, static_cast<uint32_t>(im.height));
    put16(b, 1);
    put16(b, static_cast<uint32_t>(bits));
    for (int i = 0; i < 4; i++) put32(b, 0);
    put32(b, colours);
    put32(b, 0);
    for (uint32_t i = 0; i < colours; i++) {
        const Rgb c = widen(palette.words[i]);
        b.insert(b.end(), {c.blue, c.green, c.red, 0});
    }
    // A positive height in the header means the bottom row is stored first, while TestImage keeps
    // the top row first.
    for (int y = im.height - 1; y >= 0; y--) {
        const size_t first = static_cast<size_t>(y) * static_cast<size_t>(im.width);
        for (int x = 0; x < im.width; x++) {
            if (im.mode == 2) {
                const Rgb c = widen(im.pixels15[first + static_cast<size_t>(x)]);
                b.insert(b.end(), {c.blue, c.green, c.red});
            } else if (im.mode == 9) {
                b.push_back(im.indices[first + static_cast<size_t>(x)]);
            } else if (x % 2 == 0) {
                const size_t at = first + static_cast<size_t>(x);
                // The left pixel goes into the high nibble. Reading at + 1 needs an even width,
                // which mode 8 images have.
                b.push_back(static_cast<uint8_t>(im.indices[at] << 4 | im.indices[at + 1]));
            }
        }
        b.insert(b.end(), pad, 0);
    }
    return b;
}

// The first digit runs on past F through the alphabet, so two characters reach index 575, "ZF".
std::string entry_suffix(int entry_index) {
    auto digit = [](int v) { return static_cast<char>(v < 10 ? '0' + v : 'A' + v - 10); };
    return {digit(entry_index / 16), digit(entry_index % 16)};
}

PackageEntry image_entry(const TestImage &image, uint8_t method_byte) {
    return {image_block(image, method_byte), true, image};
}

PackageEntry skipped_entry(const Bytes &block) { return {block, false, TestImage{}}; }

Bytes package_of(const std::vector<PackageEntry> &entries) {
    std::vector<Bytes> blocks;
    for (const PackageEntry &e : entries) blocks.push_back(e.block);
    return build_package(blocks);
}

// Directory offsets count from data_base, not from the start of the file. With two entries
// data_base is 28 + 24 = 52, so a last block at 0x80000000 is listed at 0x7FFFFFCC. entries must
// not be empty, and last_at must lie at or behind the end of the other blocks.
FarPackage package_with_last_block_at(const std::vector<PackageEntry> &entries, uint32_t last_at) {
    const auto dir_size = static_cast<uint32_t>(12 * entries.size());
    const uint32_t data_base = 28 + dir_size;
    FarPackage p;
    p.head = package_header(static_cast<uint16_t>(entries.size()), dir_size, data_base);
    Bytes blocks;
    for (size_t k = 0; k + 1 < entries.size(); k++) {
        const Bytes &block = entries[k].block;
        put_dir_entry(p.head, static_cast<uint32_t>(blocks.size()), static_cast<uint32_t>(block.size()));
        blocks.insert(blocks.end(), block.begin(), block.end());
    }
    p.tail = entries.back().block;
    put_dir_entry(p.head, last_at - data_base, static_cast<uint32_t>(p.tail.size()));
    // Appended only after the last directory entry is in place, since the directory must stay
    // contiguous ahead of the blocks.
    p.head.insert(p.head.end(), blocks.begin(), blocks.end());
    return p;
}

FileMap expected_files(const std::string &base_name, const std::vector<PackageEntry> &entries) {
    FileMap files;
    Palette palette;
    for (size_t k = 0; k < entries.size(); k++) {
        // A skipped entry leaves the palette alone but still uses up its index, so the suffixes of
        // later files count it.
        if (!entries[k].written) continue;
        palette.take(entries[k].image);
        files[base_name + entry_suffix(static_cast<int>(k)) + ".BMP"] = expected_bmp(entries[k].image, palette);
    }
    return files;
}

FileMap expected_single(const std::string &base_name, const TestImage &image) {
    Palette palette;
    palette.take(image);
    return {{base_name + ".BMP", expected_bmp(image, palette)}};
}

ProgramFolder::ProgramFolder() : ProgramFolder("bin") {}

// The initialisers depend on the declaration order in the class: root first, then bin, which exe
// is built from. Failure throws because gtest's ASSERT macros cannot be used in a constructor.
ProgramFolder::ProgramFolder(const std::string &bin_below_root)
    : bin(root.path + "/" + bin_below_root), work(root.path + "/work"), exe(bin + "/paco2bmp") {
    if (!make_dirs(bin) || !make_dirs(work) || !copy_executable(PACO2BMP_PROGRAM, exe))
        throw std::runtime_error("cannot install the program in " + bin);
}

// If one content is the beginning of the other, the reported position is the shorter length.
static std::string first_difference(const Bytes &want, const Bytes &got) {
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) i++;
    return "differs at byte " + std::to_string(i) + " (expected " + std::to_string(want.size()) +
           " bytes, got " + std::to_string(got.size()) + ")";
}

::testing::AssertionResult folder_holds(const std::string &dir, const FileMap &files,
                                        const std::vector<std::string> &ignore) {
    std::vector<std::string> names;
    for (const std::string &n : list_files(dir))
        if (std::find(ignore.begin(), ignore.end(), n) == ignore.end()) names.push_back(n);
    std::vector<std::string> wanted;
    for (const auto &f : files) wanted.push_back(f.first);
    // Compares in order: map keys ascend, so list_files has to return names sorted the same way.
    if (names != wanted) {
        std::string msg = "folder holds:";
        for (const std::string &n : names) msg += " " + n;
        msg += "\nexpected:";
        for (const std::string &n : wanted) msg += " " + n;
        return ::testing::AssertionFailure() << msg;
    }
    for (const auto &f : files) {
        Bytes got;
        if (!read_whole_file(dir + "/" + f.first, got))
            return ::testing::AssertionFailure() << f.first << " cannot be read";
        if (got != f.second) return ::testing::AssertionFailure() << f.first << " " << first_difference(f.second, got);
    }
    return ::testing::AssertionSuccess();
}

// These heads are matched byte for byte against the program's output, so their spelling must
// follow the program's.
const char open_error[] = "file open error![";
const char write_error[] = "file write error![";
const char create_error_rgb[] = "file create error![";
const char create_error_indexed[] = "file create errror.[";

std::string message(const char *head, const std::string &path) { return std::string(head) + path + "]\n"; }

static void expect_ended(const RunResult &r, int exit_code, const std::string &out) {
    EXPECT_FALSE(r.timed_out) << "terminal:\n" << r.terminal;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, exit_code) << "terminal:\n" << r.terminal;
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
}

void expect_success(const RunResult &r) { expect_ended(r, 0, ""); }

void expect_failure(const RunResult &r, const std::string &out) { expect_ended(r, 1, out); }

std::string base_of(const std::string &path) {
    const std::string head = path.substr(0, path.find('.'));
    // Without a '/', find_last_of gives npos, and adding 1 wraps to 0, keeping the whole head. The
    // cut is at the first full stop anywhere, so "x/a.b/LONG.PKG" gives "a".
    return head.substr(head.find_last_of('/') + 1);
}

void remove_outputs(const std::string &dir) {
    for (const std::string &name : list_files(dir))
        if (name != "paco2bmp") remove_tree(dir + "/" + name);
}

// The slash is added before the remaining length is measured, so it counts: 300 with 100 each
// gives names of 100, 100 and 98. each must be at least 1 or the loop never ends, and at most 255
// for usual Linux file systems to accept the names.
std::string deep_path(size_t length, size_t each) {
    std::string path;
    while (path.size() < length) {
        if (!path.empty()) path += "/";
        path += std::string(std::min(each, length - path.size()), 'd');
    }
    return path;
}
