// paco.exe disc, list and extract under Wine on an image the tests' ISO
// builder makes: a CUE sheet with a blank in its track file's name, the
// disc's folders mirrored with backslashes, and the bytes and places the
// builder put there.
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <functional>
#include <iostream>

#include "disc_fixture.h"
#include "sector_codes.h"
#include "wine_support.h"

namespace {

Bytes sample_package() {
    Bytes bytes;
    // Throws because a fatal gtest assertion needs a function returning void, and this one returns
    // the bytes, from within a member initializer.
    if (!read_whole_file(PACO2BMP_SOURCE_DIR "/samples/SAMPLE.PKG", bytes)) throw std::runtime_error("no sample");
    return bytes;
}

struct DiscRun {
    WinProgram p;
    IsoNode tree = iso_folder("", {iso_file("README.TXT;1", Bytes(300, 7)),
                                   iso_folder("DATA", {iso_file("SAMPLE.PKG;1", sample_package())})});
    DiscRun() {
        if (!copy_executable(PACO_EXE, p.bin + "/paco.exe")) throw std::runtime_error("cannot install paco.exe");
        write_file(p.work + "/Track 01.bin", wrap_mode2(build_iso(tree, "WINE")));
        const std::string sheet = "FILE \"Track 01.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n";
        write_file(p.work + "/game.cue", Bytes(sheet.begin(), sheet.end()));
    }
    RunResult paco(const std::string &arguments, const RunOptions &options = {}) const {
        return run_paco_exe(p, arguments, options);
    }
};

}  // namespace

TEST(PacoExeDisc, LsGetAndExtractOnACueSheet) {
    DiscRun d;
    const RunResult ls = d.paco("disc ls --json game.cue");
    ASSERT_EQ(ls.exit_code, 0) << ls.err;
    const nlohmann::json doc = nlohmann::json::parse(ls.out);
    // Two files and one folder: DATA counts as an entry of its own, which puts its file at index
    // 2.
    ASSERT_EQ(doc["entries"].size(), 3u);
    const IsoNode *sample = iso_node(d.tree, "DATA/SAMPLE.PKG;1");
    EXPECT_EQ(doc["entries"][2]["path"], "DATA/SAMPLE.PKG");
    EXPECT_EQ(doc["entries"][2]["lba"], sample->lba);
    // The package's entry count is a 16-bit little-endian number at byte 8: bytes 0x12 and 0x00
    // would give 18.
    EXPECT_EQ(doc["entries"][2]["entries"], sample->data[8] | sample->data[9] << 8);

    // A folder named on the command line is copied under its own name, so the package lands in
    // out\disc\DATA. The last test names the file itself and gets it without its folder.
    const RunResult get = d.paco("disc get game.cue DATA README.TXT -o out\\disc");
    ASSERT_EQ(get.exit_code, 0) << get.err;
    EXPECT_NE(get.out.find("DATA/SAMPLE.PKG: " ), std::string::npos) << get.out;
    EXPECT_NE(get.out.find(" bytes to out\\disc\\DATA\\SAMPLE.PKG\r\n"), std::string::npos) << get.out;
    Bytes copied;
    ASSERT_TRUE(read_whole_file(d.p.work + "/out/disc/DATA/SAMPLE.PKG", copied));
    EXPECT_EQ(copied, sample->data);

    // extract of the image writes what extract of the copied files writes.
    const RunResult from_files = d.paco("extract out\\disc -o from-files");
    ASSERT_EQ(from_files.exit_code, 0) << from_files.err;
    const RunResult from_image = d.paco("extract game.cue -o from-image");
    ASSERT_EQ(from_image.exit_code, 0) << from_image.err;
    EXPECT_EQ(from_image.out, from_files.out);
    const std::vector<std::string> names = list_files(d.p.work + "/from-files/DATA");
    // Checked before the loop, since two empty folders would otherwise compare as equal.
    ASSERT_EQ(names.size(), 15u);
    EXPECT_EQ(list_files(d.p.work + "/from-image/DATA"), names);
    for (const std::string &name : names) {
        Bytes a, b;
        ASSERT_TRUE(read_whole_file(d.p.work + "/from-files/DATA/" + name, a));
        ASSERT_TRUE(read_whole_file(d.p.work + "/from-image/DATA/" + name, b));
        EXPECT_EQ(a, b) << name;
    }
}

