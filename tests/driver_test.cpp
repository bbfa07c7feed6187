// The package reader: base names, telling a package from a single block, the
// walk in directory order, and damaged packages that must not stop the walk.
#include <cstring>
#include <map>

#include "unit_support.h"

namespace {

// --- base names ------------------------------------------------------------------

struct BaseNameCase {
    const char *path;
    const char *base_name;
};

class BaseName : public ::testing::TestWithParam<BaseNameCase> {};

TEST_P(BaseName, IsTheTextBeforeTheFirstFullStop) {
    char name[64];
    snprintf(name, sizeof name, "%s", GetParam().path);
    derive_base_name(name);
    EXPECT_STREQ(name, GetParam().base_name);
}

std::vector<BaseNameCase> base_name_cases() {
    std::vector<BaseNameCase> cases = {
        {"C:\\DATA\\MAP.PKG", "MAP"}, {"C:\\GAME.V2\\MAP.PKG", "GAME"}, {"MAP", "MAP"},
        {"C:MAP.TMZ", "MAP"},           {"ARCHIVE.PKG.BAK", "ARCHIVE"},    {".\\MAP.PKG", ""},
        {"..\\MAP.PKG", ""},            {"C:\\DATA\\", ""},               {"", ""},
    };
#if defined(_WIN32)
    cases.push_back({"SUB/MAP.PKG", "SUB/MAP"});
#else
    // '/' separates folders on this host.
    cases.push_back({"sub/MAP.PKG", "MAP"});
    cases.push_back({"/home/u/data.v2/MAP.PKG", "data"});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Paths, BaseName, ::testing::ValuesIn(base_name_cases()));

// --- the walk -------------------------------------------------------------------------

// A block whose image is `width` pixels wide, so the width of a file written
// tells which block it came from.
Bytes image_block(uint16_t width, uint8_t method_byte = 0x02) {
    const Bytes record = tim_direct15(width, 2, picture15(width, 2, width));
    return (method_byte & 0x7F) == 0 ? stored_block(record, method_byte) : encode_block(method_byte, record);
}

Bytes rejected_block() {
    Bytes b = image_block(12);
    b[0] = 0x05;
    return b;
}

class ExtractFile : public RunState {
protected:
    // Writes the input, opens it as in_file and walks it under `in_path`.
    void extract(const Bytes &input, const std::string &in_path = "MAP.PKG") {
        write_file(out_path("input.bin"), input);
        in_file = fopen(out_path("input.bin").c_str(), "rb");
        ASSERT_NE(in_file, nullptr);
        extract_file(in_path.c_str());
    }
    // The BMP files written, with their widths.
    std::map<std::string, int32_t> outputs() const {
        std::map<std::string, int32_t> got;
        for (const std::string &name : written_files())
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".BMP") == 0)
                got[name] = read_bmp(out_path(name)).width();
        return got;
    }
};

using Widths = std::map<std::string, int32_t>;

TEST_F(ExtractFile, RejectedEntryKeepsItsPositionInTheNames) {
    extract(build_package({image_block(8, 0x00), rejected_block(), image_block(16, 0x01)}));
    EXPECT_EQ(outputs(), (Widths{{"MAP00.BMP", 8}, {"MAP02.BMP", 16}}));
}

TEST_F(ExtractFile, EntriesPastFifteenGetLetterSuffixes) {
    std::vector<Bytes> blocks;
    for (uint16_t i = 0; i < 20; i++) blocks.push_back(image_block(static_cast<uint16_t>(4 + i)));
    extract(build_package(blocks));
    const Widths got = outputs();
    ASSERT_EQ(got.size(), 20u);
    EXPECT_EQ(got.at("MAP0A.BMP"), 14);
    EXPECT_EQ(got.at("MAP0F.BMP"), 19);
    EXPECT_EQ(got.at("MAP10.BMP"), 20);
    EXPECT_EQ(got.at("MAP13.BMP"), 23);
}

TEST_F(ExtractFile, BlocksAreFoundFromDataBaseAndOffsetAlone) {
    // data_base 100; entry 0 lies at offset 0 from it, entry 1 further on.
    // Right behind the directory stands a block no entry names.
    const Bytes first = image_block(8, 0x00), second = image_block(16), decoy = image_block(4);
    Bytes f = package_header(2, 24, 100);
    put_dir_entry(f, 0, static_cast<uint32_t>(first.size()));
    put_dir_entry(f, static_cast<uint32_t>(first.size() + 50), static_cast<uint32_t>(second.size()));
    f.insert(f.end(), decoy.begin(), decoy.end());
    ASSERT_LE(f.size(), 100u);
    f.resize(100, 0xAA);
    f.insert(f.end(), first.begin(), first.end());
    f.resize(f.size() + 50, 0xAA);
    f.insert(f.end(), second.begin(), second.end());
    extract(f);
    EXPECT_EQ(outputs(), (Widths{{"MAP00.BMP", 8}, {"MAP01.BMP", 16}}));
}

