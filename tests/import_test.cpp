// paco import from end to end, through the built programs: packages from
// the fixture builder extracted with paco2bmp, their images edited and saved
// as editors save them (by this test's own writer and by ImageMagick), put
// back with paco, and extracted again with paco2bmp.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "import_support.h"

#ifndef PACO_PROGRAM
#error "PACO_PROGRAM must name the built paco"
#endif

namespace {

// The full path of a program on PATH, or empty.
std::string tool_path(const std::string &name) {
    const char *path = getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

size_t line_count(const std::string &text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

struct Import : ::testing::Test {
    ProgramFolder dir;  // paco2bmp in dir.bin, writing beside itself
    std::string images = dir.work + "/img";

    void SetUp() override { ASSERT_TRUE(make_dirs(images)); }

    void put(const std::string &name, const Bytes &bytes) {
        ASSERT_TRUE(write_whole_file(dir.work + "/" + name, bytes)) << name;
    }
    Bytes get(const std::string &name) const {
        Bytes b;
        EXPECT_TRUE(read_whole_file(dir.work + "/" + name, b)) << name;
        return b;
    }
    void put_image(const std::string &name, const EditorBmp &bmp) { put("img/" + name, editor_bmp(bmp)); }

    // paco2bmp's files for work/NAME, taken out of its folder.
    FileMap extract(const std::string &name) {
        const RunResult r = run_program(dir.exe, {name}, dir.work);
        EXPECT_EQ(r.exit_code, 0) << name << ": " << r.out;
        FileMap files;
        for (const std::string &f : list_files(dir.bin)) {
            if (f == "paco2bmp") continue;
            EXPECT_TRUE(read_whole_file(dir.bin + "/" + f, files[f]));
            remove_tree(dir.bin + "/" + f);
        }
        return files;
    }
    RunResult paco(const std::vector<std::string> &args) const { return run_program(PACO_PROGRAM, args, dir.work); }
    // A successful import, its report on standard output only.
    std::string import_ok(const std::vector<std::string> &args) const {
        std::vector<std::string> all = {"import"};
        all.insert(all.end(), args.begin(), args.end());
        const RunResult r = paco(all);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return r.out;
    }
    // ImageMagick's convert, when it is installed (it must be under CI).
    static std::string convert_tool() {
        const std::string convert = tool_path("convert");
        const char *ci = getenv("CI");
        EXPECT_FALSE(convert.empty() && ci != nullptr && std::string(ci) == "true")
            << "ImageMagick's convert is missing";
        return convert;
    }
    // convert on files of the image folder.
    bool magick(const std::vector<std::string> &args) {
        const RunResult r = run_program(convert_tool(), args, images);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.exit_code == 0;
    }
};

// A mode-9 image that uses only the first `used` indices of its table.
TestImage few_colours(int width, int height, int used, uint32_t seed) {
    TestImage im = indexed_image(9, width, height, 256, seed);
    for (uint8_t &i : im.indices) i = static_cast<uint8_t>(i % used);
    return im;
}

uint16_t with_bit15_of(uint16_t old_word, uint16_t colour) { return static_cast<uint16_t>(colour | (old_word & 0x8000)); }

// Nine entries: direct colour, 4- and 8-bit indexed with one table, with
// sixteen and with a short table that shows older colours behind it, over
// every method; a skipped entry; an image given back unchanged; an entry
// without an image.
TEST_F(Import, EditedImagesComeBackAndEveryOtherEntryAndByteStays) {
    if (convert_tool().empty()) GTEST_SKIP() << "ImageMagick's convert is missing";
    const std::vector<PackageEntry> entries = {
        image_entry(direct_image(6, 4, 1), 0x01),
        image_entry(indexed_image(9, 8, 4, 256, 2), 0x02),
        skipped_entry(block_head(0x03, 8)),
        image_entry(indexed_image(8, 8, 3, 16, 3), 0x00),
        image_entry(indexed_image(9, 6, 3, 16, 4), 0x81),
        image_entry(direct_image(5, 3, 5), 0x82),
        image_entry(direct_image(4, 2, 6), 0x00),
        image_entry(few_colours(10, 4, 5, 7), 0x82),
        image_entry(indexed_image(8, 12, 2, 16, 8, 16), 0x01),
    };
    const Bytes package = package_of(entries);
    put("X.PKG", package);
    const FileMap before = extract("X.PKG");
    ASSERT_EQ(before, expected_files("X", entries));
    const std::vector<Palette> shown = palettes_at(entries);
    std::vector<std::pair<size_t, TestImage>> edits;

    // 00: new colours in direct colour, saved top-down.
    TestImage e0 = entries[0].image;
    e0.pixels15[0] = 0x7C1F;
    e0.pixels15[9] = 0x03E0;
    EditorBmp b0 = shown_direct(e0, shown[0]);
    b0.top_down = true;
    put_image("X00.BMP", b0);
    edits.emplace_back(0, e0);

    // 01: other colours of its table, same palette, a 124-byte header.
    TestImage e1 = entries[1].image;
    e1.indices[3] = static_cast<uint8_t>(e1.indices[3] + 1);
    e1.indices[10] = 200;
    EditorBmp b1 = shown_indexed(e1, shown[1]);
    b1.header_size = 124;
    put_image("X01.BMP", b1);
    edits.emplace_back(1, e1);

    // 03: a 4-bit image saved again as 24-bit by ImageMagick.
    TestImage e3 = entries[3].image;
    e3.indices[0] = static_cast<uint8_t>((e3.indices[0] + 5) % 16);
    put_image("edit03.bmp", shown_indexed(e3, shown[3]));
    ASSERT_TRUE(magick({"edit03.bmp", "-type", "TrueColor", "BMP3:X03.BMP"}));
    remove_tree(images + "/edit03.bmp");
    edits.emplace_back(3, e3);

    // 04: a table of 16 colours, saved by ImageMagick with its 124-byte
    // header and a palette of the colours used.
    TestImage e4 = entries[4].image;
    e4.indices[5] = static_cast<uint8_t>((e4.indices[5] + 3) % 16);
    put_image("edit04.bmp", shown_indexed(e4, shown[4]));
    ASSERT_TRUE(magick({"edit04.bmp", "BMP:X04.BMP"}));
    remove_tree(images + "/edit04.bmp");
    edits.emplace_back(4, e4);

    // 05: the very file paco2bmp wrote: unchanged.
    put("img/X05.BMP", before.at("X05.BMP"));

    // 07: an 8-bit record using 5 colours, back as a 4-bit image whose
    // palette holds those colours in reverse order.
    TestImage e7 = entries[7].image;
    e7.indices[0] = static_cast<uint8_t>((e7.indices[0] + 2) % 5);
    EditorBmp b7;
    b7.width = e7.width;
    b7.height = e7.height;
    b7.bits = 4;
    for (int i = 4; i >= 0; i--) b7.palette.push_back(shown_rgb(e7.clut[static_cast<size_t>(i)]));
    for (uint8_t i : e7.indices) b7.indices.push_back(static_cast<uint8_t>(4 - i));
    put_image("X07.BMP", b7);
    edits.emplace_back(7, e7);

    // 08: sixteen tables, of which the first shows; lower-case name.
    TestImage e8 = entries[8].image;
    e8.indices[23] = static_cast<uint8_t>((e8.indices[23] + 1) % 16);
    put_image("x08.bmp", shown_indexed(e8, shown[8]));
    edits.emplace_back(8, e8);

    // Images of no entry of this package are named, each with the names it
    // would need; files that are no image are passed over.
    put("img/Y00.BMP", before.at("X00.BMP"));
    put("img/X.BMP", before.at("X00.BMP"));
    put("img/notes.txt", {'h', 'i'});

    const RunResult r = paco({"import", "X.PKG", "img", "-o", "OUT.PKG"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string names = " (its entries' images are X00.BMP to X08.BMP)\n";
    EXPECT_EQ(r.err, "paco import: img/X.BMP: not an image of X.PKG" + names +
                         "paco import: img/Y00.BMP: not an image of X.PKG" + names);
    const std::string &out = r.out;
    EXPECT_EQ(line_count(out), edits.size() + 1) << out;
    for (const auto &e : edits) {
        const std::string entry = "entry " + entry_suffix(static_cast<int>(e.first)) + ": img/";
        EXPECT_NE(out.find(entry), std::string::npos) << entry << " in\n" << out;
    }
    EXPECT_NE(out.find("6 entries changed"), std::string::npos) << out;
    EXPECT_NE(out.find("1 image unchanged"), std::string::npos) << out;

    EXPECT_EQ(extract("OUT.PKG"), expected_files("OUT", with_images(entries, edits)));
    std::vector<size_t> changed;
    for (const auto &e : edits) changed.push_back(e.first);
    EXPECT_TRUE(only_changed_blocks_differ(package, get("OUT.PKG"), changed));
    EXPECT_EQ(get("X.PKG"), package);
}

// 0x0000 is transparent and 0x8000 opaque black; both look black in a BMP.
TEST_F(Import, BothBlacksAndEveryUntouchedWordKeepTheirExactValue) {
    TestImage im = direct_image(4, 2, 9);
    im.pixels15 = {0x0000, 0x8000, 0x801F, 0x03E0, 0x0000, 0x8000, 0x7C00, 0x9234};
    TestImage plain = direct_image(3, 1, 10);
    plain.pixels15 = {0x0000, 0x8000, 0x0421};
    const std::vector<PackageEntry> entries = {image_entry(im, 0x01), image_entry(plain, 0x02)};
    put("B.PKG", package_of(entries));
    const std::vector<Palette> shown = palettes_at(entries);

    // A 32-bit image with an alpha mask, as editors save transparency.
    EditorBmp edited = shown_direct(im, shown[0]);
    edited.bits = 32;
    edited.header_size = 124;
    edited.alpha_mask = true;
    edited.pixels[2] = 0xFF00F800;  // red, bit 15 set, to green: opaque
    edited.pixels[3] = 0xFF000000;  // green to black
    edited.pixels[4] = 0xFFF80000;  // transparent to red
    edited.pixels[5] = 0xFF0000F8;  // opaque black to blue
    edited.pixels[6] = 0x00123456;  // alpha 0: transparent, whatever its colour
    edited.pixels[7] |= 0xFF070707;  // the same colour with the low bits set: unchanged
    put_image("B00.BMP", edited);
    TestImage want = im;
    want.pixels15 = {0x0000, 0x8000, 0x03E0, 0x8000, 0x001F, 0x7C00, 0x0000, 0x9234};

    // A 32-bit image without an alpha mask: its fourth bytes (all 0 here)
    // mean nothing, and only the changed pixel changes.
    EditorBmp no_alpha = shown_direct(plain, shown[1]);
    no_alpha.bits = 32;
    for (uint32_t &p : no_alpha.pixels) p &= 0x00FFFFFF;
    no_alpha.pixels[2] = 0x00000000;
    put_image("B01.BMP", no_alpha);
    TestImage want_plain = plain;
    want_plain.pixels15 = {0x0000, 0x8000, 0x8000};

    // Five of the eight words change; pixel 7's edit changes nothing.
    const std::string report = import_ok({"B.PKG", "img", "-o", "OUT.PKG"});
    EXPECT_NE(report.find("entry 00: img/B00.BMP: 5 pixels changed, "), std::string::npos) << report;
    EXPECT_NE(report.find("entry 01: img/B01.BMP: 1 pixel changed, "), std::string::npos) << report;
    const Bytes out = get("OUT.PKG");
    EXPECT_EQ(record_of_entry(out, 0), image_record(want));
    EXPECT_EQ(record_of_entry(out, 1), image_record(want_plain));
}

// --palette lets a palette change the table: bit 15 of each word stays, a
// colour changed to black becomes opaque black, and a later record whose
// palette shows this table's colours behind its own shows the new ones.
TEST_F(Import, PaletteOptionChangesTheTableAndWhatLaterRecordsShowBehindTheirs) {
    TestImage first = indexed_image(9, 8, 2, 256, 11);
    first.clut[3] |= 0x8000;
    first.clut[7] = 0x1234;
    first.indices[0] = 3;
    first.indices[1] = 7;
    first.indices[2] = 20;
    TestImage later = indexed_image(9, 6, 2, 16, 12);
    later.indices[0] = 20;  // beyond its 16 colours: shows the first table's word 20
    const std::vector<PackageEntry> entries = {image_entry(first, 0x02), image_entry(later, 0x01)};
    put("P.PKG", package_of(entries));
    const std::vector<Palette> shown = palettes_at(entries);

    EditorBmp bmp = shown_indexed(first, shown[0]);
    bmp.palette[3] = 0x10C020;
    bmp.palette[7] = 0x000000;
    bmp.palette[20] = 0xF8F800;
    put_image("P00.BMP", bmp);

    // Without --palette the image is taken colour by colour, and the new
    // colours are not in the table.
    const RunResult refused = paco({"import", "P.PKG", "img", "-o", "OUT.PKG"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(line_count(refused.err), 1u) << refused.err;
    EXPECT_EQ(refused.err.rfind("paco import: img/P00.BMP: entry 00: ", 0), 0u) << refused.err;
    EXPECT_NE(refused.err.find("colours that the entry's table lacks"), std::string::npos) << refused.err;
    EXPECT_EQ(list_files(dir.work), (std::vector<std::string>{"P.PKG", "img"}));

    // The indices stay; three words of the table change.
    const std::string report = import_ok({"P.PKG", "img", "-o", "OUT.PKG", "--palette"});
    EXPECT_NE(report.find("entry 00: img/P00.BMP: 0 pixels changed, 3 table colours changed, "), std::string::npos)
        << report;
    TestImage want = first;
    want.clut[3] = with_bit15_of(first.clut[3], colour15(0x10C020));
    want.clut[7] = 0x8000;
    want.clut[20] = with_bit15_of(first.clut[20], colour15(0xF8F800));
    EXPECT_EQ(record_of_entry(get("OUT.PKG"), 0), image_record(want));
    EXPECT_EQ(extract("OUT.PKG"), expected_files("OUT", with_images(entries, {{0, want}})));
}

struct FailureCase {
    const char *name;
    std::vector<std::pair<std::string, Bytes>> images;  // file in img/ and its bytes
    std::vector<std::string> args;                       // after "import"
    std::string message;                                 // part of the one line on standard error
};

// Every failure: exit code 1, one line on standard error naming the file
// (and the entry), nothing on standard output, no output file and no
// temporary file, the package as it was.
TEST_F(Import, EachFailureLeavesNoOutputAndNoTemporaryFile) {
    TestImage flat = direct_image(16, 8, 20);
    std::fill(flat.pixels15.begin(), flat.pixels15.end(), uint16_t{0x1111});
    Bytes unknown_mode = image_record(direct_image(2, 2, 21));
    unknown_mode[4] = 3;
    const std::vector<PackageEntry> entries = {
        image_entry(direct_image(4, 2, 22), 0x01),
        image_entry(indexed_image(9, 8, 2, 256, 23), 0x02),
        skipped_entry(stored_block(unknown_mode)),
        image_entry(indexed_image(9, 4, 2, 16, 24), 0x01),
        image_entry(flat, 0x02),
    };
    const Bytes package = package_of(entries);
    put("X.PKG", package);
    const std::vector<Palette> shown = palettes_at(entries);
    ASSERT_EQ(symlink("X.PKG", (dir.work + "/LINK.PKG").c_str()), 0);
    ASSERT_TRUE(make_dirs(dir.work + "/AFOLDER/inside"));

    const Bytes good0 = editor_bmp(shown_direct(entries[0].image, shown[0]));
    EditorBmp wide = shown_direct(entries[0].image, shown[0]);
    wide.width = 5;
    wide.pixels.insert(wide.pixels.end(), 2, 0xFF000000);
    // A colour none of entry 01's words has.
    uint32_t missing = 0x080808;
    const std::vector<uint16_t> &clut = entries[1].image.clut;
    while (std::find_if(clut.begin(), clut.end(), [&](uint16_t w) { return (w & 0x7FFF) == colour15(missing); }) !=
           clut.end())
        missing += 0x080000;
    EditorBmp off_table = shown_direct(entries[1].image, shown[1]);
    off_table.pixels[5] = 0xFF000000 | missing;
    EditorBmp beyond = shown_indexed(entries[3].image, shown[3]);
    beyond.indices[1] = 200;
    EditorBmp noisy = shown_direct(flat, shown[4]);
    for (size_t i = 0; i < noisy.pixels.size(); i++) noisy.pixels[i] = 0xFF000000 | static_cast<uint32_t>(i * 0x9E3779B1u >> 8);
    const Bytes cut(good0.begin(), good0.begin() + 30);

    const std::vector<std::string> to_out = {"X.PKG", "img", "-o", "OUT.PKG"};
    const std::vector<FailureCase> cases = {
        {"size", {{"X00.BMP", editor_bmp(wide)}}, to_out,
         "img/X00.BMP: entry 00: the image is 5 x 2 pixels, the entry's is 4 x 2"},
        {"colour not in the table", {{"X01.BMP", editor_bmp(off_table)}}, to_out,
         "img/X01.BMP: entry 01: 1 pixel has a colour that the entry's table lacks"},
        {"index beyond the table", {{"X03.BMP", editor_bmp(beyond)}}, to_out,
         "img/X03.BMP: entry 03: 1 pixel uses a palette index that the entry's table of 16 colours lacks; it is at "
         "(1, 0), index 200"},
        {"passed-over entry", {{"X02.BMP", good0}}, to_out,
         "img/X02.BMP: entry 02: the entry gives no image (unknown pixel mode 3)"},
        {"two names for one entry", {{"X00.BMP", good0}, {"x00.bmp", good0}}, to_out,
         "img/x00.bmp: entry 00: names the same entry as X00.BMP"},
        {"entry the package lacks", {{"X05.BMP", good0}}, to_out,
         "img/X05.BMP: entry 05: X.PKG has no such entry (its entries are 00 to 04)"},
        {"no image at all", {}, to_out,
         "img: no image for any entry of X.PKG (its entries' images are X00.BMP to X04.BMP); nothing written"},
        {"no image at all, in place", {{"notes.txt", good0}}, {"X.PKG", "img", "--in-place"},
         "img: no image for any entry of X.PKG"},
        {"cut file", {{"X00.BMP", cut}}, to_out, "img/X00.BMP: entry 00: "},
        {"a PNG file under a BMP name", {{"X00.BMP", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}}},
         to_out, "img/X00.BMP: entry 00: a PNG image, not a BMP file"},
        {"an empty file", {{"X00.BMP", {}}}, to_out, "img/X00.BMP: entry 00: empty file"},
        {"output through a link", {{"X00.BMP", good0}}, {"X.PKG", "img", "-o", "LINK.PKG"},
         "LINK.PKG: is the package itself"},
        {"output by another path", {{"X00.BMP", good0}}, {"X.PKG", "img", "-o", "./img/../X.PKG"},
         "./img/../X.PKG: is the package itself"},
        {"--no-grow", {{"X04.BMP", editor_bmp(noisy)}}, {"X.PKG", "img", "--in-place", "--no-grow"},
         "img/X04.BMP: entry 04: the new block would have to move to the end of the package (it is longer than "
         "the old block; new block "},
        {"no such folder", {}, {"X.PKG", "nothere", "-o", "OUT.PKG"}, "nothere: cannot read the folder"},
        {"no such package", {}, {"NONE.PKG", "img", "-o", "OUT.PKG"}, "NONE.PKG: cannot open"},
        {"package is a folder without packages", {}, {"AFOLDER", "img", "-o", "OUT.PKG"},
         "AFOLDER: no .PKG or .TMZ file under it"},
        // Found before any image is read (write_package_test.cpp fails the
        // rename itself).
        {"output is a folder", {{"X04.BMP", editor_bmp(noisy)}}, {"X.PKG", "img", "-o", "AFOLDER"},
         "AFOLDER: is a folder, not a file"},
    };
    const std::vector<std::string> work_files = list_files(dir.work);
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        remove_tree(images);
        ASSERT_TRUE(make_dirs(images));
        for (const auto &f : c.images) put("img/" + f.first, f.second);
        std::vector<std::string> args = {"import"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = paco(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(line_count(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("paco import: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(list_files(dir.work), work_files);
        EXPECT_EQ(list_files(dir.work + "/AFOLDER"), std::vector<std::string>{"inside"});
        EXPECT_EQ(get("X.PKG"), package);
    }
}

TEST_F(Import, ABlockTooLargeForTheReaderIsRefusedWithTheSizeItNeeds) {
    // Repeating rows pack small; the same image with every pixel changed to
    // another colour of its table does not.
    TestImage im = indexed_image(9, 640, 1, 256, 30);
    for (int y = 1; y < 480; y++) im.indices.insert(im.indices.end(), im.indices.begin(), im.indices.begin() + 640);
    im.height = 480;
    put("BIG.PKG", package_of({image_entry(im, 0x02)}));
    TestImage noisy = im;
    uint32_t state = 1;
    for (uint8_t &i : noisy.indices) {
        state = state * 1103515245u + 12345u;
        i = static_cast<uint8_t>(state >> 16);
    }
    put_image("BIG00.BMP", shown_indexed(noisy, palettes_at({image_entry(im, 0x02)})[0]));
    const RunResult r = paco({"import", "BIG.PKG", "img", "-o", "OUT.PKG"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("paco import: img/BIG00.BMP: entry 00: the image needs a block of ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("more than the 307,200 bytes a block may hold"), std::string::npos) << r.err;
    EXPECT_EQ(list_files(dir.work), (std::vector<std::string>{"BIG.PKG", "img"}));
}

// A flat image packs into a few bytes; the same image in noise does not.
TestImage flat_image(int width, int height, uint16_t colour) {
    TestImage im = direct_image(width, height, 40);
    std::fill(im.pixels15.begin(), im.pixels15.end(), colour);
    return im;
}

TestImage noisy_image(const TestImage &like, uint32_t seed) {
    TestImage im = like;
    for (uint16_t &p : im.pixels15) {
        seed = seed * 1664525u + 1013904223u;
        p = static_cast<uint16_t>(seed >> 17);
    }
    return im;
}

// An entry whose block the file's end cuts short reads the bytes a longer
// file puts there: an import that grows the file names it as damaged, and
// why, and writes nothing.
TEST_F(Import, AnEntryCutShortByTheFileEndIsNamedAsDamagedWhenTheFileWouldGrow) {
    const TestImage flat = flat_image(12, 6, 0x1111);
    const std::vector<PackageEntry> entries = {image_entry(flat, 0x02), image_entry(direct_image(3, 3, 43), 0x00)};
    Bytes package = package_of(entries);
    package.resize(package.size() - 10);
    put("D.PKG", package);
    put_image("D00.BMP", shown_direct(noisy_image(flat, 44), palettes_at(entries)[0]));
    const RunResult r = paco({"import", "D.PKG", "img", "-o", "OUT.PKG"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "paco import: OUT.PKG: entry 01 is damaged: its block runs 10 bytes past the end of the file, "
                     "and a longer file gives it those bytes; nothing written\n");
    EXPECT_EQ(list_files(dir.work), (std::vector<std::string>{"D.PKG", "img"}));
}

TEST_F(Import, NoGrowKeepsTheLengthWhenEveryBlockFitsItsPlace) {
    const TestImage noisy = noisy_image(direct_image(12, 6, 41), 41);
    const std::vector<PackageEntry> entries = {image_entry(noisy, 0x01), image_entry(direct_image(3, 3, 42), 0x00)};
    const Bytes package = package_of(entries);
    put("N.PKG", package);
    const TestImage edited = flat_image(12, 6, 0x2222);
    put_image("N00.BMP", shown_direct(edited, palettes_at(entries)[0]));
    const std::string out = import_ok({"N.PKG", "img", "--in-place", "--no-grow"});
    const auto changed = std::count_if(noisy.pixels15.begin(), noisy.pixels15.end(),
                                       [](uint16_t w) { return (w & 0x7FFF) != 0x2222; });
    EXPECT_NE(out.find("entry 00: img/N00.BMP: " + std::to_string(changed) + " pixels changed, " +
                       std::to_string(entries[0].block.size()) + " -> "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" bytes, in place"), std::string::npos) << out;
    const Bytes after = get("N.PKG");
    EXPECT_EQ(after.size(), package.size());
    EXPECT_TRUE(only_changed_blocks_differ(package, after, {0}));
    // The freed tail of the old block is zero.
    const BlockPlace old = block_place(package, 0), now = block_place(after, 0);
    EXPECT_EQ(now.offset, old.offset);
    ASSERT_LT(now.size, old.size);
    for (uint64_t i = now.offset + now.size; i < old.offset + old.size; i++) ASSERT_EQ(after[i], 0) << i;
    EXPECT_EQ(extract("N.PKG"), expected_files("N", with_images(entries, {{0, edited}})));
    EXPECT_EQ(list_files(dir.work), (std::vector<std::string>{"N.PKG", "img"}));
}

// A directory whose entries 0 and 1 name one block.
Bytes shared_block_package(const Bytes &shared, const Bytes &other) {
    Bytes p = package_header(3, 36, 64);
    put_dir_entry(p, 0, static_cast<uint32_t>(shared.size()));
    put_dir_entry(p, 0, static_cast<uint32_t>(shared.size()));
    put_dir_entry(p, static_cast<uint32_t>(shared.size()), static_cast<uint32_t>(other.size()));
    p.insert(p.end(), shared.begin(), shared.end());
    p.insert(p.end(), other.begin(), other.end());
    return p;
}

TEST_F(Import, ABlockSharedByTwoEntriesStaysForTheOneNotChanged) {
    const TestImage shared = noisy_image(direct_image(6, 4, 50), 50);
    const TestImage other = indexed_image(8, 8, 2, 16, 51);
    const std::vector<PackageEntry> entries = {image_entry(shared, 0x01), image_entry(shared, 0x01),
                                               image_entry(other, 0x02)};
    const Bytes package = shared_block_package(entries[0].block, entries[2].block);
    put("S.PKG", package);
    const std::vector<Palette> shown = palettes_at(entries);

    // Even a smaller block cannot go over bytes another entry still reads.
    const TestImage smaller = flat_image(6, 4, 0x3333);
    put_image("S01.BMP", shown_direct(smaller, shown[1]));
    std::string out = import_ok({"S.PKG", "img", "-o", "ONE.PKG"});
    EXPECT_NE(out.find("entry 01: img/S01.BMP: "), std::string::npos);
    EXPECT_NE(out.find("moved to the end"), std::string::npos) << out;
    EXPECT_TRUE(only_changed_blocks_differ(package, get("ONE.PKG"), {1}));
    EXPECT_EQ(block_place(get("ONE.PKG"), 0).offset, block_place(package, 0).offset);
    EXPECT_EQ(extract("ONE.PKG"), expected_files("ONE", with_images(entries, {{1, smaller}})));

    // Both changed: both move, in entry order.
    const TestImage second = flat_image(6, 4, 0x4444);
    put_image("S00.BMP", shown_direct(second, shown[0]));
    out = import_ok({"S.PKG", "img", "-o", "TWO.PKG"});
    const Bytes two = get("TWO.PKG");
    EXPECT_GE(block_place(two, 0).offset, package.size());
    EXPECT_GT(block_place(two, 1).offset, block_place(two, 0).offset);
    EXPECT_TRUE(only_changed_blocks_differ(package, two, {0, 1}));
    EXPECT_EQ(extract("TWO.PKG"), expected_files("TWO", with_images(entries, {{0, second}, {1, smaller}})));
}

// Blocks every 2,048 bytes from a data base of 2,048, filler bytes between
// them, and a stale fourth entry that points at the end of the file.
Bytes aligned_package(const std::vector<Bytes> &blocks, uint32_t stale_size) {
    const auto count = static_cast<uint16_t>(blocks.size() + 1);
    Bytes p = package_header(count, 12u * count, 2048);
    uint32_t offset = 0;
    for (const Bytes &b : blocks) {
        put_dir_entry(p, offset, static_cast<uint32_t>(b.size()));
        offset += static_cast<uint32_t>((b.size() + 2047) / 2048 * 2048);
    }
    put_dir_entry(p, offset, stale_size);
    p.resize(2048, 0xA5);
    for (const Bytes &b : blocks) {
        p.insert(p.end(), b.begin(), b.end());
        p.resize((p.size() + 2047) / 2048 * 2048, 0x5A);
    }
    return p;
}

TEST_F(Import, APackageAlignedTo2048GetsItsMovedBlockAt2048AndZerosBefore) {
    const TestImage small = flat_image(8, 4, 0x0123);
    const std::vector<PackageEntry> entries = {image_entry(small, 0x02), image_entry(direct_image(4, 4, 61), 0x01),
                                               image_entry(indexed_image(9, 4, 2, 256, 62), 0x00),
                                               skipped_entry({})};
    const Bytes package = aligned_package({entries[0].block, entries[1].block, entries[2].block}, 0);
    put("A.PKG", package);
    ASSERT_EQ(package.size() % 2048, 0u);

    const TestImage grown = noisy_image(small, 60);
    put_image("A00.BMP", shown_direct(grown, palettes_at(entries)[0]));
    const std::string out = import_ok({"A.PKG", "img", "-o", "OUT.PKG"});
    EXPECT_NE(out.find("moved to the end"), std::string::npos) << out;
    const Bytes after = get("OUT.PKG");
    EXPECT_EQ(block_place(after, 0).offset, package.size());
    EXPECT_TRUE(only_changed_blocks_differ(package, after, {0}));
    EXPECT_EQ(extract("OUT.PKG"), expected_files("OUT", with_images(entries, {{0, grown}})));

    // One more byte in the file: the block starts at the next multiple of
    // 2,048, behind zeros.
    Bytes longer = package;
    longer.push_back(0x77);
    put("B.PKG", longer);
    remove_tree(images + "/A00.BMP");
    put_image("B00.BMP", shown_direct(grown, palettes_at(entries)[0]));
    import_ok({"B.PKG", "img", "-o", "OUTB.PKG"});
    const Bytes b = get("OUTB.PKG");
    EXPECT_EQ(block_place(b, 0).offset, package.size() + 2048);
    for (size_t i = longer.size(); i < package.size() + 2048; i++) ASSERT_EQ(b[i], 0) << i;

    // A stale entry that names 307,200 bytes behind the end: the moved
    // block goes behind those, so that the stale entry still reads zeros
    // and gives nothing.
    const Bytes stale = aligned_package({entries[0].block, entries[1].block, entries[2].block},
                                        static_cast<uint32_t>(307200));
    put("C.PKG", stale);
    remove_tree(images + "/B00.BMP");
    put_image("C00.BMP", shown_direct(grown, palettes_at(entries)[0]));
    import_ok({"C.PKG", "img", "-o", "OUTC.PKG"});
    const Bytes c = get("OUTC.PKG");
    EXPECT_EQ(block_place(c, 0).offset, (stale.size() + 307200 + 2047) / 2048 * 2048);
    EXPECT_TRUE(only_changed_blocks_differ(stale, c, {0}));
    EXPECT_EQ(extract("OUTC.PKG"), expected_files("OUTC", with_images(entries, {{0, grown}})));
}

// The last block's size field runs 300 bytes past the end of the file: the
// walk reads it as far as the file goes, and its stream ends inside. A
// block moved to the end must not land in those 300 bytes.
TEST_F(Import, ABlockMovedToTheEndGoesBehindALastBlockThatRunsPastTheFile) {
    const TestImage small = flat_image(8, 4, 0x0123);
    const std::vector<PackageEntry> entries = {image_entry(small, 0x02), image_entry(direct_image(6, 4, 63), 0x01)};
    Bytes package = package_of(entries);
    const BlockPlace last = block_place(package, 1);
    ASSERT_EQ(last.offset + last.size, package.size());
    const uint32_t claimed = static_cast<uint32_t>(last.size + 300);
    for (int i = 0; i < 3; i++) package[28 + 12 + 4 + i] = static_cast<uint8_t>(claimed >> (8 * i));
    put("T.PKG", package);
    ASSERT_EQ(extract("T.PKG"), expected_files("T", entries));

    const TestImage grown = noisy_image(small, 64);
    put_image("T00.BMP", shown_direct(grown, palettes_at(entries)[0]));
    const std::string out = import_ok({"T.PKG", "img", "-o", "OUT.PKG"});
    EXPECT_NE(out.find("moved to the end"), std::string::npos) << out;
    const Bytes after = get("OUT.PKG");
    EXPECT_GE(block_place(after, 0).offset, last.offset + claimed);
    EXPECT_TRUE(only_changed_blocks_differ(package, after, {0}));
    EXPECT_EQ(extract("OUT.PKG"), expected_files("OUT", with_images(entries, {{0, grown}})));
}

// Once a block has moved to the end it is the last thing in the file; the
// next edits grow it where it is instead of moving it again.
TEST_F(Import, RepeatedEditsOfTheLastBlockGrowItInPlace) {
    const TestImage small = flat_image(12, 6, 0x0123);
    const std::vector<PackageEntry> entries = {image_entry(small, 0x01), image_entry(direct_image(4, 4, 65), 0x02)};
    put("R.PKG", package_of(entries));
    std::vector<TestImage> edits;
    TestImage im = small;
    for (uint32_t round = 0; round < 4; round++) {
        for (size_t i = 0; i < (round + 1) * 16; i++) im.pixels15[i] = static_cast<uint16_t>(0x1357 * (i + round) + i);
        edits.push_back(im);
    }
    uint64_t offset = 0;
    for (uint32_t round = 0; round < edits.size(); round++) {
        SCOPED_TRACE(round);
        const Bytes before = get("R.PKG");
        put_image("R00.BMP", shown_direct(edits[round], palettes_at(entries)[0]));
        const std::string out = import_ok({"R.PKG", "img", "--in-place"});
        const Bytes after = get("R.PKG");
        const BlockPlace now = block_place(after, 0);
        if (round == 0) {
            EXPECT_NE(out.find("moved to the end"), std::string::npos) << out;
            offset = now.offset;
        } else {
            EXPECT_NE(out.find("in place"), std::string::npos) << out;
            EXPECT_EQ(now.offset, offset);
        }
        EXPECT_EQ(after.size(), now.offset + now.size);
        EXPECT_TRUE(only_changed_blocks_differ(before, after, {0}));
        EXPECT_EQ(extract("R.PKG"), expected_files("R", with_images(entries, {{0, edits[round]}})));
    }
}

// --compact after edits that moved blocks: the package as small as it was,
// or smaller, every entry giving what it gave.
TEST_F(Import, CompactTakesAGrownPackageBackToItsSize) {
    const std::vector<PackageEntry> entries = {
        image_entry(flat_image(8, 4, 0x0123), 0x01), image_entry(noisy_image(direct_image(8, 4, 66), 66), 0x02),
        image_entry(indexed_image(9, 6, 3, 256, 67), 0x01), skipped_entry({})};
    const Bytes package = aligned_package({entries[0].block, entries[1].block, entries[2].block}, 0);
    put("P.PKG", package);
    const FileMap original = extract("P.PKG");
    const TestImage noisy = noisy_image(entries[0].image, 68);
    put_image("P00.BMP", shown_direct(noisy, palettes_at(entries)[0]));
    import_ok({"P.PKG", "img", "--in-place"});
    const TestImage flat = flat_image(8, 4, 0x0123);
    put_image("P00.BMP", shown_direct(flat, palettes_at(entries)[0]));
    const std::string in_place = import_ok({"P.PKG", "img", "--in-place"});
    ASSERT_GT(get("P.PKG").size(), package.size()) << in_place;

    // Nothing changed now: --no-grow --compact rewrites it no longer.
    const std::string out = import_ok({"P.PKG", "img", "-o", "SMALL.PKG", "--compact", "--no-grow"});
    EXPECT_NE(out.find("SMALL.PKG compacted and written"), std::string::npos) << out;
    const Bytes small = get("SMALL.PKG");
    EXPECT_LE(small.size(), package.size());
    EXPECT_EQ(block_place(small, 0).offset, 2048u);
    for (size_t k = 1; k < 3; k++) {
        EXPECT_EQ(block_place(small, k).offset, block_place(package, k).offset) << k;
        EXPECT_EQ(block_place(small, k).size, block_place(package, k).size) << k;
        const auto at = static_cast<std::ptrdiff_t>(block_place(small, k).offset);
        const auto was = static_cast<std::ptrdiff_t>(block_place(package, k).offset);
        const auto size = static_cast<std::ptrdiff_t>(block_place(package, k).size);
        EXPECT_TRUE(std::equal(small.begin() + at, small.begin() + at + size, package.begin() + was)) << k;
    }
    // Header and directory as they were, but for entry 00's fields and the
    // offset of the stale entry 03, whose empty block names no byte.
    for (size_t i = 0; i < 2048; i++)
        if ((i < 28 || i >= 35) && (i < 64 || i >= 68)) {
            ASSERT_EQ(small[i], package[i]) << i;
        }
    FileMap again = extract("SMALL.PKG");
    FileMap renamed;
    for (auto &f : again) renamed["P" + f.first.substr(5)] = f.second;
    EXPECT_EQ(renamed, original);

    // A change and --compact together: the changed block in its place in
    // entry order, the blocks behind it following.
    put_image("P00.BMP", shown_direct(noisy, palettes_at(entries)[0]));
    import_ok({"P.PKG", "img", "-o", "NOISY.PKG", "--compact"});
    const Bytes n = get("NOISY.PKG");
    EXPECT_EQ(block_place(n, 0).offset, 2048u);
    EXPECT_LT(block_place(n, 0).offset, block_place(n, 1).offset);
    EXPECT_LT(block_place(n, 1).offset, block_place(n, 2).offset);
    EXPECT_EQ(n.size(), block_place(n, 2).offset + block_place(n, 2).size);
    EXPECT_EQ(extract("NOISY.PKG"), expected_files("NOISY", with_images(entries, {{0, noisy}})));
}

TEST_F(Import, ASingleBlockFileIsTheBlock) {
    const TestImage noisy = noisy_image(direct_image(10, 4, 70), 70);
    const Bytes block = image_block(noisy, 0x01);
    put("T.TMZ", block);
    const TestImage flat = flat_image(10, 4, 0x5555);

    // Shorter: the file keeps its length, zeros behind the block.
    put_image("T.BMP", shown_direct(flat, palettes_at({image_entry(noisy, 0x01)})[0]));
    std::string out = import_ok({"T.TMZ", "img", "-o", "SHORT.TMZ"});
    const auto changed = std::count_if(noisy.pixels15.begin(), noisy.pixels15.end(),
                                       [](uint16_t w) { return (w & 0x7FFF) != 0x5555; });
    EXPECT_NE(out.find("the single block: img/T.BMP: " + std::to_string(changed) + " pixels changed, " +
                       std::to_string(block.size()) + " -> "),
              std::string::npos)
        << out;
    const Bytes shorter = get("SHORT.TMZ");
    EXPECT_EQ(shorter.size(), block.size());
    EXPECT_EQ(extract("SHORT.TMZ"), expected_single("SHORT", flat));

    // Longer: the file grows, unless --no-grow forbids it.
    put("F.TMZ", image_block(flat, 0x02));
    remove_tree(images + "/T.BMP");
    put_image("F.BMP", shown_direct(noisy, palettes_at({image_entry(flat, 0x02)})[0]));
    const RunResult refused = paco({"import", "F.TMZ", "img", "--in-place", "--no-grow"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err.rfind("paco import: img/F.BMP: the single block: the new block is longer than the file", 0),
              0u)
        << refused.err;
    out = import_ok({"F.TMZ", "img", "--in-place"});
    EXPECT_GT(get("F.TMZ").size(), image_block(flat, 0x02).size());
    EXPECT_EQ(extract("F.TMZ"), expected_single("F", noisy));
}

TEST_F(Import, InPlaceReplacesThePackageWithWhatOutputWouldWrite) {
    const std::vector<PackageEntry> entries = {image_entry(direct_image(5, 5, 80), 0x02),
                                               image_entry(indexed_image(9, 6, 3, 256, 81), 0x01)};
    put("D.PKG", package_of(entries));
    TestImage edited = entries[1].image;
    edited.indices[4] = static_cast<uint8_t>(edited.indices[4] + 9);
    put_image("D01.BMP", shown_indexed(edited, palettes_at(entries)[1]));
    import_ok({"D.PKG", "img", "-o", "COPY.PKG"});
    const std::string out = import_ok({"D.PKG", "img", "--in-place"});
    EXPECT_NE(out.find("D.PKG written"), std::string::npos) << out;
    EXPECT_EQ(get("D.PKG"), get("COPY.PKG"));
    EXPECT_EQ(list_files(dir.work), (std::vector<std::string>{"COPY.PKG", "D.PKG", "img"}));
    // Nothing left to change: the package stays as it is.
    const std::string again = import_ok({"D.PKG", "img", "--in-place"});
    EXPECT_NE(again.find("0 entries changed, 1 image unchanged; D.PKG left as it was"), std::string::npos) << again;

    // Through a symbolic link the file it names is replaced; the link stays.
    ASSERT_TRUE(make_dirs(dir.work + "/real"));
    put("real/E.PKG", package_of(entries));
    ASSERT_EQ(symlink("real/E.PKG", (dir.work + "/E.PKG").c_str()), 0);
    remove_tree(images + "/D01.BMP");
    put_image("E01.BMP", shown_indexed(edited, palettes_at(entries)[1]));
    import_ok({"E.PKG", "img", "--in-place"});
    struct stat st {};
    ASSERT_EQ(lstat((dir.work + "/E.PKG").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(get("real/E.PKG"), get("COPY.PKG"));
    EXPECT_EQ(list_files(dir.work + "/real"), std::vector<std::string>{"E.PKG"});
}

// The blocks do not depend on how many threads encode them.
TEST_F(Import, TheSameBytesWhateverTheNumberOfThreads) {
    std::vector<PackageEntry> entries;
    std::vector<std::pair<size_t, TestImage>> edits;
    for (uint32_t k = 0; k < 24; k++) {
        const uint8_t method = k % 3 == 0 ? 0x01 : k % 3 == 1 ? 0x02 : 0x82;
        TestImage im = k % 2 == 0 ? noisy_image(direct_image(8, 6, k), k) : indexed_image(9, 8, 4, 256, k);
        entries.push_back(image_entry(im, method));
        if (im.mode == 2) im.pixels15[k] ^= 0x0421;
        else im.indices[k] = static_cast<uint8_t>(im.indices[k] + 1);
        edits.emplace_back(k, im);
    }
    put("M.PKG", package_of(entries));
    const std::vector<Palette> shown = palettes_at(entries);
    for (const auto &e : edits) {
        const std::string name = "M" + entry_suffix(static_cast<int>(e.first)) + ".BMP";
        put_image(name, e.second.mode == 2 ? shown_direct(e.second, shown[e.first]) : shown_indexed(e.second, shown[e.first]));
    }
    import_ok({"M.PKG", "img", "-o", "ONE.PKG", "--threads", "1"});
    import_ok({"M.PKG", "img", "-o", "SEVEN.PKG", "--threads", "7"});
    EXPECT_EQ(get("ONE.PKG"), get("SEVEN.PKG"));
    EXPECT_EQ(extract("SEVEN.PKG"), expected_files("SEVEN", with_images(entries, edits)));
}

TEST_F(Import, HelpDescribesTheCommandAndUsageErrorsExitWith2) {
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--help"}, {"import", "--help"}}) {
        const RunResult r = paco(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("import"), std::string::npos) << r.out;
    }
    const std::string help = paco({"import", "--help"}).out;
    for (const char *word : {"PACKAGE", "FOLDER", "--output", "--in-place", "--no-grow", "--palette", "0x8000"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    put("U.PKG", package_of({image_entry(direct_image(2, 2, 90), 0x00)}));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"import", "U.PKG", "img"}, {"import", "U.PKG", "img", "-o", "O.PKG", "--in-place"},
          {"import", "U.PKG"}, {"import", "U.PKG", "img", "--in-place", "--threads", "0"}}) {
        const RunResult r = paco(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Usage: paco import"), std::string::npos) << r.err;
    }
    EXPECT_EQ(list_files(dir.work), (std::vector<std::string>{"U.PKG", "img"}));
}

// Every image in the folder that goes into no entry is named before
// anything is written, ten at most and then a count; a folder without an
// image for any entry is an error that writes nothing, not even a copy.
TEST_F(Import, ImagesNotUsedAreNamedAndAFolderWithoutAnyImageOfTheInputWritesNothing) {
    const std::vector<PackageEntry> entries = {image_entry(direct_image(4, 2, 90), 0x01),
                                               image_entry(direct_image(3, 3, 91), 0x02)};
    const Bytes package = package_of(entries);
    put("X.PKG", package);
    const Bytes bmp = editor_bmp(shown_direct(entries[0].image, palettes_at(entries)[0]));
    for (int i = 0; i < 11; i++) put("img/" + std::string(1, static_cast<char>('A' + i)) + "00.BMP", bmp);
    put("img/X00.jpg", {1, 2, 3});
    put("img/X01.gif", {1, 2, 3});
    put("img/notes.txt", {1, 2, 3});
    const std::string not_ours = ": not an image of X.PKG (its entries' images are X00.BMP to X01.BMP)\n";
    std::string lines;
    for (int i = 0; i < 10; i++) lines += "paco import: img/" + std::string(1, static_cast<char>('A' + i)) + "00.BMP" + not_ours;
    lines += "paco import: img: 3 more files not used\n";
    for (const std::vector<std::string> &target : {std::vector<std::string>{"-o", "OUT.PKG"},
                                                   std::vector<std::string>{"--in-place"}}) {
        std::vector<std::string> args = {"import", "X.PKG", "img"};
        args.insert(args.end(), target.begin(), target.end());
        const RunResult r = paco(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, lines + "paco import: img: no image for any entry of X.PKG (its entries' images are "
                                 "X00.BMP to X01.BMP); nothing written\n");
        EXPECT_EQ(list_files(dir.work), (std::vector<std::string>{"X.PKG", "img"}));
        EXPECT_EQ(get("X.PKG"), package);
    }

    // With an image for an entry the others are still named, and kinds not
    // read yet say so.
    for (int i = 1; i < 11; i++) remove_tree(images + "/" + std::string(1, static_cast<char>('A' + i)) + "00.BMP");
    TestImage edited = entries[0].image;
    edited.pixels15[0] ^= 0x7C00;
    put_image("X00.BMP", shown_direct(edited, palettes_at(entries)[0]));
    const RunResult r = paco({"import", "X.PKG", "img", "-o", "OUT.PKG"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "paco import: img/A00.BMP" + not_ours +
                         "paco import: img/X00.jpg: a JPEG image, which import does not read (it reads .BMP, .PNG, .TIM files)\n"
                         "paco import: img/X01.gif: a GIF image, which import does not read (it reads .BMP, .PNG, .TIM files)\n");
    EXPECT_EQ(r.out.rfind("entry 00: img/X00.BMP: 1 pixel changed, ", 0), 0u) << r.out;
}

// A dry run reads, rebuilds, encodes and places everything and prints what
// the run would print, each line on standard output marked; it writes
// nothing and ends with the run's exit code. Each case is run dry, then for
// real, on a fresh package.
TEST_F(Import, DryRunPrintsWhatTheRunWouldAndWritesNothing) {
    const TestImage noisy = noisy_image(direct_image(12, 6, 95), 95);
    const TestImage flat = flat_image(12, 6, 0x2222);
    const std::vector<PackageEntry> entries = {image_entry(noisy, 0x01), image_entry(flat, 0x01),
                                               image_entry(indexed_image(9, 4, 2, 16, 96), 0x02)};
    const Bytes package = package_of(entries);
    const std::vector<Palette> shown = palettes_at(entries);
    const Bytes shrinks = editor_bmp(shown_direct(flat, shown[0]));   // entry 00: in place
    const Bytes grows = editor_bmp(shown_direct(noisy, shown[1]));    // entry 01: to the end
    const Bytes same = editor_bmp(shown_indexed(entries[2].image, shown[2]));
    EditorBmp wide_bmp = shown_direct(flat, shown[0]);
    wide_bmp.width = 13;
    wide_bmp.pixels.insert(wide_bmp.pixels.end(), 6, 0xFF000000);
    struct DryCase {
        const char *name;
        std::vector<std::pair<std::string, Bytes>> images;
        std::vector<std::string> args;  // after "import X.PKG img"
        int exit_code;
    };
    const std::vector<DryCase> cases = {
        {"to a new file", {{"X00.BMP", shrinks}, {"X01.BMP", grows}, {"X02.BMP", same}, {"Y.BMP", same}},
         {"-o", "OUT.PKG"}, 0},
        {"in place", {{"X00.BMP", shrinks}, {"X01.BMP", grows}}, {"--in-place"}, 0},
        {"nothing changed", {{"X02.BMP", same}}, {"--in-place"}, 0},
        {"--no-grow refuses", {{"X00.BMP", shrinks}, {"X01.BMP", grows}}, {"--in-place", "--no-grow"}, 1},
        {"wrong size", {{"X00.BMP", editor_bmp(wide_bmp)}}, {"-o", "OUT.PKG"}, 1},
        {"no image", {{"Y.BMP", same}}, {"-o", "OUT.PKG"}, 1},
    };
    for (const DryCase &c : cases) {
        SCOPED_TRACE(c.name);
        remove_tree(dir.work + "/OUT.PKG");
        remove_tree(images);
        ASSERT_TRUE(make_dirs(images));
        put("X.PKG", package);
        for (const auto &f : c.images) put("img/" + f.first, f.second);
        std::vector<std::string> args = {"import", "X.PKG", "img"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<std::string> dry_args = args;
        dry_args.push_back("--dry-run");

        const std::vector<std::string> files_before = list_files(dir.work);
        const RunResult dry = paco(dry_args);
        EXPECT_EQ(list_files(dir.work), files_before);
        EXPECT_EQ(get("X.PKG"), package);
        const RunResult real = paco(args);
        EXPECT_EQ(dry.exit_code, c.exit_code) << dry.err;
        EXPECT_EQ(dry.exit_code, real.exit_code);
        EXPECT_EQ(dry.err, real.err);
        // Each line marked; "would be written" where the run says "written".
        std::string unmarked;
        for (size_t at = 0; at < dry.out.size();) {
            const size_t end = dry.out.find('\n', at) + 1;
            const std::string line = dry.out.substr(at, end - at);
            EXPECT_EQ(line.rfind("dry run: ", 0), 0u) << line;
            unmarked += line.substr(std::min(line.size(), size_t{9}));
            at = end;
        }
        const size_t would = unmarked.find(" would be written, ");
        if (would != std::string::npos) unmarked.replace(would, 19, " written, ");
        EXPECT_EQ(unmarked, real.out);
        EXPECT_EQ(real.out.empty(), c.exit_code != 0) << real.out;
    }
}

// The names come from the package's own file name, as extract writes them,
// whatever the path: "./", "../", a dotted folder.
TEST_F(Import, NamesComeFromThePackagesOwnFileNameWhateverItsPath) {
    const std::vector<PackageEntry> entries = {image_entry(direct_image(4, 2, 97), 0x01),
                                               image_entry(direct_image(3, 3, 98), 0x02)};
    ASSERT_TRUE(make_dirs(dir.work + "/GAME.V2"));
    put("GAME.V2/MAP.PKG", package_of(entries));
    const RunResult extracted = paco({"extract", "-o", "GAME.V2/out", "GAME.V2/MAP.PKG"});
    ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
    ASSERT_EQ(list_files(dir.work + "/GAME.V2/out"), (std::vector<std::string>{"MAP00.BMP", "MAP01.BMP"}));
    TestImage edited = entries[1].image;
    edited.pixels15[2] ^= 0x03E0;
    put("GAME.V2/out/MAP01.BMP", editor_bmp(shown_direct(edited, palettes_at(entries)[1])));

    struct PathCase {
        std::string cwd, package, folder;
    };
    const std::vector<PathCase> cases = {{"", "GAME.V2/MAP.PKG", "GAME.V2/out"},
                                         {"/GAME.V2", "./MAP.PKG", "out"},
                                         {"/GAME.V2", "../GAME.V2/MAP.PKG", "./out"},
                                         {"/GAME.V2/out", "../MAP.PKG", "."}};
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.package);
        const RunResult r = run_program(PACO_PROGRAM, {"import", c.package, c.folder, "-o", "NEW.PKG", "--dry-run"},
                                        dir.work + c.cwd);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("dry run: entry 01: " + c.folder + "/MAP01.BMP: 1 pixel changed, ", 0), 0u) << r.out;
    }
}

}  // namespace

namespace {

// The README's example session, command by command, with what each prints.
struct SessionStep {
    std::string command, shown;
};

std::vector<SessionStep> readme_session() {
    Bytes text;
    EXPECT_TRUE(read_whole_file(PACO2BMP_SOURCE_DIR "/README.md", text));
    const std::string readme(text.begin(), text.end());
    std::vector<SessionStep> steps;
    size_t at = readme.find("    $ mkdir try && cp samples/SAMPLE.PKG try/ && cd try\n");
    while (at != std::string::npos && readme.compare(at, 4, "    ") == 0) {
        const size_t end = readme.find('\n', at);
        const std::string line = readme.substr(at + 4, end - at - 4);
        if (line.rfind("$ ", 0) == 0) steps.push_back({line.substr(2), ""});
        else if (!steps.empty()) steps.back().shown += line + "\n";
        at = end + 1;
    }
    return steps;
}

}  // namespace

// Run in one shell from a folder that has the built programs as build/ and
// the sample, every command's output (both streams) must be what the
// README shows under it.
TEST(ImportReadme, TheExampleSessionPrintsWhatTheReadmeShows) {
    const char *ci = getenv("CI");
    if (tool_path("convert").empty() && !(ci != nullptr && std::string(ci) == "true"))
        GTEST_SKIP() << "ImageMagick's convert is missing";
    const std::vector<SessionStep> steps = readme_session();
    ASSERT_GE(steps.size(), 10u);
    TempDir dir;
    const std::string program = PACO_PROGRAM;
    ASSERT_EQ(symlink(program.substr(0, program.rfind('/')).c_str(), (dir.path + "/build").c_str()), 0);
    Bytes sample;
    ASSERT_TRUE(read_whole_file(PACO2BMP_SOURCE_DIR "/samples/SAMPLE.PKG", sample));
    ASSERT_TRUE(make_dirs(dir.path + "/samples"));
    ASSERT_TRUE(write_whole_file(dir.path + "/samples/SAMPLE.PKG", sample));
    std::string script = "exec 2>&1\n";
    for (size_t i = 0; i < steps.size(); i++) script += "echo '@@" + std::to_string(i) + "'\n" + steps[i].command + "\n";
    ASSERT_TRUE(write_whole_file(dir.path + "/session.sh", Bytes(script.begin(), script.end())));
    const RunResult r = run_program("/bin/bash", {"session.sh"}, dir.path, 120);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    for (size_t i = 0; i < steps.size(); i++) {
        SCOPED_TRACE(steps[i].command);
        const std::string mark = "@@" + std::to_string(i) + "\n", next = "@@" + std::to_string(i + 1) + "\n";
        const size_t from = r.out.find(mark);
        ASSERT_NE(from, std::string::npos) << r.out;
        const size_t to = r.out.find(next, from);
        EXPECT_EQ(r.out.substr(from + mark.size(), to == std::string::npos ? std::string::npos : to - from - mark.size()),
                  steps[i].shown)
            << "README.md's example session is out of date";
    }
}