TEST(PacoExeDisc, DamagedImageSaysFileAndSector) {
    DiscRun d;
    Bytes bin;
    ASSERT_TRUE(read_whole_file(d.p.work + "/Track 01.bin", bin));
    // Byte 3 is one of the FF bytes in the 12-byte sync pattern that opens a raw sector, so
    // zeroing it spoils the sector while its data stays whole. The error must name the track file,
    // not the sheet given as the argument.
    raw_sector(bin, d.tree.lba)[3] = 0;  // the root directory's sync
    write_file(d.p.work + "/Track 01.bin", bin);
    const RunResult r = d.paco("disc ls game.cue");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "paco: Track 01.bin: sector " + std::to_string(d.tree.lba) + ": no sync pattern: not a data sector\r\n");
}

// disc put with Windows paths on a CR LF sheet whose track file has a blank
// in its name: in place through the journal (none left behind), then a copy
// with a moved file.
TEST(PacoExeDisc, PutInPlaceAndIntoACopyWithWindowsPaths) {
    DiscRun d;
    make_dirs(d.p.work + "/new");
    Bytes small(3000);
    for (size_t i = 0; i < small.size(); i++) small[i] = static_cast<uint8_t>(i * 7);
    write_file(d.p.work + "/new/small.bin", small);
    const RunResult put = d.paco("disc put --in-place game.cue DATA\\SAMPLE.PKG new\\small.bin");
    ASSERT_EQ(put.exit_code, 0) << put.err;
    EXPECT_NE(put.out.find("DATA/SAMPLE.PKG: 3,000 bytes"), std::string::npos) << put.out;
    Bytes journal;
    EXPECT_FALSE(read_whole_file(d.p.work + "/game.cue.paco-journal", journal));
    EXPECT_FALSE(read_whole_file(d.p.work + "/Track 01.bin.paco-journal", journal));

    const RunResult moved = d.paco("disc put -o out\\copy.cue --allow-move game.cue README.TXT new\\small.bin");
    ASSERT_EQ(moved.exit_code, 1) << moved.out;  // out\ does not exist yet
    make_dirs(d.p.work + "/out");
    const RunResult copy = d.paco("disc put -o out\\copy.cue --allow-move game.cue README.TXT new\\small.bin");
    ASSERT_EQ(copy.exit_code, 0) << copy.err;
    EXPECT_NE(copy.out.find("will not find it there"), std::string::npos) << copy.out;
    const RunResult ls = d.paco("disc ls --json out\\copy.cue");
    ASSERT_EQ(ls.exit_code, 0) << ls.err;
    const nlohmann::json doc = nlohmann::json::parse(ls.out);
    EXPECT_EQ(doc["entries"][0]["path"], "README.TXT");
    EXPECT_EQ(doc["entries"][0]["size"], 3000);
    EXPECT_NE(doc["entries"][0]["lba"], d.tree.children[0].lba);
    const RunResult get = d.paco("disc get out\\copy.cue README.TXT DATA\\SAMPLE.PKG -o got");
    ASSERT_EQ(get.exit_code, 0) << get.err;
    Bytes a, b;
    ASSERT_TRUE(read_whole_file(d.p.work + "/got/README.TXT", a));
    ASSERT_TRUE(read_whole_file(d.p.work + "/got/SAMPLE.PKG", b));
    EXPECT_EQ(a, small);
    EXPECT_EQ(b, small);
}

// A track file with the read-only attribute (Wine gives it to a file
// without write permission) is refused for writing, and read as ever.
TEST(PacoExeDisc, ReadOnlyTrackFileIsRefusedForWriting) {
    DiscRun d;
    write_file(d.p.work + "/small.bin", Bytes(300, 9));
    Bytes before, after;
    ASSERT_TRUE(read_whole_file(d.p.work + "/Track 01.bin", before));
    ASSERT_EQ(chmod((d.p.work + "/Track 01.bin").c_str(), 0444), 0);
    const RunResult put = d.paco("disc put --in-place game.cue README.TXT small.bin");
    EXPECT_EQ(put.exit_code, 1) << put.out;
    EXPECT_NE(put.err.find("Track 01.bin is read-only; paco does not write into a file it may not write; nothing was written"),
              std::string::npos)
        << put.err;
    ASSERT_TRUE(read_whole_file(d.p.work + "/Track 01.bin", after));
    EXPECT_EQ(after, before);
    const RunResult ls = d.paco("disc ls game.cue");
    EXPECT_EQ(ls.exit_code, 0) << ls.err;
    chmod((d.p.work + "/Track 01.bin").c_str(), 0644);
}

