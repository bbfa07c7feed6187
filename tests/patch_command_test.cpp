// paco patch make and apply, run as the user runs them, on the disc suite's
// images (one BIN, a sheet with a data and an audio track file, an ISO) and
// on plain package files. Every PPF paco writes is applied by the tests' own
// applier (ppf_reference.cpp) as well as by paco; hand-made 1.0, 2.0 and
// 3.0 patches are applied by paco.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "disc_fixture.h"
#include "disc_edit_support.h"
#include "disc_support.h"
#include "harness.h"
#include "host_lock.h"
#include "ppf_reference.h"
#include "vcdiff.h"

namespace {

// xdelta3 judges the VCDIFF side; without it those tests skip, or fail
// under CI=true.
bool have_xdelta3() {
    if (access("/usr/bin/xdelta3", X_OK) == 0) return true;
    if (under_ci()) ADD_FAILURE() << "xdelta3 is missing (install xdelta3; required under CI=true)";
    else std::cout << "SKIPPED the xdelta3 half: install xdelta3\n";
    return false;
}

RunResult xdelta3(const std::vector<std::string> &args) { return run_program("/usr/bin/xdelta3", args); }

// The image pair: the original and the edited one with bytes changed in a
// few sectors (and, for the sheet, in its audio file too when asked).
struct ImagePair {
    TempFolder dir;
    std::string original, edited;  // what make is given (sheets, BINs, ISOs, files)
    std::vector<std::string> original_files, edited_files;  // the files patched, in order
};

Bytes changed(Bytes bytes, const std::vector<size_t> &offsets) {
    for (const size_t at : offsets) bytes[at] ^= 0xA5;
    return bytes;
}

Bytes disc_iso() {
    IsoNode root = iso_folder("", {iso_file("GAME.PKG;1", varied_bytes(30000, 3))});
    return build_iso(root, "PATCHTEST", 4);
}

void put(ImagePair &p, const std::string &name, const Bytes &before, const Bytes &after) {
    write_file(p.dir.file("a-" + name), before);
    write_file(p.dir.file("b-" + name), after);
    p.original_files.push_back(p.dir.file("a-" + name));
    p.edited_files.push_back(p.dir.file("b-" + name));
}

void put_sheet(ImagePair &p, const char *side, bool with_audio) {
    std::string sheet = std::string("FILE \"") + side + "-game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    if (with_audio)
        sheet += std::string("FILE \"") + side + "-game (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
    const std::string path = p.dir.file(std::string(side) + "-game.cue");
    write_file(path, Bytes(sheet.begin(), sheet.end()));
    (*side == 'a' ? p.original : p.edited) = path;
}

enum class Kind { bin, sheet_data_only, sheet_both, iso, package };

void make_pair(ImagePair &p, Kind kind) {
    const Bytes iso = disc_iso();
    const std::vector<size_t> edits = {20 * 2048 + 5, 20 * 2048 + 6, 21 * 2048 + 100, 23 * 2048 + 2047};
    if (kind == Kind::iso) {
        put(p, "game.iso", iso, changed(iso, edits));
    } else if (kind == Kind::package) {
        const Bytes package = varied_bytes(5000, 9);
        put(p, "GAME.PKG", package, changed(package, {0, 17, 4999}));
    } else {
        const Bytes raw = wrap_mode2(iso);
        std::vector<size_t> raw_edits;
        for (const size_t at : edits) raw_edits.push_back(at / 2048 * 2352 + 24 + at % 2048);
        put(p, "game.bin", raw, changed(raw, raw_edits));
    }
    if (kind == Kind::sheet_data_only || kind == Kind::sheet_both) {
        const Bytes audio = audio_sectors(20, 4);
        put(p, "game (Track 2).bin", audio, kind == Kind::sheet_both ? changed(audio, {2352 * 3 + 1}) : audio);
        if (kind == Kind::sheet_data_only) p.edited_files.pop_back(), p.original_files.pop_back();
        put_sheet(p, "a", true);
        put_sheet(p, "b", true);
    } else {
        p.original = p.original_files[0];
        p.edited = p.edited_files[0];
    }
}

struct RoundTrip {
    const char *name;
    Kind kind;
    std::vector<std::string> make_lines;  // with DIR for the folder
};

std::string with_dir(std::string line, const TempFolder &dir) {
    const std::string mark = "DIR/";
    for (size_t at = line.find(mark); at != std::string::npos; at = line.find(mark)) line.replace(at, mark.size(), dir.file(""));
    return line;
}

TEST(PatchCommand, MadePatchesTurnEachOriginalIntoItsEditedFileByPacoAndByTheLayoutsOwnApplier) {
    const std::vector<RoundTrip> cases = {
        {"one BIN", Kind::bin, {"DIR/game.ppf: patches DIR/a-game.bin (40 sectors), 3 sectors differ"}},
        {"a sheet whose data file differs", Kind::sheet_data_only,
         {"DIR/a-game (Track 2).bin: no byte differs, no patch for it",
          "DIR/game.ppf: patches DIR/a-game.bin (40 sectors), 3 sectors differ"}},
        {"a sheet whose two files differ", Kind::sheet_both,
         {"DIR/a-game.ppf: patches DIR/a-game.bin (40 sectors), 3 sectors differ",
          "DIR/a-game (Track 2).ppf: patches DIR/a-game (Track 2).bin (20 sectors), 1 sector differs"}},
        {"an ISO", Kind::iso, {"DIR/game.ppf: patches DIR/a-game.iso (40 sectors), 3 sectors differ"}},
        {"a package", Kind::package,
         {"DIR/game.ppf: patches DIR/a-GAME.PKG (5,000 bytes), 3 bytes differ",
          "DIR/game.ppf: without a validation block: DIR/a-GAME.PKG is shorter than the block's end (38,688 bytes)"}},
    };
    for (const RoundTrip &c : cases) {
        SCOPED_TRACE(c.name);
        ImagePair p;
        make_pair(p, c.kind);
        const RunResult made = paco({"patch", "make", p.original, p.edited, "-o", p.dir.file("game.ppf")});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        std::string expected;
        for (const std::string &line : c.make_lines) expected += with_dir(line, p.dir) + "\n";
        EXPECT_EQ(made.out, expected);
        for (size_t i = 0; i < p.original_files.size(); i++) {
            const std::string patch = p.original_files.size() == 1
                                          ? p.dir.file("game.ppf")
                                          : with_dir(i == 0 ? "DIR/a-game.ppf" : "DIR/a-game (Track 2).ppf", p.dir);
            const Bytes edited = read_file(p.edited_files[i]);
            Bytes by_reference = read_file(p.original_files[i]);
            std::string error;
            ASSERT_TRUE(reference_apply_ppf(read_file(patch), by_reference, false, error)) << error;
            EXPECT_EQ(by_reference, edited);
            const std::string out = p.dir.file("out-" + std::to_string(i));
            const RunResult applied = paco({"patch", "apply", p.original_files[i], patch, "-o", out});
            ASSERT_EQ(applied.exit_code, 0) << applied.err;
            EXPECT_EQ(read_file(out), edited);
        }
    }
}

TEST(PatchCommand, ApplyReportsWhatChangedAndDryRunWritesNothing) {
    ImagePair p;
    make_pair(p, Kind::bin);
    const std::string patch = p.dir.file("game.ppf");
    ASSERT_EQ(paco({"patch", "make", p.original, p.edited, "-o", patch}).exit_code, 0);
    const RunResult dry = paco({"patch", "apply", p.original, patch, "--dry-run"});
    EXPECT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_EQ(dry.out, p.original + ": 3 sectors would change (7,056 bytes in 3 records), nothing written (--dry-run)\n");
    EXPECT_EQ(read_file(p.original), read_file(p.original_files[0]));
    const std::string copy = p.dir.file("copy.bin");
    write_file(copy, read_file(p.original));
    const RunResult in_place = paco({"patch", "apply", copy, patch, "--in-place"});
    EXPECT_EQ(in_place.exit_code, 0) << in_place.err;
    EXPECT_EQ(in_place.out, copy + ": 3 sectors changed (7,056 bytes in 3 records), in place\n");
    EXPECT_EQ(read_file(copy), read_file(p.edited));
}

TEST(PatchCommand, APatchOfAnotherImageIsRefusedWithWhereItDiffersAndNothingIsWritten) {
    ImagePair p;
    make_pair(p, Kind::bin);
    const std::string patch = p.dir.file("game.ppf");
    ASSERT_EQ(paco({"patch", "make", p.original, p.edited, "-o", patch}).exit_code, 0);
    Bytes other = read_file(p.original);
    other[0x9320 + 37] ^= 1;
    const std::string other_path = p.dir.file("other.bin");
    write_file(other_path, other);
    const std::string out = p.dir.file("out.bin");
    const RunResult r = paco({"patch", "apply", other_path, patch, "-o", out});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "paco patch apply: " + patch +
                         " was made from another image: its validation block differs at byte 37; nothing written\n");
    EXPECT_FALSE(file_exists(out));
}