TEST_F(ExtractFile, EntryCountZeroWritesNothing) {
    const Bytes block = image_block(8);
    Bytes f = package_header(0, 12, 40);
    put_dir_entry(f, 0, static_cast<uint32_t>(block.size()));
    f.insert(f.end(), block.begin(), block.end());
    extract(f);
    EXPECT_EQ(outputs(), Widths{});
}

TEST_F(ExtractFile, PackageIsToldByItsContentNotItsName) {
    extract(build_package({image_block(8)}), "C:\\GAME\\MAP.TMZ");
    EXPECT_EQ(outputs(), (Widths{{"MAP00.BMP", 8}}));
}

TEST_F(ExtractFile, SingleBlockIsReadWholeFromOffsetZero) {
    // Its first 28 bytes hold the block head and the record's header.
    extract(image_block(8, 0x00), "MAP.PKG");
    EXPECT_EQ(outputs(), (Widths{{"MAP.BMP", 8}}));
}

TEST_F(ExtractFile, LowerCaseMagicIsASingleBlock) {
    Bytes f = build_package({image_block(8), image_block(16)});
    memcpy(f.data(), "paco", 4);
    extract(f);
    // Read as one block from offset 0, whose method byte 'p' is unknown.
    EXPECT_EQ(outputs(), Widths{});
    ASSERT_EQ(packed_len, static_cast<int32_t>(f.size()));
    EXPECT_EQ(Bytes(packed_buf, packed_buf + packed_len), f);
}

TEST_F(ExtractFile, LongInputPathGivesItsBaseName) {
    extract(image_block(8), "C:\\" + std::string(100, 'D') + "\\LONGNAME.PKG");
    EXPECT_EQ(outputs(), (Widths{{"LONGNAME.BMP", 8}}));
}

// --- size limits ---------------------------------------------------------------------

// A block padded after its end code to exactly `size` bytes.
Bytes padded_block(uint16_t width, size_t size) {
    Bytes b = image_block(width);
    b.resize(size, 0xAB);
    return b;
}

struct SizeCase {
    size_t size;
    bool read;
};

class BlockSizeLimit : public ExtractFile, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(BlockSizeLimit, AppliesToPackageEntries) {
    extract(build_package({padded_block(8, GetParam().size), image_block(16)}));
    Widths want{{"MAP01.BMP", 16}};
    if (GetParam().read) want["MAP00.BMP"] = 8;
    EXPECT_EQ(outputs(), want);
}

TEST_P(BlockSizeLimit, AppliesToSingleBlockFiles) {
    extract(padded_block(8, GetParam().size));
    const Widths want = GetParam().read ? Widths{{"MAP.BMP", 8}} : Widths{};
    EXPECT_EQ(outputs(), want);
}

INSTANTIATE_TEST_SUITE_P(Limit, BlockSizeLimit,
                         ::testing::Values(SizeCase{307200, true}, SizeCase{307201, false}));

// --- damaged packages -----------------------------------------------------------------

TEST_F(ExtractFile, TruncatedBlockIsSkippedAndLaterEntriesFollow) {
    // File order: blocks of entries 1, 2, then 0, which the file cuts short.
    const Bytes b0 = image_block(8), b1 = image_block(16), b2 = image_block(24);
    const auto size = [](const Bytes &b) { return static_cast<uint32_t>(b.size()); };
    Bytes f = package_header(3, 36, 64);
    put_dir_entry(f, size(b1) + size(b2), size(b0));
    put_dir_entry(f, 0, size(b1));
    put_dir_entry(f, size(b1), size(b2));
    for (const Bytes *b : {&b1, &b2, &b0}) f.insert(f.end(), b->begin(), b->end());
    f.resize(f.size() - 3);
    extract(f);
    EXPECT_EQ(outputs(), (Widths{{"MAP01.BMP", 16}, {"MAP02.BMP", 24}}));
}

