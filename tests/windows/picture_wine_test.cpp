// paco.exe with PNG and TIM files under Wine: extracted with Windows paths,
// given back untouched (nothing changes), and a PNG edited by Pillow on the
// alpha rules' every kind of change.
#include <cstdlib>
#include <string>
#include <vector>

#include "import_support.h"
#include "wine_support.h"

#ifndef PACO_EXE
#error "PACO_EXE must name the cross-built paco.exe"
#endif

namespace {

// Puts paco.exe next to the paco2bmp.exe that WinProgram installs. The member order matters:
// paco's initializer reads p.bin, so p must be built first.
struct Paco {
    WinProgram p;
    std::string paco = p.bin + "/paco.exe";
    Paco() {
        if (!copy_executable(PACO_EXE, paco)) throw std::runtime_error("cannot install paco.exe");
        // run_command_line starts whatever p.exe names, so without this line the tests would
        // launch paco2bmp.exe.
        p.exe = paco;
    }
    RunResult run(const std::string &arguments) { return run_command_line(p, "paco.exe " + arguments); }
};

// Three entries covering 15-bit direct colour, a 256-colour palette and a 16-colour one. The fixed
// words replace the first six pixels, mixing bit 15 set and clear, on black as well as on colours.
// The 256-colour palette starts with both blacks, 0x0000 and 0x8000.
std::vector<PackageEntry> picture_entries() {
    TestImage direct = direct_image(6, 2, 301);
    const uint16_t words[] = {0x801F, 0x03E0, 0x7C00, 0x0000, 0x8000, 0x8123};
    std::copy(std::begin(words), std::end(words), direct.pixels15.begin());
    TestImage indexed = indexed_image(9, 6, 2, 256, 302);
    indexed.clut[0] = 0x0000;
    indexed.clut[1] = 0x8000;
    return {image_entry(direct, 0x01), image_entry(indexed, 0x02), image_entry(indexed_image(8, 8, 2, 16, 303), 0x82)};
}

// The status is 0 only if this interpreter ran and the import worked; the edit script later uses
// the same interpreter path.
bool pillow_present() { return std::system("/usr/bin/python3 -c 'import PIL.Image' >/dev/null 2>&1") == 0; }

}  // namespace

TEST(WinePictures, PngAndTimFilesGoBackUnchanged) {
    Paco w;
    const Bytes package = package_of(picture_entries());
    ASSERT_TRUE(write_whole_file(w.p.work + "/DATA.PKG", package));
    for (const char *format : {"png", "tim"}) {
        SCOPED_TRACE(format);
        const std::string folder = std::string("out_") + format;
        // The output folder is given as an absolute Z: path, while DATA.PKG is found relative to
        // the work folder, where the run starts.
        const RunResult x = w.run("extract --format " + std::string(format) + " -o " + win_path(w.p.work + "/" + folder) +
                                  " DATA.PKG");
        ASSERT_EQ(x.exit_code, 0) << x.err;
        const std::string ext = format == std::string("png") ? ".PNG" : ".TIM";
        EXPECT_EQ(list_files(w.p.work + "/" + folder),
                  (std::vector<std::string>{"DATA00" + ext, "DATA01" + ext, "DATA02" + ext}));
        const RunResult r = w.run("import DATA.PKG " + folder + " -o SAME.PKG");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("0 entries changed, 3 images unchanged"), std::string::npos) << r.out;
        Bytes same;
        ASSERT_TRUE(read_whole_file(w.p.work + "/SAME.PKG", same));
        // The counts printed above are not enough: the rebuilt package must match the input byte
        // for byte.
        EXPECT_EQ(same, package);
    }
}

TEST(WinePictures, PngEditedByPillowFollowsTheAlphaRules) {
    if (!pillow_present()) {
        // A missing Pillow skips the test, except where CI is exactly "true": there it fails, so
        // the case cannot drop out unnoticed.
        const char *ci = getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") FAIL() << "Pillow is missing (required under CI=true)";
        GTEST_SKIP() << "SKIPPED: Pillow is missing: install python3-pil";
    }
    Paco w;
    const std::vector<PackageEntry> entries = picture_entries();
    ASSERT_TRUE(write_whole_file(w.p.work + "/DATA.PKG", package_of(entries)));
    const RunResult x = w.run("extract --format png -o edit DATA.PKG");
    ASSERT_EQ(x.exit_code, 0) << x.err;
    // Linux Python runs this script, so its paths keep their Linux form.
    const std::string script = "from PIL import Image\n"
                               "im = Image.open('" + w.p.work + "/edit/DATA00.PNG')\n"
                               "im.putpixel((0, 0), (248, 0, 0, 255))\n"
                               "im.putpixel((1, 0), (0, 248, 0, 0))\n"
                               "im.putpixel((2, 0), (0, 0, 248, 100))\n"
                               "im.putpixel((3, 0), (0, 0, 0, 255))\n"
                               "im.save('" + w.p.work + "/edit/DATA00.PNG')\n";
    ASSERT_TRUE(write_whole_file(w.p.work + "/edit.py", Bytes(script.begin(), script.end())));
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + w.p.work + "/edit.py'").c_str()), 0);
    const RunResult r = w.run("import DATA.PKG edit -o NEW.PKG");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("entry 00: edit\\DATA00.PNG: "), std::string::npos) << r.out;
    // Red sits in the low five bits, blue in bits 10 to 14, and 248 >> 3 is 31. Opaque red becomes
    // 0x001F; alpha 0 gives 0x0000 whatever the colour; blue with alpha 100 gives 0x7C00 plus bit
    // 15, 0xFC00; opaque black needs bit 15, 0x8000, to differ from transparent. The other pixels
    // must keep their words.
    TestImage e0 = entries[0].image;
    e0.pixels15[0] = 0x001F;
    e0.pixels15[1] = 0x0000;
    e0.pixels15[2] = 0xFC00;
    e0.pixels15[3] = 0x8000;
    Bytes written;
    ASSERT_TRUE(read_whole_file(w.p.work + "/NEW.PKG", written));
    EXPECT_EQ(record_of_entry(written, 0), image_record(e0));
    EXPECT_TRUE(only_changed_blocks_differ(package_of(entries), written, {0}));
}