TEST(PatchCommand, UndoPutsTheOriginalBackAndIsRefusedWhereItCannot) {
    ImagePair p;
    make_pair(p, Kind::bin);
    const std::string patch = p.dir.file("game.ppf");
    const std::string plain = p.dir.file("plain.ppf");
    ASSERT_EQ(paco({"patch", "make", p.original, p.edited, "-o", patch, "--undo"}).exit_code, 0);
    ASSERT_EQ(paco({"patch", "make", p.original, p.edited, "-o", plain}).exit_code, 0);
    const std::string back = p.dir.file("back.bin");
    const RunResult undone = paco({"patch", "apply", p.edited, patch, "--undo", "-o", back});
    ASSERT_EQ(undone.exit_code, 0) << undone.err;
    EXPECT_EQ(read_file(back), read_file(p.original));
    Bytes by_reference = read_file(p.edited);
    std::string error;
    ASSERT_TRUE(reference_apply_ppf(read_file(patch), by_reference, true, error)) << error;
    EXPECT_EQ(by_reference, read_file(p.original));
    struct Refused {
        std::string image, patch, says;
    };
    for (const Refused &c : {Refused{p.original, patch, "the image is not the patched one"},
                             Refused{p.edited, plain, "it holds no undo data"}}) {
        const RunResult r = paco({"patch", "apply", c.image, c.patch, "--undo", "-o", p.dir.file("never.bin")});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(file_exists(p.dir.file("never.bin")));
    }
    const RunResult twice = paco({"patch", "apply", p.edited, patch, "-o", p.dir.file("never.bin")});
    EXPECT_NE(twice.err.find("the image is patched already"), std::string::npos) << twice.err;
}

