// paco extract --format png|tim and paco import of PNG and TIM files, end to
// end through the built program: the files judged by Pillow and
// ImageMagick, untouched files giving back every record exactly, edits made
// with Pillow and ImageMagick following the alpha rules, TIM files taken
// word for word, and the refusals.
#include <algorithm>
#include <cstdlib>

#include "import_support.h"

#ifndef PACO_PROGRAM
#error "PACO_PROGRAM must name the built paco"
#endif

namespace {

bool tools_present() {
    return std::system("/usr/bin/python3 -c 'import PIL.Image' >/dev/null 2>&1") == 0 &&
           std::system("convert -version >/dev/null 2>&1") == 0;
}

#define REQUIRE_TOOLS()                                                                      \
    do {                                                                                     \
        if (tools_present()) break;                                                          \
        if (under_ci()) FAIL() << "Pillow or ImageMagick is missing (required under CI=true)"; \
        GTEST_SKIP() << "SKIPPED: install python3-pil and imagemagick";                      \
    } while (0)

void set_word(Bytes &r, size_t at, uint16_t w) {
    r[at] = static_cast<uint8_t>(w);
    r[at + 1] = static_cast<uint8_t>(w >> 8);
}

struct Pictures : ::testing::Test {
    ProgramFolder dir;
    std::string images = dir.work + "/img";

