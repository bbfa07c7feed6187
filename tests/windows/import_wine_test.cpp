// paco.exe import under Wine, with Windows paths: the round trip through
// paco2bmp.exe, the output that is the package by another path, and the
// temporary file that a failed rename leaves nowhere.
#include <unistd.h>

#include <string>
#include <vector>

#include "import_support.h"
#include "wine_support.h"

#ifndef PACO_EXE
#error "PACO_EXE must name the cross-built paco.exe"
#endif

namespace {

// paco2bmp.exe and paco.exe side by side in the program's folder.
struct Programs {
    // Must stay declared before the two paths, which are initialized from it.
    WinProgram p;
    std::string paco2bmp = p.exe, paco = p.bin + "/paco.exe";
    Programs() {
        if (!copy_executable(PACO_EXE, paco)) throw std::runtime_error("cannot install paco.exe");
    }
    // Swaps p.exe only for the run. extract relies on finding paco2bmp.exe there again, since
    // run_with gets the same p.
    RunResult run_paco(const std::string &arguments) {
        p.exe = paco;
        const RunResult r = run_command_line(p, "paco.exe " + arguments);
        p.exe = paco2bmp;
        return r;
    }
    // paco2bmp.exe's files for the input, taken out of its folder.
    FileMap extract(const std::string &input) {
        const RunResult r = run_with(p, input);
        EXPECT_EQ(r.exit_code, 0) << input << ": " << r.out;
        FileMap files;
        // Each output is deleted once read, so that a later call sees only its own files. The two
        // programs are passed over and stay for the next run.
        for (const std::string &f : list_files(p.bin)) {
            if (f == "paco2bmp.exe" || f == "paco.exe") continue;
            EXPECT_TRUE(read_whole_file(p.bin + "/" + f, files[f]));
            remove_tree(p.bin + "/" + f);
        }
        return files;
    }
};

// A failed assertion here ends only this function; the calling test is marked as failed but goes
// on.
void put(const std::string &path, const Bytes &bytes) { ASSERT_TRUE(write_whole_file(path, bytes)) << path; }

// One image of direct 15-bit pixels and two indexed ones, with 256 and 16 colours, so that the
// tests can edit either kind.
std::vector<PackageEntry> three_entries() {
    return {image_entry(direct_image(5, 3, 201), 0x01), image_entry(indexed_image(9, 6, 2, 256, 202), 0x02),
            image_entry(indexed_image(8, 8, 2, 16, 203), 0x82)};
}

}  // namespace