TEST(PatchCommand, DamagedPatchesAreRefusedInOneLineAndNothingIsWritten) {
    ImagePair p;
    make_pair(p, Kind::bin);
    const std::string patch = p.dir.file("game.ppf");
    ASSERT_EQ(paco({"patch", "make", p.original, p.edited, "-o", patch}).exit_code, 0);
    const Bytes good = read_file(patch);
    Bytes cut(good.begin(), good.end() - 2);
    Bytes control = good;
    control[10] = 0x1B;
    Bytes far = good;
    far[1084 + 5] = 0x10;  // the first record's offset now lies far past the end
    Bytes not_a_patch(100, 'x');
    struct Case {
        const char *name;
        Bytes bytes;
        const char *says;
    };
    for (const Case &c : {Case{"cut short", cut, "cut short in record 3"},
                          Case{"control character", control, "its description has a control character at byte 10"},
                          Case{"past the end", far, "record 1 reaches past the end of the image"},
                          Case{"no patch", not_a_patch, "neither a PPF nor a VCDIFF patch"}}) {
        SCOPED_TRACE(c.name);
        const std::string bad = p.dir.file("bad.ppf");
        write_file(bad, c.bytes);
        const RunResult r = paco({"patch", "apply", p.original, bad, "-o", p.dir.file("never.bin")});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_FALSE(file_exists(p.dir.file("never.bin")));
    }
}

TEST(PatchCommand, HandMadePatchesOfEveryVersionAreApplied) {
    TempFolder dir;
    const Bytes image = varied_bytes(40000, 5);
    const std::string image_path = dir.file("image.bin");
    write_file(image_path, image);
    const Bytes block(image.begin() + 0x9320, image.begin() + 0x9320 + 1024);
    const std::vector<HandPpf> patches = {
        {1, "one", 0, {}, false, {{16, {'a', 'b', 'c'}, {}}, {100, {'z'}, {}, 40}}, ""},
        {2, "two", 40000, block, false, {{5, {1, 2, 3}, {}}, {39999, {7}, {}}}, "a note\r\n"},
        {3, "three", 0, block, true, {{8, {9, 9}, {image[8], image[9]}}, {40000, {1, 2}, {0, 0}}}, "diz"},
    };
    for (const HandPpf &hand : patches) {
        SCOPED_TRACE(hand.description);
        const Bytes file = hand_ppf_bytes(hand);
        const std::string patch = dir.file(hand.description + ".ppf");
        write_file(patch, file);
        Bytes expected = image;
        std::string error;
        ASSERT_TRUE(reference_apply_ppf(file, expected, false, error)) << error;
        const RunResult r = paco({"patch", "apply", image_path, patch, "-o", dir.file("out.bin")});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(read_file(dir.file("out.bin")), expected);
    }
}

