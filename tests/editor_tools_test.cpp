// paco import of what editors and PNG tools save, made at test time by the
// tools themselves (GIMP in batch mode, ImageMagick, GraphicsMagick,
// pngquant, optipng) from paco's own BMP and PNG files of one package: a
// direct-colour entry with both blacks and a semi-transparent colour beside
// its opaque twin, a 4-bit entry whose table holds 0x0000 before 0x8000,
// the same twins and a semi-transparent colour without a twin, and an 8-bit
// entry with a short table whose only black is the hole. Each file goes
// back alone; the case says what the import must print and which pixels
// must change. Files written by hand (the project's own BMP writer) stand
// in for the tools' where a rule does not depend on one tool. A missing
// tool skips its cases, and fails them under CI=true.
//
// All tools run once for the whole suite, GIMP in one process for all its
// files, so the suite takes a few seconds.
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

#include "import_support.h"

#ifndef PACO_PROGRAM
#error "PACO_PROGRAM must name the built paco"
#endif

namespace {

// A program on the PATH, or "pillow": Pillow for the system's python3.
bool tool_present(const std::string &tool) {
    const std::string probe = tool == "pillow" ? "/usr/bin/python3 -c 'import PIL.Image'" : "command -v " + tool;
    return std::system((probe + " >/dev/null 2>&1").c_str()) == 0;
}

// The package's three entries.
TestImage twins_direct() {
    TestImage im = direct_image(16, 8, 31);
    const uint16_t words[] = {0x0000, 0x8000, 0x801F, 0x001F, 0x7C00, 0x03E0, 0x0000, 0x8000};
    for (size_t row = 0; row < 8; row++)
        for (size_t i = 0; i < 8; i++) im.pixels15[row * 16 + i] = words[(i + row) % 8];
    return im;
}

// 0x0000 before 0x8000; red with bit 15 (index 2) before its opaque twin
// (3); blue only with bit 15 (4); green (5).
TestImage twins_indexed() {
    TestImage im = indexed_image(8, 16, 8, 16, 32);
    const uint16_t table[] = {0x0000, 0x8000, 0x801F, 0x001F, 0xFC00, 0x03E0};
    std::copy(std::begin(table), std::end(table), im.clut.begin());
    for (size_t i = 6; i < 16; i++) im.clut[i] = static_cast<uint16_t>(0x0C63 + 0x0421 * i);  // greys, distinct
    for (size_t i = 0; i < im.indices.size(); i++) im.indices[i] = static_cast<uint8_t>(i % 16);
    return im;
}

// A short table of 16 words for 8-bit pixels; its only black is the hole.
TestImage short_table() {
    TestImage im = indexed_image(9, 16, 8, 16, 33);
    for (size_t i = 0; i < 16; i++) im.clut[i] = static_cast<uint16_t>(0x2000 + 0x0041 * i);
    im.clut[0] = 0x0000;
    im.clut[1] = 0x801F;
    for (size_t i = 0; i < im.indices.size(); i++) im.indices[i] = static_cast<uint8_t>(i % 16);
    return im;
}

std::vector<PackageEntry> entries() {
    return {image_entry(twins_direct(), 0x01), image_entry(twins_indexed(), 0x02), image_entry(short_table(), 0x01)};
}

// A pixel the import must leave with this word (direct colour) or index.
struct Want {
    int x, y;
    uint16_t value;
};

struct EditorCase {
    const char *name;   // also the made file's stem
    const char *tool;   // the program that must be there ("" for files written here)
    int entry;          // 0 .. 2
    const char *ext;    // "BMP" or "PNG"
    bool palette;       // --palette
    int exit_code;
    const char *line;   // part of standard output (exit 0) or of the one error line
    std::vector<Want> want;  // pixels that change; every other stays as it was
    bool check_record = true;  // false: the line alone tells (GIMP's rounding)
};

// Each tool's files, made from img/ (paco's BMP files X0k.BMP and PNG files
// X0k.PNG) into made/NAME.BMP or made/NAME.PNG. A command that fails leaves
// its file missing, which its case reports.
const char tool_script[] = R"(m=made
for k in 0 1 2; do
  b=img/X0$k.BMP p=img/X0$k.PNG
  convert $p $m/im_png_$k.PNG
  convert $p PNG8:$m/im_png8_$k.PNG
  convert $p PNG24:$m/im_png24_$k.PNG
  convert $p PNG32:$m/im_png32_$k.PNG
  convert $b BMP3:$m/im_bmp3_$k.BMP
  convert $p $m/im_bmp_$k.BMP
  gm convert $p $m/gm_png_$k.PNG
  gm convert $b BMP3:$m/gm_bmp_$k.BMP
  pngquant --quality=100 --speed 1 --nofs --output $m/pngquant_$k.PNG $p
  optipng -quiet -o2 -out $m/optipng_$k.PNG $p
done
convert img/X01.BMP -compress RLE BMP3:$m/im_rle_1.BMP
# Edits: black and the twins' red painted into the 4-bit BMP, black into
# the short table's, a table colour and a new colour.
convert img/X01.BMP -fill '#000000' -draw 'point 5,0' -fill '#F80000' -draw 'point 6,0' BMP3:$m/im_black_red_1.BMP
convert img/X02.BMP -fill '#000000' -draw 'point 2,0' BMP3:$m/im_black_2.BMP
convert img/X01.BMP -fill '#00F800' -draw 'point 0,1' BMP3:$m/im_table_colour_1.BMP
convert img/X01.BMP -fill '#123456' -draw 'point 0,1' BMP3:$m/im_new_colour_1.BMP
convert img/X00.PNG -fill '#123456' -draw 'point 1,1' PNG32:$m/im_new_colour_0.PNG
# Pillow, with --palette: red's opaque twin (index 3) given alpha 200 in
# tRNS, and entry 6 a new colour.
/usr/bin/python3 -c '
from PIL import Image
im = Image.open("img/X01.PNG")
t = bytearray(im.info["transparency"])
t[3] = 200
p = im.getpalette()
p[18:21] = [8, 16, 24]
im.putpalette(p)
im.save("made/pillow_trns_1.PNG", transparency=bytes(t))
'
# The blue that the 4-bit table holds only with bit 15, painted opaque.
convert img/X01.PNG -fill '#0000F8' -draw 'point 6,0' PNG32:$m/im_opaque_blue_1.PNG
)";

