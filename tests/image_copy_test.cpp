// The whole-image copier: the new track files' names, the sheet with its
// FILE lines renamed and every other byte kept, copies byte for byte with
// the changed sectors put in, and refusals and failures that leave nothing
// of the new image behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "disc_support.h"
#include "image_copy.h"

namespace {

namespace fs = std::filesystem;

// Lists one level only, folders included. A set makes the comparison independent of the order in
// which the directory is read, and an exact match also shows that no extra files are left.
std::set<std::string> names_in(const fs::path &folder) {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

std::string text_of(const std::string &path) {
    const Bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

void write_text(const std::string &path, const std::string &text) { write_file(path, Bytes(text.begin(), text.end())); }

// Accepts whatever was staged, for the tests where the check before the renames plays no part.
bool no_check(const StagedImage &, std::string &) { return true; }

TEST(NewTrackFileNames, FollowTheNewSheetsName) {
    struct Case {
        std::string old_sheet;
        std::vector<std::string> old_files;
        std::string new_sheet;
        std::vector<std::string> expected;
    };
    // The cases pin these expectations: a lone track takes the new sheet's stem and keeps its
    // extension; tracks that start with the old stem have just that part swapped, so "game (Track
    // 2).bin" becomes "out (Track 2).bin"; unrelated names get the new stem as a prefix. Two files
    // called t.bin in different folders would collide, so they are numbered. "game" beside
    // "game.bin" becomes "out-game".
    const Case cases[] = {
        {"d/game.cue", {"d/game.bin"}, "o/out.cue", {"out.bin"}},
        {"game.cue", {"disc image.img"}, "new copy.cue", {"new copy.img"}},
        {"game.cue", {"game (Track 1).bin", "game (Track 2).bin"}, "out.cue", {"out (Track 1).bin", "out (Track 2).bin"}},
        {"game.cue", {"data.bin", "music.bin"}, "out.cue", {"out-data.bin", "out-music.bin"}},
        {"game.cue", {"a/t.bin", "b/t.bin"}, "out.cue", {"out-1.bin", "out-2.bin"}},
        {"game.cue", {"game", "game.bin"}, "out.cue", {"out-game", "out.bin"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(new_track_file_names(c.old_sheet, c.old_files, c.new_sheet), c.expected) << c.old_files[0];
}

TEST(RenameSheetFiles, OnlyTheNamesChange) {
    struct Case {
        std::string sheet;
        std::vector<std::string> names;
        std::string expected;
    };
    // Besides the plain case, these cover a lower-case keyword with CRLF line ends and an unquoted
    // name, which comes back quoted; a byte order mark, tabs and a last line without a newline,
    // all of which must survive; and words that merely contain FILE, in a REM line or as FILENAME,
    // which must not use up a name.
    const Case cases[] = {
        {"FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n", {"out.bin"},
         "FILE \"out.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"},
        {"REM a FILE remark\r\nfile game.bin binary\r\n  TRACK 01 MODE1/2048\r\n", {"new one.bin"},
         "REM a FILE remark\r\nfile \"new one.bin\" binary\r\n  TRACK 01 MODE1/2048\r\n"},
        {"\xEF\xBB\xBF" "FILE \"a b.bin\" BINARY\n TRACK 01 MODE2/2352\n\tFILE\t\"c.bin\"\tBINARY\n TRACK 02 AUDIO",
         {"x.bin", "y.bin"},
         "\xEF\xBB\xBF" "FILE \"x.bin\" BINARY\n TRACK 01 MODE2/2352\n\tFILE\t\"y.bin\"\tBINARY\n TRACK 02 AUDIO"},
        {"CATALOG 0000000000000\nFILE x.bin BINARY\nFILENAME is no FILE line\n", {"y.bin"},
         "CATALOG 0000000000000\nFILE \"y.bin\" BINARY\nFILENAME is no FILE line\n"},
    };
    for (const Case &c : cases) {
        std::string renamed, error;
        // Stops the test on a failure, since renamed would then have nothing meaningful to
        // compare.
        ASSERT_TRUE(rename_sheet_files(c.sheet, c.names, renamed, error)) << error;
        EXPECT_EQ(renamed, c.expected);
    }
}

TEST(RenameSheetFiles, RefusesSheetsThatDoNotFit) {
    struct Case {
        std::string sheet;
        std::vector<std::string> names;
        std::string says;
    };
    // The number of names must equal the number of FILE lines, so both too few and too many are
    // tried. A quote inside a new name is refused because the name is written between quotes. The
    // other two are a quote that is not closed and a FILE line with only blanks after it.
    const Case cases[] = {
        {"FILE \"a.bin BINARY\n", {"x.bin"}, "closing quote"},
        {"FILE \"a.bin\" BINARY\nFILE \"b.bin\" BINARY\n", {"x.bin"}, "more track files"},
        {"FILE \"a.bin\" BINARY\n", {"x.bin", "y.bin"}, "names 1 track files where the image has 2"},
        {"FILE \"a.bin\" BINARY\n", {"x\".bin"}, "cannot hold"},
        {"FILE   \n", {"x.bin"}, "FILE without a name"},
    };
    for (const Case &c : cases) {
        std::string renamed, error;
        EXPECT_FALSE(rename_sheet_files(c.sheet, c.names, renamed, error)) << c.sheet;
        // Only a telling part of the message is compared, so the wording around it can change
        // without breaking the test.
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// A sheet with two track files and a few sectors changed in each.
struct SheetImage {
    // Input and output have separate folders, so a listing of out shows just what the copier put
    // there.
    TempFolder in, out;
    ImageFiles files;
    std::vector<Bytes> before;
    // The FILE names here must match the names in track_files below, and the tests that build an
    // expected sheet search for them.
    std::string sheet = "REM made by hand\nFILE \"game (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n"
                        "    INDEX 01 00:00:00\nFILE \"game (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n"
                        "    INDEX 01 00:00:00\n";
    SheetImage() {
        files.image_path = in.file("game.cue");
        files.cue_sheet = true;
        files.track_files = {in.file("game (Track 1).bin"), in.file("game (Track 2).bin")};
        write_text(files.image_path, sheet);
        // The tracks are 30 and 10 sectors of 2352 bytes, 70,560 and 23,520 bytes. Their different
        // lengths and contents make a mix-up of the two visible.
        before = {varied_bytes(30 * 2352, 1), varied_bytes(10 * 2352, 2)};
        for (size_t k = 0; k < 2; k++)
            write_file(files.track_files[k], before[k]);
    }
};

// Builds the expected contents of one track file without the copier: the old bytes with the writes
// for that file index laid over them. Writes for other files are skipped, so a file without
// changes comes back as it was.
Bytes with(const Bytes &bytes, const std::vector<SectorWrite> &writes, size_t file) {
    Bytes out = bytes;
    for (const SectorWrite &w : writes) {
        if (w.file != file)
            continue;
        // A write past the end lengthens the result first. For a file of 40,960 bytes, 2048 bytes
        // at 43,008 give 45,056, and the stretch between stays filler until another write covers
        // it.
        if (out.size() < w.offset + w.bytes.size())
            out.resize(w.offset + w.bytes.size());
        std::copy(w.bytes.begin(), w.bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(w.offset));
    }
    return out;
}

TEST(ImageCopy, SheetAndTrackFilesCopiedWithChangedSectors) {
    const SheetImage image;
    // The first write covers bytes 68,208 to 70,559, right up to the end of the first track, so
    // the edge is tested without growth. All three go to file 0, leaving the second track as a
    // plain copy.
    const std::vector<SectorWrite> writes = {
        {0, 29 * 2352, varied_bytes(2352, 10)},  // the last sector
        {0, 0, varied_bytes(2352, 11)},          // the first, given out of order
        {0, 17 * 2352, varied_bytes(2352, 12)},
    };
    const std::string output = image.out.file("copy.cue");
    std::vector<std::string> written;
    std::string error;
    ASSERT_TRUE(write_image_copy(image.files, writes, output, no_check, written, error)) << error;
    // The order matters: the track files come first, in sheet order, and the sheet last.
    EXPECT_EQ(written, (std::vector<std::string>{image.out.file("copy (Track 1).bin"),
                                                 image.out.file("copy (Track 2).bin"), output}));
    EXPECT_EQ(read_file(written[0]), with(image.before[0], writes, 0));
    EXPECT_EQ(read_file(written[1]), image.before[1]);  // unchanged: byte for byte
    std::string expected_sheet = image.sheet;
    // Replaces just the four letters of "game" in each name, so every other byte of the sheet is
    // compared as it was.
    expected_sheet.replace(expected_sheet.find("game (Track 1)"), 4, "copy");
    expected_sheet.replace(expected_sheet.find("game (Track 2)"), 4, "copy");
    EXPECT_EQ(text_of(output), expected_sheet);
    // An exact set also proves that no temporary file is left beside the copy.
    EXPECT_EQ(names_in(image.out.path),
              (std::set<std::string>{"copy.cue", "copy (Track 1).bin", "copy (Track 2).bin"}));
    // The input as it was.
    EXPECT_EQ(read_file(image.files.track_files[0]), image.before[0]);
    EXPECT_EQ(text_of(image.files.image_path), image.sheet);
}

TEST(ImageCopy, SingleIsoCopiedAndGrownWithoutGap) {
    TempFolder dir;
    // Without a sheet, the image path and the only track file are the same file, so the copy has
    // one name and written gets one entry.
    ImageFiles files{dir.file("game.iso"), false, {dir.file("game.iso")}};
    const Bytes before = varied_bytes(20 * 2048, 3);
    write_file(files.image_path, before);
    // The image has 20 sectors, so the writes at 20 and 21 both lie past its end, and 21 is given
    // first. Taken one by one in that order, sector 21 would seem to leave a gap; taken together
    // they join up and must be accepted.
    const std::vector<SectorWrite> writes = {{0, 5 * 2048, varied_bytes(2048, 4)},
                                             {0, 21 * 2048, varied_bytes(2048, 6)},
                                             {0, 20 * 2048, varied_bytes(2048, 5)}};
    std::vector<std::string> written;
    std::string error;
    ASSERT_TRUE(write_image_copy(files, writes, dir.file("new.iso"), no_check, written, error)) << error;
    EXPECT_EQ(written, std::vector<std::string>{dir.file("new.iso")});
    EXPECT_EQ(read_file(dir.file("new.iso")), with(before, writes, 0));
    // Checks the grown length on its own, as 22 sectors or 45,056 bytes, and not through with,
    // which does its own growing.
    EXPECT_EQ(read_file(dir.file("new.iso")).size(), 22u * 2048);
}

// Refused before anything is written, or failing while the new files are
// written: the output folder as it was, the input untouched.
TEST(ImageCopy, RefusalsAndFailuresLeaveNothingBehind) {
    struct Case {
        const char *name;
        std::vector<SectorWrite> writes;
        std::string output;  // in the output folder, or "IN:" for the input's
        const char *says;
    };
    // In the first case the second track ends at 23,520 and the write starts at 28,224, leaving
    // two sectors undefined. Writing to game.sheet in the input folder looks harmless, as no such
    // file exists, but its stem "game" gives the new tracks the names of the input's own tracks.
    // The last case points to a folder that was never made.
    const Case cases[] = {
        {"gap behind the end", {{1, 12 * 2352, Bytes(2352)}}, "copy.cue", "would leave a gap"},
        {"odd sector size", {{0, 0, Bytes(100)}}, "copy.cue", "a sector of 100 bytes"},
        {"over the input sheet", {}, "IN:game.cue", "is a file of the image being copied"},
        {"over an input track", {}, "IN:game.sheet", "game (Track 1).bin is a file of the image being copied"},
        {"track file gone", {}, "copy.cue", "cannot read"},  // with the reason, below
        {"no such folder", {}, "missing/copy.cue", "cannot create"},
    };
    for (const Case &c : cases) {
        // Each case gets a fresh image, because one of them deletes a track file.
        const SheetImage image;
        if (std::string(c.name) == "track file gone")
            fs::remove(image.files.track_files[1]);
        // Taken after that deletion, so the comparison at the end shows only what the copier did.
        const std::set<std::string> in_before = names_in(image.in.path);
        // rfind with position 0 tests for the prefix only, and substr(3) drops it: "IN:game.cue"
        // becomes game.cue in the input folder.
        const std::string output =
            c.output.rfind("IN:", 0) == 0 ? image.in.file(c.output.substr(3)) : image.out.file(c.output);
        std::vector<std::string> written;
        std::string error;
        EXPECT_FALSE(write_image_copy(image.files, c.writes, output, no_check, written, error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        // The system's reason must come through as well, not just the general message.
        if (std::string(c.name) == "track file gone") {
            EXPECT_NE(error.find("(No such file or directory)"), std::string::npos) << error;
        }
        EXPECT_TRUE(written.empty());
        EXPECT_TRUE(names_in(image.out.path).empty()) << c.name;
        EXPECT_EQ(names_in(image.in.path), in_before) << c.name;
        EXPECT_EQ(text_of(image.files.image_path), image.sheet) << c.name;
    }
}

// The sheet's rename, the last, failing (a folder has its name): the track
// files renamed before it are taken back.
TEST(ImageCopy, FailedSheetRenameTakesBackTheTrackFiles) {
    const SheetImage image;
    const std::string output = image.out.file("copy.cue");
    // A file cannot be renamed over a folder, which makes the sheet's rename fail after both
    // tracks are in place. The file inside also keeps the folder from being removed as an empty
    // one.
    fs::create_directory(output);
    write_text(output + "/keep", "x");
    std::vector<std::string> written;
    std::string error;
    EXPECT_FALSE(write_image_copy(image.files, {}, output, no_check, written, error));
    EXPECT_NE(error.find("cannot rename"), std::string::npos) << error;
    // Only the folder made above remains: neither the renamed tracks nor any temporary files.
    EXPECT_EQ(names_in(image.out.path), std::set<std::string>{"copy.cue"});
}

// An earlier copy at the same name is replaced whole.
TEST(ImageCopy, EarlierCopyIsReplaced) {
    const SheetImage image;
    const std::string output = image.out.file("copy.cue");
    // The earlier copy has a sheet and one track but no second track, so replacing and newly
    // creating files are both exercised in one run.
    write_text(output, "old sheet");
    write_text(image.out.file("copy (Track 1).bin"), "old track");
    std::vector<std::string> written;
    std::string error;
    ASSERT_TRUE(write_image_copy(image.files, {}, output, no_check, written, error)) << error;
    EXPECT_EQ(read_file(written[0]), image.before[0]);
    // Three names are the sheet and two tracks; an old file set aside during the replacement would
    // make a fourth.
    EXPECT_EQ(names_in(image.out.path).size(), 3u);
}

// The check reads the new image under its temporary names, before any
// rename: the staged sheet names the staged track files. A check that
// fails leaves an earlier copy at the same names as it was and nothing of
// the new one.
TEST(ImageCopy, FailedCheckLeavesTheEarlierCopyWhole) {
    const SheetImage image;
    const std::string output = image.out.file("copy.cue");
    // The old contents differ from anything the copier would write, so the comparisons at the end
    // can tell a file left alone from one replaced.
    write_text(output, "old sheet");
    write_text(image.out.file("copy (Track 1).bin"), "old track 1");
    write_text(image.out.file("copy (Track 2).bin"), "old track 2");
    const std::set<std::string> names = names_in(image.out.path);
    const std::vector<SectorWrite> writes = {{0, 3 * 2352, varied_bytes(2352, 9)}};
    std::vector<std::string> staged_files;
    std::string staged_sheet;
    // Runs while the staged files exist, so their contents are compared in here; the names and the
    // sheet text are copied out for the checks after the call.
    const auto failing = [&](const StagedImage &staged, std::string &why) {
        staged_files = staged.track_files;
        staged_sheet = staged.sheet_text;
        // Staged files are expected in the order of the image's track files, so k picks both the
        // old bytes and the writes. The changed sector must already be in place at this point.
        for (size_t k = 0; k < staged.track_files.size(); k++)
            EXPECT_EQ(read_file(staged.track_files[k]), with(image.before[k], writes, k));
        why = "read back: injected";
        return false;
    };
    std::vector<std::string> written;
    std::string error;
    EXPECT_FALSE(write_image_copy(image.files, writes, output, failing, written, error));
    // Compared whole: the reason given by the check must reach the caller with nothing added.
    EXPECT_EQ(error, "read back: injected");
    // Stops here on a wrong count, because staged_files[1] is read next.
    ASSERT_EQ(staged_files.size(), 2u);
    // The staged sheet must refer to the temporary track by its bare file name, without the
    // folder, so that it can be read as an image before the renames.
    EXPECT_NE(staged_sheet.find("FILE \"" + fs::path(staged_files[1]).filename().string() + "\" BINARY"),
              std::string::npos)
        << staged_sheet;
    EXPECT_TRUE(written.empty());
    // The same set of names means that the staged files are gone; the three reads below show that
    // the old files kept their contents as well.
    EXPECT_EQ(names_in(image.out.path), names);
    EXPECT_EQ(text_of(output), "old sheet");
    EXPECT_EQ(text_of(image.out.file("copy (Track 1).bin")), "old track 1");
    EXPECT_EQ(text_of(image.out.file("copy (Track 2).bin")), "old track 2");
}

// A rename failing half-way (the second track file's name is held by a
// folder): the earlier files already replaced come back.
TEST(ImageCopy, RenameFailingHalfWayPutsTheEarlierFilesBack) {
    const SheetImage image;
    const std::string output = image.out.file("copy.cue");
    write_text(output, "old sheet");
    write_text(image.out.file("copy (Track 1).bin"), "old track 1");
    // Tracks are renamed in order, so the first has already replaced its old file when the second
    // meets this folder.
    fs::create_directory(image.out.file("copy (Track 2).bin"));
    write_text(image.out.file("copy (Track 2).bin/keep"), "x");
    // Recorded with the folder in place, so any file set aside or staged and then left behind
    // would show up as a difference.
    const std::set<std::string> names = names_in(image.out.path);
    std::vector<std::string> written;
    std::string error;
    EXPECT_FALSE(write_image_copy(image.files, {}, output, no_check, written, error));
    EXPECT_NE(error.find("cannot rename"), std::string::npos) << error;
    EXPECT_EQ(names_in(image.out.path), names);
    EXPECT_EQ(text_of(output), "old sheet");
    // This is the file that was really replaced and has to be brought back; the sheet, renamed
    // last, had not been reached.
    EXPECT_EQ(text_of(image.out.file("copy (Track 1).bin")), "old track 1");
}

}  // namespace