TEST(PatchCommand, ImagesOfOtherLayoutsAndWrongArgumentsAreRefusedBeforeAnythingIsWritten) {
    ImagePair bin;
    make_pair(bin, Kind::bin);
    const Bytes iso = disc_iso();
    const std::string iso_path = bin.dir.file("game.iso");
    write_file(iso_path, iso);
    const std::string shorter = bin.dir.file("short.bin");
    Bytes cut = read_file(bin.original);
    cut.resize(cut.size() - 2352);
    write_file(shorter, cut);
    const std::string package = bin.dir.file("GAME.PKG");
    write_file(package, varied_bytes(100, 1));
    const std::string out = bin.dir.file("never.ppf");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{bin.original, iso_path, "-o", out}, "the two images differ in layout: track 1 is MODE2/2352"},
        {{bin.original, shorter, "-o", out}, "the two images differ in layout"},
        {{bin.original, package, "-o", out}, "is a disc image, " + package + " is not"},
        {{bin.original, bin.edited, "-o", bin.dir.file("never.txt")}, "its name tells no format"},
        {{bin.original, bin.edited, "-o", out, "--description", "tab\there"}, "cannot hold control characters"},
        {{bin.original, bin.edited, "-o", out, "--description", std::string(51, 'x')}, "at most 50 bytes"},
        {{bin.original, bin.edited, "-o", out, "--format", "xdelta", "--undo"},
         "--undo is for PPF patches: a VCDIFF patch has no place for it"},
        {{bin.original, bin.edited, "-o", bin.edited, "--format", "ppf"}, "would overwrite one of the files compared"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"patch", "make"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = paco(args);
        EXPECT_EQ(r.exit_code, 1) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(file_exists(out));
        EXPECT_FALSE(file_exists(bin.dir.file("never.txt")));
    }
}

TEST(PatchCommand, DescriptionAndFileIdDizAreCarried) {
    ImagePair p;
    make_pair(p, Kind::package);
    const std::string diz = p.dir.file("FILE_ID.DIZ");
    const std::string text = "Line one\r\nLine two\r\n";
    write_file(diz, Bytes(text.begin(), text.end()));
    const std::string patch = p.dir.file("game.ppf");
    ASSERT_EQ(paco({"patch", "make", p.original, p.edited, "-o", patch, "--description", "New colours", "--diz", diz})
                  .exit_code,
              0);
    const Bytes bytes = read_file(patch);
    EXPECT_EQ(std::string(bytes.begin() + 6, bytes.begin() + 56), "New colours" + std::string(39, ' '));
    const std::string tail(bytes.end() - static_cast<std::ptrdiff_t>(text.size() + 18), bytes.end() - 18);
    EXPECT_EQ(tail, text);
    ASSERT_EQ(paco({"patch", "make", p.original, p.edited, "-o", patch}).exit_code, 0);
    const Bytes by_name = read_file(patch);
    EXPECT_EQ(std::string(by_name.begin() + 6, by_name.begin() + 16), "b-GAME.PKG");
}

TEST(PatchCommand, Xdelta3AppliesTheVcdiffPacoMakesOfEveryKindOfImage) {
    if (!have_xdelta3()) return;
    for (const Kind kind : {Kind::bin, Kind::sheet_both, Kind::iso, Kind::package}) {
        ImagePair p;
        make_pair(p, kind);
        const RunResult made = paco({"patch", "make", p.original, p.edited, "-o", p.dir.file("game.xdelta")});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        for (size_t i = 0; i < p.original_files.size(); i++) {
            const std::string patch = p.original_files.size() == 1
                                          ? p.dir.file("game.xdelta")
                                          : with_dir(i == 0 ? "DIR/a-game.xdelta" : "DIR/a-game (Track 2).xdelta", p.dir);
            const std::string out = p.dir.file("by-xdelta3");
            const RunResult r = xdelta3({"-d", "-f", "-s", p.original_files[i], patch, out});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(read_file(out), read_file(p.edited_files[i]));
        }
    }
}