// GIMP: every file in one process.
const char gimp_script[] = R"((define (load f) (car (gimp-file-load RUN-NONINTERACTIVE f f)))
(define (layer img) (car (gimp-image-get-active-drawable img)))
(define (png img out) (file-png-save2 RUN-NONINTERACTIVE img (layer img) out out 0 9 0 0 0 0 0 0 0))
(define (bmp img out format) (file-bmp-save2 RUN-NONINTERACTIVE img (layer img) out out 0 1 format))
(define (each k)
  (let ((p (string-append "img/X0" k ".PNG")) (b (string-append "img/X0" k ".BMP")))
    (png (load p) (string-append "made/gimp_png_" k ".PNG"))
    (bmp (load b) (string-append "made/gimp_bmp_" k ".BMP") 3)))
(each "0") (each "1") (each "2")
(bmp (load "img/X00.BMP") "made/gimp_rgb555_0.BMP" 2)
(let ((img (load "img/X01.BMP"))) (gimp-image-convert-rgb img) (bmp img "made/gimp_rgb555_1.BMP" 2))
(let ((img (load "img/X01.PNG")))
  (gimp-image-convert-rgb img)
  (gimp-drawable-set-pixel (layer img) 4 0 4 #(248 0 0 255))
  (png img "made/gimp_rgb_red_1.PNG"))
(gimp-quit 0)
)";