TEST_F(ExtractFile, EntryPastTheEndOfFileIsSkipped) {
    const Bytes b0 = image_block(8), b2 = image_block(24);
    Bytes f = package_header(3, 36, 64);
    put_dir_entry(f, 0, static_cast<uint32_t>(b0.size()));
    put_dir_entry(f, 100000, static_cast<uint32_t>(b0.size()));
    put_dir_entry(f, static_cast<uint32_t>(b0.size()), static_cast<uint32_t>(b2.size()));
    f.insert(f.end(), b0.begin(), b0.end());
    f.insert(f.end(), b2.begin(), b2.end());
    extract(f);
    EXPECT_EQ(outputs(), (Widths{{"MAP00.BMP", 8}, {"MAP02.BMP", 24}}));
}

TEST_F(ExtractFile, OffsetOverflowingThirtyTwoBitsIsSkipped) {
    // Entry 0's sum wraps round to the block behind the directory, which a
    // 32-bit sum would read; entry 1 lies at data_base itself.
    const Bytes near = image_block(8), at_base = image_block(16);
    constexpr uint32_t data_base = 1000;
    constexpr uint32_t near_pos = 28 + 24;
    Bytes f = package_header(2, 24, data_base);
    put_dir_entry(f, static_cast<uint32_t>(0x100000000ull - data_base + near_pos),
                  static_cast<uint32_t>(near.size()));
    put_dir_entry(f, 0, static_cast<uint32_t>(at_base.size()));
    f.insert(f.end(), near.begin(), near.end());
    ASSERT_LE(f.size(), data_base);
    f.resize(data_base, 0);
    f.insert(f.end(), at_base.begin(), at_base.end());
    extract(f);
    EXPECT_EQ(outputs(), (Widths{{"MAP01.BMP", 16}}));
}

TEST_F(ExtractFile, EntriesBeyondTheDirectoryReadAreNotWalked) {
    // entry_count 5 but a directory of two entries; dir_buf already holds
    // entries from an earlier package that would name a real block.
    const Bytes b0 = image_block(8), b1 = image_block(16);
    Bytes stale;
    for (int i = 0; i < 5; i++) put_dir_entry(stale, 0, static_cast<uint32_t>(b0.size()));
    memcpy(dir_buf, stale.data(), stale.size());
    Bytes f = package_header(5, 24, 52);
    put_dir_entry(f, 0, static_cast<uint32_t>(b0.size()));
    put_dir_entry(f, static_cast<uint32_t>(b0.size()), static_cast<uint32_t>(b1.size()));
    f.insert(f.end(), b0.begin(), b0.end());
    f.insert(f.end(), b1.begin(), b1.end());
    extract(f);
    EXPECT_EQ(outputs(), (Widths{{"MAP00.BMP", 8}, {"MAP01.BMP", 16}}));
}

TEST_F(ExtractFile, OversizedDirectoryIsReadAsFarAsDirBufReaches) {
    // 600 entries in a 7,200-byte directory, all naming the same block: the
    // first 512 fit dir_buf and are walked, the rest are not.
    const Bytes block = image_block(4);
    constexpr uint32_t dir_size = 7200;
    Bytes f = package_header(600, dir_size, 28 + dir_size);
    for (int i = 0; i < 600; i++) put_dir_entry(f, 0, static_cast<uint32_t>(block.size()));
    f.insert(f.end(), block.begin(), block.end());
    extract(f);
    const Widths got = outputs();
    EXPECT_EQ(got.size(), 512u);
    EXPECT_EQ(got.count("MAP00.BMP"), 1u);
    EXPECT_EQ(got.count("MAPVF.BMP"), 1u);
}

struct ShortFileCase {
    const char *name;
    Bytes input;
};

std::ostream &operator<<(std::ostream &os, const ShortFileCase &c) { return os << c.name; }

class ShortFile : public ExtractFile, public ::testing::WithParamInterface<ShortFileCase> {};

TEST_P(ShortFile, WritesNothing) {
    // packed_buf still holds a whole block from an earlier read.
    const Bytes earlier = image_block(8, 0x00);
    memcpy(packed_buf, earlier.data(), earlier.size());
    extract(GetParam().input);
    EXPECT_EQ(outputs(), Widths{});
}

INSTANTIATE_TEST_SUITE_P(Files, ShortFile,
                         ::testing::Values(ShortFileCase{"Empty", {}}, ShortFileCase{"TwoBytes", {'P', 'A'}},
                                           ShortFileCase{"MagicOnly", {'P', 'A', 'C', 'O'}},
                                           ShortFileCase{"HeaderCut", {'P', 'A', 'C', 'O', 1, 0, 0, 0, 1, 0}}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