// Windows of any size, sections plain and compressed, a longer target:
// xdelta3 reads them all.
TEST(PatchCommand, Xdelta3AppliesVcdiffsOfAnyWindowPlainOrCompressed) {
    if (!have_xdelta3()) return;
    TempFolder dir;
    const Bytes source = varied_bytes(200000, 6);
    Bytes target = source;
    // changes of four letters, which lzma packs but no copy matches, and a
    // short new tail
    const Bytes letters = varied_bytes(200000, 9);
    for (size_t at = 500; at < 200000; at += 7919)
        for (size_t k = 0; k < 300; k++) target[at + k] = static_cast<uint8_t>('a' + (letters[at + k] & 3));
    const Bytes tail = varied_bytes(500, 7);
    target.insert(target.end(), tail.begin(), tail.end());
    write_file(dir.file("source"), source);
    for (const size_t window : {size_t{65536}, size_t{3000}, size_t{200000}}) {
        for (const bool lzma : {false, true}) {
            SCOPED_TRACE(std::to_string(window) + (lzma ? " lzma" : " plain"));
            VcdiffWriter writer;
            writer.try_lzma = lzma;
            std::string error;
            ASSERT_TRUE(vcdiff_write_in_windows(writer, source.data(), source.size(), target.data(), target.size(), window,
                                                error));
            const Bytes patch = vcdiff_file_bytes(writer);
            EXPECT_EQ(patch[4] == 1, lzma);  // compressed is the smaller here
            write_file(dir.file("patch"), patch);
            const RunResult r = xdelta3({"-d", "-f", "-s", dir.file("source"), dir.file("patch"), dir.file("out")});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(read_file(dir.file("out")), target);
        }
    }
}

TEST(PatchCommand, PacoAppliesWhatXdelta3WritesWithItsDefaultsNineAndNoSecondary) {
    if (!have_xdelta3()) return;
    for (const Kind kind : {Kind::bin, Kind::iso, Kind::package}) {
        ImagePair p;
        make_pair(p, kind);
        Bytes longer = read_file(p.edited);
        const Bytes tail = varied_bytes(3000, 8);
        longer.insert(longer.end(), tail.begin(), tail.end());
        const std::string longer_path = p.dir.file("longer");
        write_file(longer_path, longer);
        for (const std::string &edited : {p.edited, longer_path}) {
            for (const std::vector<std::string> &options : {std::vector<std::string>{}, {"-9"}, {"-S", "none"}}) {
                std::vector<std::string> args = {"-e", "-f"};
                args.insert(args.end(), options.begin(), options.end());
                const std::string patch = p.dir.file("x.vcdiff");
                args.insert(args.end(), {"-s", p.original, edited, patch});
                ASSERT_EQ(xdelta3(args).exit_code, 0);
                const std::string out = p.dir.file("by-paco");
                const RunResult r = paco({"patch", "apply", p.original, patch, "-o", out});
                ASSERT_EQ(r.exit_code, 0) << r.err;
                EXPECT_EQ(read_file(out), read_file(edited));
            }
        }
    }
}

TEST(PatchCommand, Xdelta3sOtherSecondaryCompressorsAndAnotherSourceAreRefusedByName) {
    if (!have_xdelta3()) return;
    ImagePair p;
    make_pair(p, Kind::bin);
    const std::string out = p.dir.file("never.bin");
    for (const std::string name : {"djw", "fgk"}) {
        const std::string patch = p.dir.file(name + ".vcdiff");
        ASSERT_EQ(xdelta3({"-e", "-f", "-S", name, "-s", p.original, p.edited, patch}).exit_code, 0);
        const RunResult r = paco({"patch", "apply", p.original, patch, "-o", out});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "paco patch apply: " + patch + ": compressed with xdelta's " + name +
                             " secondary compressor, which paco does not read; nothing written\n");
    }
    const std::string patch = p.dir.file("game.vcdiff");
    ASSERT_EQ(xdelta3({"-e", "-f", "-s", p.original, p.edited, patch}).exit_code, 0);
    Bytes other = read_file(p.original);
    other[5000] ^= 1;
    write_file(p.dir.file("other.bin"), other);
    const RunResult r = paco({"patch", "apply", p.dir.file("other.bin"), patch, "-o", out});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "paco patch apply: " + patch +
                         " was made from another image: what window 1 makes differs from its checksum; nothing written\n");
    EXPECT_FALSE(file_exists(out));
}