const std::vector<EditorCase> &cases() {
    static const std::vector<EditorCase> all = [] {
        std::vector<EditorCase> c;
        const char *unchanged = "0 entries changed, 1 image unchanged";
        // Every tool's file of an untouched image gives it back as it was.
        struct Tool {
            const char *stem, *tool, *ext;
        };
        const Tool tools[] = {
            {"im_png", "convert", "PNG"},  {"im_png8", "convert", "PNG"}, {"im_png32", "convert", "PNG"},
            {"im_bmp3", "convert", "BMP"}, {"im_bmp", "convert", "BMP"},  {"gm_png", "gm", "PNG"},
            {"gm_bmp", "gm", "BMP"},       {"pngquant", "pngquant", "PNG"}, {"optipng", "optipng", "PNG"},
            {"gimp_png", "gimp", "PNG"},   {"gimp_bmp", "gimp", "BMP"},
        };
        static std::vector<std::string> names;
        names.reserve(64);
        for (const Tool &t : tools)
            for (int k = 0; k < 3; k++) {
                names.push_back(std::string(t.stem) + "_" + std::to_string(k));
                c.push_back({names.back().c_str(), t.tool, k, t.ext, false, 0, unchanged, {}});
            }
        c.push_back({"im_rle_1", "convert", 1, "BMP", false, 0, unchanged, {}});
        // PNG24 keeps black as a colour key in tRNS: opaque black becomes
        // the hole, which the line tells apart.
        std::vector<Want> holes;
        for (int y = 0; y < 8; y++)
            for (const int x : {(9 - y) % 8, (15 - y) % 8}) holes.push_back({x, y, 0x0000});
        c.push_back({"im_png24_0", "convert", 0, "PNG", false, 0, "16 pixels changed (16 of them only in transparency)",
                     holes});
        c.push_back({"im_png24_2", "convert", 2, "PNG", false, 0, unchanged, {}});
        // Black painted into a 4-bit BMP takes opaque black (index 1), not
        // the hole before it; the twins' red its opaque word (index 3).
        c.push_back({"im_black_red_1", "convert", 1, "BMP", false, 0, "2 pixels changed, ", {{5, 0, 1}, {6, 0, 3}}});
        // The short table has no opaque black: the hole, and the line says so.
        c.push_back({"im_black_2", "convert", 2, "BMP", false, 0,
                     "1 pixel painted black is transparent: the table has no opaque black", {{2, 0, 0}}});
        c.push_back({"im_table_colour_1", "convert", 1, "BMP", false, 0, "1 pixel changed, ", {{0, 1, 5}}});
        c.push_back({"im_new_colour_1", "convert", 1, "BMP", false, 1,
                     "1 pixel has a colour that the entry's table lacks; it is at (0, 1), #123456 alpha 255: the "
                     "nearest table colour is #484848 (index 6), 7 steps away",
                     {}});
        c.push_back({"im_new_colour_0", "convert", 0, "PNG", false, 0, "1 pixel changed, ", {{1, 1, 0x28C2}}});
        // An opaque colour the table holds only semi-transparent takes that word.
        c.push_back({"im_opaque_blue_1", "convert", 1, "PNG", false, 0,
                     "1 pixel took #0000F8 semi-transparent: the table has no opaque #0000F8", {{6, 0, 4}}});
        c.push_back({"gimp_rgb_red_1", "gimp", 1, "PNG", false, 0, "1 pixel changed, ", {{4, 0, 3}}});
        // GIMP's 16-bit BMP rounds 248 to 30 of 31.
        c.push_back({"gimp_rgb555_0", "gimp", 0, "BMP", false, 0,
                     " by one step: a save at 5 bits a channel rounds this way; export 24-bit or PNG", {}, false});
        c.push_back({"gimp_rgb555_1", "gimp", 1, "BMP", false, 1, "one step away", {}});
        // --palette on a palette an editor reordered.
        c.push_back({"im_png8_1", "convert", 1, "PNG", true, 1,
                     "the palette is the entry's table reordered (", {}});
        c.push_back({"pngquant_1", "pngquant", 1, "PNG", true, 1, "the palette is the entry's table reordered (", {}});
        c.push_back({"gimp_png_1", "gimp", 1, "PNG", true, 1, "the palette is the entry's table reordered (", {}});
        // The short table's palette: a reordering is named, not an entry
        // behind the table said to be changed.
        c.push_back({"pngquant_2", "pngquant", 2, "PNG", true, 1, "the palette is the entry's table reordered (", {}});
        c.push_back({"pillow_trns_1", "pillow", 1, "PNG", true, 0,
                     "0 pixels changed, 2 table colours changed (1 of them only in bit 15)", {}, false});
        // Files written here.
        // A 32-bit BMP's alpha read as a PNG file's: alpha 128 over opaque
        // red sets bit 15, alpha 255 over red with bit 15 clears it.
        c.push_back({"hand_bmp32_alpha_0", "", 0, "BMP", false, 0, "2 pixels changed (2 of them only in transparency)",
                     {{3, 0, 0x801F}, {2, 0, 0x001F}}});
        c.push_back({"hand_black_1", "", 1, "BMP", false, 0, "1 pixel changed, ", {{5, 0, 1}}});
        return c;
    }();
    return all;
}

// The suite's folder: the package, paco's files of it and every tool's.
struct Made {
    ProgramFolder dir;
    Bytes package;
    std::string log;
};
Made *made = nullptr;