// Ctrl-C (Wine hands paco.exe a SIGINT as one) at two moments of an
// in-place import: when its journal is seen, when it is seen gone again. paco.exe ends as an interrupted program (STATUS_CONTROL_C_EXIT,
// whose low byte Wine gives as the exit code), and its line says what it
// leaves, which the image then shows.
TEST(PacoExeDisc, CtrlCSaysWhatTheInPlaceImportLeaves) {
    DiscRun d;
    ASSERT_EQ(d.paco("extract game.cue -o edit").exit_code, 0);
    const std::string edited_path = d.p.work + "/edit/DATA/SAMPLE00.BMP";
    Bytes edited, before, after, left, settled;
    ASSERT_TRUE(read_whole_file(edited_path, edited));
    ASSERT_GT(edited.size(), 57u);
    edited[54] ^= 0xF8;
    write_file(edited_path, edited);
    const std::string bin = d.p.work + "/Track 01.bin", journal = bin + ".paco-journal";
    ASSERT_TRUE(read_whole_file(bin, before));
    ASSERT_EQ(d.paco("import game.cue edit --in-place").exit_code, 0);
    ASSERT_TRUE(read_whole_file(bin, after));
    const auto there = [&journal] {
        struct stat st {};
        return stat(journal.c_str(), &st) == 0;
    };
    bool seen = false;
    struct Case {
        const char *name;
        std::function<bool()> when;
    };
    const Case cases[] = {{"journal seen", there},
                          {"journal gone", [&seen, &there] { return (seen = seen || there()) && !there(); }}};
    const std::string said = "paco import: interrupted; ";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(bin, before);
        seen = false;
        RunOptions options;
        options.interrupt_when = c.when;
        const RunResult r = d.paco("import game.cue edit --in-place", options);
        if (r.exit_code == 0) continue;  // done before the interrupt came
        EXPECT_EQ(r.exit_code, 0x3A) << r.err;
        const bool journal_left = there();
        ASSERT_TRUE(read_whole_file(bin, left));
        ASSERT_EQ(d.paco("disc ls game.cue").exit_code, 0);
        ASSERT_TRUE(read_whole_file(bin, settled));
        if (r.err == said + "the change is complete\r\n") {
            EXPECT_FALSE(journal_left);
            EXPECT_EQ(left, after);
        } else if (r.err == said + "game.cue is put back as it was by the next paco command that opens it\r\n") {
            EXPECT_TRUE(journal_left);
            EXPECT_EQ(settled, before);
        } else {
            if (!r.err.empty()) {
                EXPECT_EQ(r.err, said + "nothing was written\r\n");
            }
            EXPECT_EQ(left, before);
            EXPECT_EQ(settled, before);
        }
        std::cout << c.name << ": " << (r.err.empty() ? "(nothing said)\n" : r.err);
    }
}

// The round trip on the disc itself: extract the image, change one pixel,
// import the folder back into the image in place; the image then gives the
// edited picture and every other picture as before.
TEST(PacoExeDisc, ImportIntoTheImageInPlaceWithWindowsPaths) {
    DiscRun d;
    ASSERT_EQ(d.paco("extract game.cue -o before").exit_code, 0);
    ASSERT_EQ(d.paco("extract game.cue -o edit").exit_code, 0);
    const std::string edited_path = d.p.work + "/edit/DATA/SAMPLE00.BMP";
    Bytes edited;
    ASSERT_TRUE(read_whole_file(edited_path, edited));
    ASSERT_GT(edited.size(), 57u);
    // The first stored pixel of a 24-bit file: blue, green, red at 5 bits' steps.
    edited[54] = 0xF8;
    edited[55] = 0x00;
    edited[56] = 0x00;
    write_file(edited_path, edited);

    const RunResult r = d.paco("import game.cue edit --in-place");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("entry 00: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 pixel changed"), std::string::npos) << r.out;
    Bytes journal;
    EXPECT_FALSE(read_whole_file(d.p.work + "/game.cue.paco-journal", journal));
    EXPECT_FALSE(read_whole_file(d.p.work + "/Track 01.bin.paco-journal", journal));

    ASSERT_EQ(d.paco("extract game.cue -o after").exit_code, 0);
    const std::vector<std::string> names = list_files(d.p.work + "/before/DATA");
    ASSERT_EQ(names.size(), 15u);
    EXPECT_EQ(list_files(d.p.work + "/after/DATA"), names);
    for (const std::string &name : names) {
        Bytes before, after;
        ASSERT_TRUE(read_whole_file(d.p.work + "/before/DATA/" + name, before));
        ASSERT_TRUE(read_whole_file(d.p.work + "/after/DATA/" + name, after));
        if (name == "SAMPLE00.BMP") {
            EXPECT_EQ(after, edited);
            EXPECT_NE(after, before);
        } else {
            EXPECT_EQ(after, before) << name;
        }
    }
}