    void put(const std::string &name, const Bytes &bytes) {
        ASSERT_TRUE(write_whole_file(dir.work + "/" + name, bytes)) << name;
    }
    Bytes get(const std::string &name) const {
        Bytes b;
        EXPECT_TRUE(read_whole_file(dir.work + "/" + name, b)) << name;
        return b;
    }
    RunResult paco(const std::vector<std::string> &args) const { return run_program(PACO_PROGRAM, args, dir.work); }
    void paco_ok(const std::vector<std::string> &args) const {
        const RunResult r = paco(args);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    }
    // A Python program with Pillow, run in the image folder; what it prints.
    std::string python(const std::string &program) {
        put("edit.py", Bytes(program.begin(), program.end()));
        const RunResult r = run_program("/usr/bin/python3", {dir.work + "/edit.py"}, images);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.out;
    }
    std::string convert(const std::vector<std::string> &args) {
        const RunResult r = run_program("/usr/bin/convert", args, images);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.out;
    }
};

// Direct colour with every kind of word: both blacks, bit 15 over colours.
TestImage special_direct() {
    TestImage im = direct_image(6, 4, 21);
    const uint16_t words[] = {0x801F, 0x03E0, 0x7C00, 0x0000, 0x8000, 0x8123, 0x0123, 0x0000};
    std::copy(std::begin(words), std::end(words), im.pixels15.begin());
    return im;
}

// An indexed table that holds both blacks and bit 15 over a colour.
TestImage special_indexed(int mode, int width, int height, uint16_t colours, uint32_t seed) {
    TestImage im = indexed_image(mode, width, height, colours, seed);
    im.clut[0] = 0x0000;
    im.clut[1] = 0x8000;
    im.clut[2] = 0x801F;
    for (size_t i = 0; i < 6; i++) im.indices[i] = static_cast<uint8_t>(i % 3);
    return im;
}

std::vector<PackageEntry> mixed_entries() {
    return {
        image_entry(special_direct(), 0x01),
        image_entry(special_indexed(9, 8, 4, 256, 2), 0x02),
        skipped_entry(block_head(0x03, 8)),
        image_entry(special_indexed(8, 8, 3, 16, 3), 0x00),
        image_entry(special_indexed(9, 6, 3, 16, 4), 0x81),  // a short table: leftovers behind it
    };
}

class UntouchedFiles : public Pictures, public ::testing::WithParamInterface<const char *> {};

TEST_P(UntouchedFiles, GiveBackEveryRecordExactly) {
    const std::string format = GetParam();
    const Bytes package = package_of(mixed_entries());
    put("X.PKG", package);
    paco_ok({"extract", "--format", format, "-o", "img", "X.PKG"});
    const std::string ext = format == "png" ? ".PNG" : ".TIM";
    EXPECT_EQ(list_files(images), (std::vector<std::string>{"X00" + ext, "X01" + ext, "X03" + ext, "X04" + ext}));
    const RunResult r = paco({"import", "X.PKG", "img", "-o", "OUT.PKG"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("0 entries changed, 4 images unchanged"), std::string::npos) << r.out;
    EXPECT_EQ(get("OUT.PKG"), package);
}

INSTANTIATE_TEST_SUITE_P(Formats, UntouchedFiles, ::testing::Values("png", "tim"));

// Pillow reads paco's PNG files with the entry's size, the BMP palette's
// order and the words' alpha; ImageMagick reads its TIM files.
TEST_F(Pictures, ToolsReadTheWrittenFiles) {
    REQUIRE_TOOLS();
    const std::vector<PackageEntry> entries = mixed_entries();
    put("X.PKG", package_of(entries));
    paco_ok({"extract", "--format", "png", "-o", "img", "X.PKG"});
    paco_ok({"extract", "--format", "tim", "-o", "img", "X.PKG"});
    const std::string out = python(R"(from PIL import Image
for n in ("X00", "X01", "X03", "X04"):
    im = Image.open(n + ".PNG")
    t = im.info.get("transparency")
    print(n, im.mode, im.size[0], im.size[1], len(im.getpalette() or []) // 3 if im.mode == "P" else 0,
          im.getpalette()[3:6] if im.mode == "P" else "", list(t[:3]) if isinstance(t, bytes) else "",
          im.convert("RGBA").getpixel((3, 0)))
)");
    EXPECT_EQ(out,
              "X00 RGBA 6 4 0   (0, 0, 0, 0)\n"
              "X01 P 8 4 256 [0, 0, 0] [0, 255, 254] (0, 0, 0, 0)\n"
              "X03 P 8 3 16 [0, 0, 0] [0, 255, 254] (0, 0, 0, 0)\n"
              "X04 P 6 3 256 [0, 0, 0] [0, 255, 254] (0, 0, 0, 0)\n");
    // ImageMagick's TIM reader takes exactly 16 or 256 colour words: X04's
    // short table of 16 words for 8-bit pixels is beyond it.
    for (const char *name : {"X00.TIM", "X01.TIM", "X03.TIM"}) {
        const std::string size = convert({name, "-format", "%w %h %m", "info:"});
        const size_t k = size_t(name[2] - '0');
        EXPECT_EQ(size, std::to_string(entries[k].image.width) + " " + std::to_string(entries[k].image.height) + " TIM")
            << name;
    }
}

// Edits saved by Pillow: the alpha rules on direct colour, indices taken
// from a palette file that dropped its tRNS, colours matched in an RGBA file.
TEST_F(Pictures, PillowEditsFollowTheAlphaRules) {
    REQUIRE_TOOLS();
    std::vector<PackageEntry> entries = mixed_entries();
    const Bytes package = package_of(entries);
    put("X.PKG", package);
    paco_ok({"extract", "--format", "png", "-o", "img", "X.PKG"});
    python(R"(from PIL import Image
im = Image.open("X00.PNG")
im.putpixel((0, 0), (248, 0, 0, 255))    # 0x801F: bit 15 cleared
im.putpixel((1, 0), (0, 248, 0, 0))      # 0x03E0 made a hole
im.putpixel((2, 0), (0, 0, 248, 128))    # 0x7C00: bit 15 set
im.putpixel((3, 0), (0, 0, 0, 255))      # the hole painted opaque black
im.putpixel((4, 0), (0, 0, 0, 0))        # opaque black made a hole
im.putpixel((5, 0), (8, 72, 0, 255))     # 0x8123 painted another colour, opaque
im.save("X00.PNG")
im = Image.open("X01.PNG")
im.putpixel((7, 3), 2)
im.info.pop("transparency", None)
im.save("X01.PNG")                       # index by index, without tRNS
im = Image.open("X03.PNG").convert("RGBA")
im.putpixel((0, 2), (248, 0, 0, 254))    # the table's 0x801F, by colour and class
im.putpixel((1, 2), (9, 9, 9, 0))        # a hole: the table's 0x0000
im.save("X03.PNG")
)");
    TestImage e0 = entries[0].image;
    e0.pixels15[0] = 0x001F;
    e0.pixels15[1] = 0x0000;
    e0.pixels15[2] = 0xFC00;
    e0.pixels15[3] = 0x8000;
    e0.pixels15[4] = 0x0000;
    e0.pixels15[5] = 0x0121;
    TestImage e1 = entries[1].image;
    e1.indices[3 * 8 + 7] = 2;
    TestImage e3 = entries[3].image;
    e3.indices[2 * 8 + 0] = 2;
    e3.indices[2 * 8 + 1] = 0;
    const RunResult r = paco({"import", "X.PKG", "img", "-o", "OUT.PKG"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Bytes out = get("OUT.PKG");
    EXPECT_EQ(record_of_entry(out, 0), image_record(e0));
    EXPECT_EQ(record_of_entry(out, 1), image_record(e1));
    EXPECT_EQ(record_of_entry(out, 3), image_record(e3));
    EXPECT_EQ(record_of_entry(out, 4), record_of_entry(package, 4));
}

// ImageMagick's rewrites (8- and 16-bit RGBA, interlaced) show what paco
// wrote: nothing changes.
TEST_F(Pictures, ImageMagickRewritesChangeNothing) {
    REQUIRE_TOOLS();
    const Bytes package = package_of(mixed_entries());
    put("X.PKG", package);
    paco_ok({"extract", "--format", "png", "-o", "img", "X.PKG"});
    convert({"X00.PNG", "PNG32:X00.PNG"});
    convert({"X01.PNG", "-interlace", "PNG", "PNG32:X01.PNG"});
    convert({"X03.PNG", "PNG64:X03.PNG"});
    const RunResult r = paco({"import", "X.PKG", "img", "-o", "OUT.PKG"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("0 entries changed, 4 images unchanged"), std::string::npos) << r.out;
}

// TIM files: pixel words and indices taken as they stand, and with
// --palette the table's words.
TEST_F(Pictures, TimEditsAreTakenWordForWord) {
    std::vector<PackageEntry> entries = mixed_entries();
    put("X.PKG", package_of(entries));
    paco_ok({"extract", "--format", "tim", "-o", "img", "X.PKG"});
    Bytes t0 = get("img/X00.TIM");
    set_word(t0, 20 + 2 * 6, 0x8000);  // 0x0123 becomes opaque black
    set_word(t0, 20 + 2 * 7, 0xFFFF);  // the hole becomes white with bit 15
    put("img/X00.TIM", t0);
    Bytes t1 = get("img/X01.TIM");
    const size_t rows1 = t1.size() - 8 * 4;
    t1[rows1 + 5] = 1;
    set_word(t1, 20 + 2 * 1, 0x0000);  // the table's opaque black made a hole (with --palette)
    put("img/X01.TIM", t1);
    TestImage e0 = entries[0].image;
    e0.pixels15[6] = 0x8000;
    e0.pixels15[7] = 0xFFFF;
    TestImage e1 = entries[1].image;
    e1.indices[5] = 1;
    e1.clut[1] = 0x0000;
    const RunResult r = paco({"import", "X.PKG", "img", "--palette", "-o", "OUT.PKG"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Bytes out = get("OUT.PKG");
    EXPECT_EQ(record_of_entry(out, 0), image_record(e0));
    EXPECT_EQ(record_of_entry(out, 1), image_record(e1));
}

struct Refusal {
    const char *name;
    const char *file;
    std::string what;
};

TEST_F(Pictures, WrongFilesAreRefusedAndNothingIsWritten) {
    const std::vector<PackageEntry> entries = mixed_entries();
    put("X.PKG", package_of(entries));
    paco_ok({"extract", "--format", "tim", "-o", "tim", "X.PKG"});
    paco_ok({"extract", "--format", "png", "-o", "png", "X.PKG"});
    paco_ok({"extract", "-o", "bmp", "X.PKG"});
    const auto attempt = [&](const std::vector<std::pair<std::string, std::string>> &files, const std::string &what) {
        remove_tree(images);
        ASSERT_TRUE(make_dirs(images));
        for (const auto &f : files) put("img/" + f.second, get(f.first));
        const RunResult r = paco({"import", "X.PKG", "img", "-o", "OUT.PKG"});
        EXPECT_EQ(r.exit_code, 1) << r.out;
        EXPECT_NE(r.err.find(what), std::string::npos) << r.err;
        Bytes out;
        EXPECT_FALSE(read_whole_file(dir.work + "/OUT.PKG", out)) << "OUT.PKG written";
    };
    attempt({{"bmp/X00.BMP", "X00.BMP"}, {"png/X00.PNG", "x00.png"}}, "names the same entry as");
    attempt({{"tim/X01.TIM", "X03.TIM"}}, "entry 03: the TIM file has pixel mode 9, the entry's is 8");
    attempt({{"tim/X04.TIM", "X01.TIM"}}, "entry 01: the image is 6 x 3 pixels, the entry's is 8 x 4");
    attempt({{"bmp/X00.BMP", "X00.PNG"}}, "entry 00: a BMP file, not a PNG file");
    attempt({{"png/X01.PNG", "X01.TIM"}}, "entry 01: a PNG image, not a TIM file");
}

// paco list names the files of each format and says which records a TIM
// file had to set fields of; a folder input mirrors its subfolders.
TEST_F(Pictures, ListNamesEachFormatAndFoldersWorkAlike) {
    const std::vector<PackageEntry> entries = mixed_entries();
    ASSERT_TRUE(make_dirs(dir.work + "/cd/sub"));
    put("cd/sub/X.PKG", package_of(entries));
    for (const char *format : {"bmp", "png", "tim"}) {
        const RunResult r = paco({"list", "--format", format, "cd/sub/X.PKG"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string ext = format == std::string("bmp") ? ".BMP" : format == std::string("png") ? ".PNG" : ".TIM";
        EXPECT_NE(r.out.find("X01" + ext + "  written"), std::string::npos) << r.out;
        paco_ok({"extract", "--format", format, "--page", "-o", std::string("out_") + format, "cd"});
        EXPECT_EQ(list_files(dir.work + "/out_" + format + "/sub"),
                  (std::vector<std::string>{"X00" + ext, "X01" + ext, "X03" + ext, "X04" + ext}));
        // The page names each file's format and shows every image as PNG:
        // the extract's own PNG files, else its own pictures beside it.
        const Bytes page_bytes = get(std::string("out_") + format + "/index.html");
        const std::string page(page_bytes.begin(), page_bytes.end());
        EXPECT_NE(page.find("X01" + ext + " &middot; " + ext.substr(1)), std::string::npos) << page;
        const std::string picture = ext == ".PNG" ? "sub/X01.PNG" : "index_files/images/sub/X01.PNG";
        EXPECT_NE(page.find("src=\"" + picture + "\""), std::string::npos) << page;
    }
    // The fixture's indexed records keep other values than 0 in the high
    // bytes the extractor does not read.
    const RunResult r = paco({"list", "--format", "tim", "cd/sub/X.PKG"});
    EXPECT_NE(r.out.find("X01.TIM  written; TIM file sets colour-table length, colour-table height"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("X00.TIM  written\n"), std::string::npos) << r.out;
}

}  // namespace