std::string shell_quote(const std::string &s) {
    std::string q = "'";
    for (const char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

class EditorFiles : public ::testing::TestWithParam<EditorCase> {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite() {
        delete made;
        made = nullptr;
    }
};

void hand_written_files(const std::string &folder) {
    const std::vector<PackageEntry> e = entries();
    const std::vector<Palette> shown = palettes_at(e);
    // A 32-bit BMP with an alpha mask showing the words as a PNG file does:
    // alpha 0 for the hole, 254 for bit 15 over a colour.
    EditorBmp alpha = shown_direct(e[0].image, shown[0]);
    alpha.bits = 32;
    alpha.header_size = 124;
    alpha.alpha_mask = true;
    for (size_t i = 0; i < alpha.pixels.size(); i++) {
        const uint16_t w = e[0].image.pixels15[i];
        const uint32_t a = w == 0 ? 0 : (w & 0x8000) != 0 && (w & 0x7FFF) != 0 ? 254 : 255;
        alpha.pixels[i] = a << 24 | (alpha.pixels[i] & 0xFFFFFF);
    }
    alpha.pixels[3] = 0x80000000 | (alpha.pixels[3] & 0xFFFFFF);
    alpha.pixels[2] |= 0xFF000000;
    write_whole_file(folder + "/hand_bmp32_alpha_0.BMP", editor_bmp(alpha));
    // Pixel (5, 0), green, moved to index 0, the first black of the palette, as an
    // editor that maps black to its first entry saves it.
    EditorBmp black = shown_indexed(e[1].image, shown[1]);
    black.indices[5] = 0;
    write_whole_file(folder + "/hand_black_1.BMP", editor_bmp(black));
}

void EditorFiles::SetUpTestSuite() {
    made = new Made;
    made->package = package_of(entries());
    const std::string work = made->dir.work;
    write_whole_file(work + "/X.PKG", made->package);
    for (const char *format : {"bmp", "png"}) {
        const RunResult r = run_program(PACO_PROGRAM, {"extract", "--format", format, "-o", "img", "X.PKG"}, work);
        made->log += r.out + r.err;
    }
    make_dirs(work + "/made");
    hand_written_files(work + "/made");
    // A missing tool's files are missing, and its cases say why.
    std::ofstream(work + "/tools.sh") << tool_script;
    std::ofstream(work + "/gimp.scm") << gimp_script;
    const RunResult tools = run_program("/bin/sh", {work + "/tools.sh"}, work, 120);
    made->log += tools.out + tools.err;
    if (tool_present("gimp")) {
        // A home of its own: GIMP writes its settings there.
        const std::string command = "HOME=" + shell_quote(work + "/home") + " gimp -i -n -d -f -b - < gimp.scm";
        const RunResult r = run_program("/bin/sh", {"-c", command}, work, 120);
        made->log += r.out + r.err;
    }
}

std::string entry_name(int k) { return "X0" + std::to_string(k); }

TEST_P(EditorFiles, ImportAsTheRulesSay) {
    const EditorCase &c = GetParam();
    const std::string work = made->dir.work;
    const std::string file = work + "/made/" + c.name + "." + c.ext;
    Bytes bytes;
    if (!read_whole_file(file, bytes)) {
        const std::string tool = *c.tool != 0 ? c.tool : "the test";
        if (*c.tool == 0 || tool_present(tool)) FAIL() << tool << " did not make " << file << "\n" << made->log;
        if (under_ci()) FAIL() << tool << " is missing (required under CI=true)";
        GTEST_SKIP() << "SKIPPED: " << tool << " is missing";
    }
    const std::string folder = work + "/" + c.name;
    make_dirs(folder);
    write_whole_file(folder + "/" + entry_name(c.entry) + "." + c.ext, bytes);
    std::vector<std::string> args = {"import", "X.PKG", c.name, "-o", std::string(c.name) + ".PKG"};
    if (c.palette) args.push_back("--palette");
    const RunResult r = run_program(PACO_PROGRAM, args, work);
    ASSERT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    const std::string &said = c.exit_code == 0 ? r.out : r.err;
    EXPECT_NE(said.find(c.line), std::string::npos) << said;
    if (c.exit_code != 0) return;
    TestImage want = entries()[static_cast<size_t>(c.entry)].image;
    for (const Want &w : c.want) {
        const size_t i = static_cast<size_t>(w.y * want.width + w.x);
        if (want.mode == 2) want.pixels15[i] = w.value;
        else want.indices[i] = static_cast<uint8_t>(w.value);
    }
    Bytes out;
    ASSERT_TRUE(read_whole_file(work + "/" + c.name + ".PKG", out));
    const Bytes record = record_of_entry(out, static_cast<size_t>(c.entry));
    if (c.check_record) {
        EXPECT_EQ(record, image_record(want));
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, EditorFiles, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<EditorCase> &info) {
                             return std::string(info.param.name) + (info.param.palette ? "_palette" : "");
                         });

}  // namespace