// --per-package with Windows paths: the package's images in a folder named
// after it, found there again by import, from a disc image and a folder;
// and a file named as an image that is none is refused, never a block.
TEST(PacoExeDisc, PerPackageFoldersAndFilesNamedAsImagesThatAreNone) {
    DiscRun d;
    const RunResult extracted = d.paco("extract game.cue -o out --per-package");
    ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
    const std::vector<std::string> names = list_files(d.p.work + "/out/DATA/SAMPLE.PKG");
    ASSERT_EQ(names.size(), 15u);
    const RunResult listed = d.paco("list --per-package game.cue");
    EXPECT_NE(listed.out.find(" SAMPLE.PKG\\" + names[0] + " "), std::string::npos) << listed.out;
    const RunResult imported = d.paco("import game.cue out -o new.cue --per-package --dry-run");
    EXPECT_EQ(imported.exit_code, 0) << imported.err << imported.out;
    EXPECT_NE(imported.out.find("dry run: "), std::string::npos) << imported.out;
    write_file(d.p.work + "/GAME.bin", Bytes(40000, 0x5A));
    const RunResult refused = d.paco("list GAME.bin");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "paco: GAME.bin: not a disc image: no volume descriptor at sector 16\r\n");
}

// disc check under Wine (its reads and worker threads on the Windows
// host): a broken EDC in the package and the track file cut short, each
// named; the image left as it was. disc get of the file before the cut
// still copies it.
TEST(PacoExeDisc, CheckNamesBadSectorsAndACutOnTheWindowsHost) {
    DiscRun d;
    const RunResult sound = d.paco("disc check game.cue");
    EXPECT_EQ(sound.exit_code, 0) << sound.err;
    EXPECT_NE(sound.out.find(" sectors, none with wrong codes, no unnamed data, no journal\r\n"), std::string::npos)
        << sound.out;
    Bytes bin;
    ASSERT_TRUE(read_whole_file(d.p.work + "/Track 01.bin", bin));
    const IsoNode *sample = iso_node(d.tree, "DATA/SAMPLE.PKG;1");
    raw_sector(bin, sample->lba + 1)[24 + 100] ^= 0x01;  // a data byte: EDC and parity wrong
    bin.resize(bin.size() - 1000);
    write_file(d.p.work + "/Track 01.bin", bin);
    const RunResult r = d.paco("disc check game.cue");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::string lba = std::to_string(sample->lba + 1);
    EXPECT_NE(r.out.find("sector " + lba + ": EDC, P parity"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(in DATA/SAMPLE.PKG)\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 missing (sector "), std::string::npos) << r.out;
    Bytes after;
    ASSERT_TRUE(read_whole_file(d.p.work + "/Track 01.bin", after));
    EXPECT_EQ(after, bin);
    const RunResult get = d.paco("disc get game.cue README.TXT -o got");
    EXPECT_EQ(get.exit_code, 0) << get.err;
}

// disc check of a track of many pieces under Wine: the workers read one
// handle at their own offsets side by side, and each broken sector is found
// where it is, in order, a run across two pieces as one.
TEST(PacoExeDisc, CheckReadsOneTrackFileOnManyThreadsAtOnce) {
    DiscRun d;
    IsoNode tree = iso_folder("", {iso_file("BIG.BIN;1", Bytes(900 * 2048, 0x3C))});
    Bytes bin = wrap_mode2(build_iso(tree, "PIECES"));
    for (const uint32_t s : {63u, 64u, 400u, 901u}) raw_sector(bin, s)[form1_edc_offset] ^= 0x5A;
    write_file(d.p.work + "/Track 01.bin", bin);
    const RunResult r = d.paco("disc check game.cue");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const size_t pair = r.out.find("sectors 63 to 64: EDC"), single = r.out.find("sector 400: EDC"),
                 last = r.out.find("sector 901: EDC");
    EXPECT_NE(pair, std::string::npos) << r.out;
    EXPECT_NE(last, std::string::npos) << r.out;
    EXPECT_LT(pair, single) << r.out;
    EXPECT_LT(single, last) << r.out;
    EXPECT_NE(r.out.find(" sectors, 4 with wrong codes (sectors 63 to 64, sector 400, sector 901, in "), std::string::npos)
        << r.out;
}