ino_t inode_of(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// In place on a disc image's file, the changed sectors go through the disc
// writer's journal into the file itself (the same file afterwards, no
// journal left); a plain file is replaced by a checked new one.
TEST(PatchCommand, InPlaceChangesTheImageItselfThroughItsJournalForEitherFormat) {
    for (const char *name : {"game.ppf", "game.vcdiff"}) {
        for (const Kind kind : {Kind::bin, Kind::iso, Kind::package}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(static_cast<int>(kind)));
            ImagePair p;
            make_pair(p, kind);
            const std::string patch = p.dir.file(name);
            ASSERT_EQ(paco({"patch", "make", p.original, p.edited, "-o", patch}).exit_code, 0);
            const std::string copy = p.dir.file("copy");
            write_file(copy, read_file(p.original));
            const ino_t before = inode_of(copy);
            const RunResult r = paco({"patch", "apply", copy, patch, "--in-place"});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            EXPECT_NE(r.out.find(", in place\n"), std::string::npos) << r.out;
            EXPECT_EQ(read_file(copy), read_file(p.edited));
            if (kind != Kind::package) {
                EXPECT_EQ(inode_of(copy), before);
            }
            EXPECT_FALSE(file_exists(copy + ".paco-journal"));
        }
    }
}

TEST(PatchCommand, InPlaceAnImageCannotGrowAndIsLeftAsItWas) {
    if (!have_xdelta3()) return;
    ImagePair p;
    make_pair(p, Kind::bin);
    Bytes longer = read_file(p.edited);
    longer.resize(longer.size() + 2352, 0x11);
    write_file(p.dir.file("longer.bin"), longer);
    const std::string patch = p.dir.file("longer.vcdiff");
    ASSERT_EQ(xdelta3({"-e", "-f", "-s", p.original, p.dir.file("longer.bin"), patch}).exit_code, 0);
    const Bytes original = read_file(p.original);
    const RunResult r = paco({"patch", "apply", p.original, patch, "--in-place"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot grow in place: write it with -o"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(p.original), original);
}

// Killed at any moment of an in-place apply, the image is as it was before
// or after once the next paco command that opens it has settled its
// journal.
TEST(PatchCommand, InPlaceApplyKilledAtRandomIsBeforeOrAfterOnceSettled) {
    for (const char *name : {"game.ppf", "game.vcdiff"}) {
        SCOPED_TRACE(name);
        ImagePair p;
        make_pair(p, Kind::bin);
        const std::string patch = p.dir.file(name);
        ASSERT_EQ(paco({"patch", "make", p.original, p.edited, "-o", patch}).exit_code, 0);
        const Bytes before = read_file(p.original);
        const Bytes after = read_file(p.edited);
        const std::string image = p.dir.file("image.bin");
        write_file(image, before);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(paco({"patch", "apply", image, patch, "--in-place"}).exit_code, 0);
        const auto took_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        const unsigned seed = std::random_device{}();
        std::mt19937 random(seed);
        std::uniform_int_distribution<long> delay(0, static_cast<long>(took_us + took_us / 4));
        for (int round = 0; round < 20; round++) {
            write_file(image, before);
            const long us = delay(random);
            run_and_kill({"patch", "apply", image, patch, "--in-place"}, us);
            const RunResult settle = paco({"disc", "ls", image});
            ASSERT_EQ(settle.exit_code, 0) << "seed " << seed << ", " << us << " us: " << settle.err;
            const Bytes now = read_file(image);
            ASSERT_TRUE(now == before || now == after) << "seed " << seed << ", killed after " << us << " us";
            EXPECT_FALSE(file_exists(image + ".paco-journal"));
        }
    }
}

// The image is held as the disc commands hold it: one that another paco
// command writes (its lock taken here) is refused at once, and left alone.
TEST(PatchCommand, AnImageAnotherPacoCommandHoldsIsRefusedAndLeftAlone) {
    ImagePair p;
    make_pair(p, Kind::bin);
    const std::string patch = p.dir.file("game.ppf");
    ASSERT_EQ(paco({"patch", "make", p.original, p.edited, "-o", patch}).exit_code, 0);
    const Bytes before = read_file(p.original);
    FileLock lock;
    std::string error;
    ASSERT_EQ(lock_file(p.original, LockMode::exclusive, lock, error), LockResult::locked) << error;
    for (const std::vector<std::string> &how : {std::vector<std::string>{"--in-place"}, {"-o", p.dir.file("out.bin")}}) {
        std::vector<std::string> args = {"patch", "apply", p.original, patch};
        args.insert(args.end(), how.begin(), how.end());
        const RunResult r = paco(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(p.original + " is being written by another paco command"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("paco patch apply:"), std::string::npos) << "said twice: " << r.err;
    }
    EXPECT_EQ(read_file(p.original), before);
    EXPECT_FALSE(file_exists(p.dir.file("out.bin")));
}

}  // namespace