TEST(WineImport, WindowsPathsAllTheWayRound) {
    Programs w;
    const std::vector<PackageEntry> entries = three_entries();
    const Bytes package = package_of(entries);
    ASSERT_TRUE(make_dirs(w.p.work + "/edit") && make_dirs(w.p.work + "/out"));
    put(w.p.work + "/DATA.PKG", package);
    const std::vector<Palette> shown = palettes_at(entries);
    // The edited copies e0 and e2 serve twice: as the source of the BMP files and, at the end, as
    // the images expected back from the new package.
    TestImage e0 = entries[0].image;
    e0.pixels15[4] = 0x7FFF;
    EditorBmp b0 = shown_direct(e0, shown[0]);
    // Rows stored from the top down, and below a 124-byte header, are BMP variants that import has
    // to read like the plain form.
    b0.top_down = true;
    put(w.p.work + "/edit/data00.bmp", editor_bmp(b0));
    TestImage e2 = entries[2].image;
    // The modulo keeps the index within the 16 colours, so 15 becomes 0, and the pixel still
    // changes.
    e2.indices[1] = static_cast<uint8_t>((e2.indices[1] + 1) % 16);
    EditorBmp b2 = shown_indexed(e2, shown[2]);
    b2.header_size = 124;
    put(w.p.work + "/edit/DATA02.BMP", editor_bmp(b2));

    const std::string folder = win_path(w.p.work + "/edit");
    // The folder is passed with a trailing backslash, yet the report lines checked below must join
    // folder and file name with just one. The lower-case data00.bmp must be matched to its entry
    // and reported as it is spelled on disk.
    const RunResult r = w.run_paco("import " + win_path(w.p.work + "/DATA.PKG") + " " + folder + "\\ -o out\\NEW.PKG");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("entry 00: " + folder + "\\data00.bmp: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("entry 02: " + folder + "\\DATA02.BMP: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("out\\NEW.PKG written"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\r\n"), std::string::npos);  // text mode, as every console line there
    // The new package being alone in the folder also shows that no temporary file stayed behind.
    EXPECT_EQ(list_files(w.p.work + "/out"), std::vector<std::string>{"NEW.PKG"});

    Bytes written;
    ASSERT_TRUE(read_whole_file(w.p.work + "/out/NEW.PKG", written));
    // Entry 1 has no BMP in edit, so its block must come through unchanged.
    EXPECT_TRUE(only_changed_blocks_differ(package, written, {0, 2}));
    EXPECT_EQ(w.extract("out\\NEW.PKG"), expected_files("NEW", with_images(entries, {{0, e0}, {2, e2}})));

    // The same on two threads and on four: the same bytes.
    const RunResult two = w.run_paco("import DATA.PKG edit -o TWO.PKG --threads 2");
    const RunResult four = w.run_paco("import DATA.PKG edit -o FOUR.PKG --threads 4");
    EXPECT_EQ(two.exit_code, 0) << two.err;
    EXPECT_EQ(four.exit_code, 0) << four.err;
    Bytes a, b;
    ASSERT_TRUE(read_whole_file(w.p.work + "/TWO.PKG", a) && read_whole_file(w.p.work + "/FOUR.PKG", b));
    // Both are compared with the package from the first run, which was given no --threads, so the
    // thread count must not affect a single byte.
    EXPECT_EQ(a, written);
    EXPECT_EQ(b, written);
}

TEST(WineImport, TheOutputMayNotBeThePackageByAnyPathAndFailuresLeaveNoFile) {
    Programs w;
    const std::vector<PackageEntry> entries = three_entries();
    const Bytes package = package_of(entries);
    ASSERT_TRUE(make_dirs(w.p.work + "/edit") && make_dirs(w.p.work + "/AFOLDER/inside"));
    put(w.p.work + "/DATA.PKG", package);
    // Gives the package a second name that no comparison of path text could match to DATA.PKG; the
    // output has to be recognized as the same file.
    ASSERT_EQ(symlink("DATA.PKG", (w.p.work + "/LINK.PKG").c_str()), 0);
    TestImage e1 = entries[1].image;
    // With 256 colours the cast does the wrapping: 255 becomes 0, which is still a valid index.
    e1.indices[0] = static_cast<uint8_t>(e1.indices[0] + 1);
    put(w.p.work + "/edit/DATA01.BMP", editor_bmp(shown_indexed(e1, palettes_at(entries)[1])));
    // Taken once the setup is complete, so any file that a run adds or removes shows up as a
    // difference.
    const std::vector<std::string> before = list_files(w.p.work);

    struct Case {
        std::string output, message;
    };
    const std::string full = win_path(w.p.work + "/DATA.PKG");
    // Each message begins with the output path exactly as it was typed, not in a normalized form.
    const Case cases[] = {
        {".\\DATA.PKG", ".\\DATA.PKG: is the package itself"},
        {"data.pkg", "data.pkg: is the package itself"},
        {full, full + ": is the package itself"},
        {"LINK.PKG", "LINK.PKG: is the package itself"},
        {"AFOLDER", "AFOLDER: is a folder, not a file"},  // before any image is read
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        const RunResult r = w.run_paco("import DATA.PKG edit -o " + c.output);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        // rfind from position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(r.err.rfind("paco import: " + c.message, 0), 0u) << r.err;
        // The first line break is also the last character: the error is a single line.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(list_files(w.p.work), before);
        EXPECT_EQ(list_files(w.p.work + "/AFOLDER"), std::vector<std::string>{"inside"});
        Bytes now;
        ASSERT_TRUE(read_whole_file(w.p.work + "/DATA.PKG", now));
        EXPECT_EQ(now, package);
    }

    // --in-place replaces the package through the rename.
    const RunResult r = w.run_paco("import DATA.PKG edit --in-place");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The same names as before: the package was replaced under its own name and no temporary file
    // remained.
    EXPECT_EQ(list_files(w.p.work), before);
    // The refused runs left the package as it was, so the edit of entry 1 is the only difference
    // to expect.
    EXPECT_EQ(w.extract("DATA.PKG"), expected_files("DATA", with_images(entries, {{1, e1}})));
}
