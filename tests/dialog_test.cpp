// The file-open dialog of the Linux program, run without an argument on a
// pseudo-terminal: what it shows, what it accepts, and how a cancelled or
// impossible dialog ends the run. Standard output is a pipe of its own and
// must stay empty whatever the dialog says on the terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "e2e_model.h"

namespace {

const char prompt[] = "(empty to cancel): ";

struct Dialog : ::testing::Test {
    ProgramFolder dir;
    std::vector<PackageEntry> sub_entries = {image_entry(direct_image(3, 2, 91), 0x01),
                                             image_entry(indexed_image(8, 4, 2, 16, 92), 0x02)};

    void SetUp() override {
        ASSERT_TRUE(make_dirs(dir.work + "/sub"));
        ASSERT_TRUE(write_whole_file(dir.work + "/sub/X.PKG", package_of(sub_entries)));
    }
    // Makes a folder holding X.PKG whose full path is `length` characters
    // long; returns that file's path relative to the working folder.
    std::string file_at_length(size_t length) {
        const std::string folder = deep_path(length - dir.work.size() - 1 - 6, 100);
        EXPECT_TRUE(make_dirs(dir.work + "/" + folder));
        EXPECT_TRUE(write_whole_file(dir.work + "/" + folder + "/X.PKG", package_of(sub_entries)));
        EXPECT_EQ(dir.work.size() + 1 + folder.size() + 6, length);
        return folder + "/X.PKG";
    }
    FileMap sub_files() const { return expected_files(base_of(dir.work + "/sub/X.PKG"), sub_entries); }
};

// Waits for the first prompt; fails the test when it never comes.
void expect_prompt(PtySession &s) { ASSERT_TRUE(s.expect(prompt)) << "terminal so far:\n" << s.terminal(); }

// The listing as shown: each row's number and name, top row first.
using Listing = std::vector<std::pair<int, std::string>>;

Listing listing(const std::string &terminal) {
    Listing rows;
    std::istringstream in(terminal.substr(0, terminal.find(prompt)));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream row(line);
        int number = 0;
        std::string name, rest;
        if (row >> number >> name && !(row >> rest)) rows.emplace_back(number, name);
    }
    return rows;
}

// The rows a listing of `names`, in this order, must show.
Listing numbered(const std::vector<std::string> &names) {
    Listing rows;
    for (const std::string &name : names) rows.emplace_back(static_cast<int>(rows.size()) + 1, name);
    return rows;
}

// The rows are in name order with letter case ignored, so a.pkg comes
// before B.TMZ whichever of the two the folder gives first.
TEST_F(Dialog, ShowsTheFilterAndListsMatchingFilesNumbered) {
    const TestImage single = indexed_image(9, 4, 2, 256, 93);
    const std::vector<PackageEntry> package = {image_entry(direct_image(2, 3, 94), 0x00)};
    ASSERT_TRUE(write_whole_file(dir.work + "/a.pkg", package_of(package)));
    ASSERT_TRUE(write_whole_file(dir.work + "/B.TMZ", image_block(single, 0x02)));
    // Readable images too, but outside the filter: neither may be listed.
    ASSERT_TRUE(write_whole_file(dir.work + "/c.txt", image_block(single, 0x02)));
    ASSERT_TRUE(write_whole_file(dir.work + "/d.PKG.bak", image_block(single, 0x02)));
    ASSERT_TRUE(make_dirs(dir.work + "/e.PKG"));

    struct Case {
        const char *number;
        FileMap files;
    };
    const Case cases[] = {{"2", expected_single(base_of(dir.work + "/B.TMZ"), single)},
                          {"1", expected_files(base_of(dir.work + "/a.pkg"), package)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        PtySession s(dir.exe, {}, dir.work);
        ASSERT_TRUE(s.expect("ミルフェナ２の画像ファイル")) << s.terminal();
        ASSERT_TRUE(s.expect("*.PKG;*.TMZ")) << s.terminal();
        ASSERT_NO_FATAL_FAILURE(expect_prompt(s));
        ASSERT_EQ(listing(s.terminal()), numbered({"a.pkg", "B.TMZ"})) << s.terminal();
        s.type_line(c.number);
        expect_success(s.finish());
        EXPECT_TRUE(folder_holds(dir.bin, c.files));
        remove_outputs(dir.bin);
    }
}

// Twelve matching names of mixed case, made in an order that is neither
// their listing order nor its reverse, among names the filter turns down.
// Each is listed once, in name order with letter case ignored, and names
// that differ only in case follow each other in byte order. The first, a
// middle and the last number each open their own file.
TEST_F(Dialog, ListsEveryMatchingFileOnceInNameOrderIgnoringCase) {
    const std::vector<std::string> listed = {"1.pkg", "10.TMZ",  "2.PKG",   "a.PKG", "aa.tmz", "b.tmz",
                                             "C.PKG", "MAP.PKG", "Map.Pkg", "map.pkg", "Q.tMz", "z.PKG"};
    const std::vector<std::string> made = {"map.pkg", "C.PKG",   "1.pkg", "z.PKG",  "Map.Pkg", "aa.tmz",
                                           "10.TMZ",  "b.tmz", "MAP.PKG", "Q.tMz", "2.PKG",   "a.PKG"};
    ASSERT_EQ(std::set<std::string>(made.begin(), made.end()),
              std::set<std::string>(listed.begin(), listed.end()));
    std::map<std::string, TestImage> images;
    uint32_t seed = 200;
    for (const std::string &name : made) {
        images.emplace(name, direct_image(2, 2, seed++));
        ASSERT_TRUE(write_whole_file(dir.work + "/" + name, image_block(images.at(name), 0x00)));
        if (name == "Map.Pkg") {
            for (const char *other : {"notes.txt", "a.PKG.bak", "PKG", "x.PK", "b.TMZ~"})
                ASSERT_TRUE(write_whole_file(dir.work + "/" + other, image_block(images.at(name), 0x00)));
            ASSERT_TRUE(make_dirs(dir.work + "/folder.PKG"));
        }
    }
    for (const size_t pick : {size_t{1}, size_t{9}, listed.size()}) {
        SCOPED_TRACE(pick);
        PtySession s(dir.exe, {}, dir.work);
        ASSERT_NO_FATAL_FAILURE(expect_prompt(s));
        ASSERT_EQ(listing(s.terminal()), numbered(listed)) << s.terminal();
        s.type_line(std::to_string(pick));
        expect_success(s.finish());
        const std::string &name = listed[pick - 1];
        EXPECT_TRUE(folder_holds(dir.bin, expected_single(base_of(name), images.at(name))));
        remove_outputs(dir.bin);
    }
}

TEST_F(Dialog, TypedPathIsExtracted) {
    // The last answer's full path has the dialog's longest length, 255.
    const std::vector<std::string> answers = {"sub/X.PKG", "./sub/../sub/X.PKG", dir.work + "/sub/X.PKG",
                                              file_at_length(255)};
    for (const std::string &answer : answers) {
        SCOPED_TRACE(answer);
        PtySession s(dir.exe, {}, dir.work);
        ASSERT_NO_FATAL_FAILURE(expect_prompt(s));
        s.type_line(answer);
        expect_success(s.finish());
        EXPECT_TRUE(folder_holds(dir.bin, sub_files()));
        remove_outputs(dir.bin);
    }
}

// A typed path is made absolute as it reads: joined to the working folder,
// "." parts dropped and ".." folded with the part before it, symbolic links
// left in place. So data/MAP.PKG, where data links to real/v1.2/data, keeps
// the base name MAP, as it does on the command line, and the 255-character
// limit applies to that absolute path, not to where a link leads nor to the
// text typed.
TEST_F(Dialog, TypedPathIsMadeAbsoluteWithoutFollowingLinks) {
    ASSERT_TRUE(make_dirs(dir.work + "/real/v1.2/data"));
    ASSERT_TRUE(write_whole_file(dir.work + "/real/v1.2/data/MAP.PKG", package_of(sub_entries)));
    ASSERT_EQ(symlink("real/v1.2/data", (dir.work + "/data").c_str()), 0);
    const std::string far = deep_path(300 - dir.work.size(), 100);
    ASSERT_TRUE(make_dirs(dir.work + "/" + far));
    ASSERT_TRUE(write_whole_file(dir.work + "/" + far + "/X.PKG", package_of(sub_entries)));
    ASSERT_EQ(symlink((dir.work + "/" + far).c_str(), (dir.work + "/far").c_str()), 0);
    std::string winding = "sub";
    while (winding.size() < 300) winding += "/../sub";

    struct Case {
        std::string answer;
        std::string absolute;  // what the run opens
    };
    const Case cases[] = {{"data/MAP.PKG", dir.work + "/data/MAP.PKG"},
                          {"./data/./MAP.PKG", dir.work + "/data/MAP.PKG"},
                          {"data/../data/MAP.PKG", dir.work + "/data/MAP.PKG"},
                          {dir.work + "/data/MAP.PKG", dir.work + "/data/MAP.PKG"},
                          {"far/X.PKG", dir.work + "/far/X.PKG"},
                          {winding + "/X.PKG", dir.work + "/sub/X.PKG"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        PtySession s(dir.exe, {}, dir.work);
        ASSERT_NO_FATAL_FAILURE(expect_prompt(s));
        s.type_line(c.answer);
        expect_success(s.finish());
        EXPECT_TRUE(folder_holds(dir.bin, expected_files(base_of(c.absolute), sub_entries)));
        remove_outputs(dir.bin);
    }
    PtySession s(dir.exe, {}, dir.work);
    ASSERT_NO_FATAL_FAILURE(expect_prompt(s));
    s.type_line("data/none.PKG");
    expect_failure(s.finish(), message(open_error, dir.work + "/data/none.PKG"));
}

TEST_F(Dialog, EmptyAnswerOrEndOfInputCancels) {
    for (bool eof : {false, true}) {
        SCOPED_TRACE(eof ? "end of input" : "empty answer");
        PtySession s(dir.exe, {}, dir.work);
        ASSERT_NO_FATAL_FAILURE(expect_prompt(s));
        if (eof) {
            s.type_eof();
        } else {
            s.type_line("");
        }
        expect_failure(s.finish(), "");
        EXPECT_TRUE(folder_holds(dir.bin, {}));
    }
}

TEST_F(Dialog, WithoutATerminalTheDialogFails) {
    ASSERT_TRUE(write_whole_file(dir.work + "/ONLY.PKG", package_of(sub_entries)));
    const RunResult r = run_program(dir.exe, {}, dir.work, 15);
    expect_failure(r, "");
    EXPECT_TRUE(folder_holds(dir.bin, {}));
}

// A folder that does not exist, or a full path beyond the dialog's 255
// characters: one line of note, the question again, and a good answer then
// goes through.
TEST_F(Dialog, UnusableFolderIsRefusedAndAskedAgain) {
    const std::vector<std::string> refusals = {"nosuch/X.PKG", "sub/nosuch/X.PKG", file_at_length(256)};
    for (const std::string &refused : refusals) {
        SCOPED_TRACE(refused);
        PtySession s(dir.exe, {}, dir.work);
        ASSERT_NO_FATAL_FAILURE(expect_prompt(s));
        const size_t mark = s.terminal().size();
        s.type_line(refused);
        ASSERT_TRUE(s.expect(prompt)) << s.terminal();
        const std::string between = s.terminal().substr(mark, s.terminal().rfind(prompt) - mark);
        EXPECT_EQ(between.find(refused + "\r\n"), 0u) << between;  // the echo of the answer
        // Then the note and the prompt's own line.
        const std::string note = between.substr(refused.size() + 2);
        EXPECT_GT(note.find("\r\n"), 0u) << between;
        EXPECT_EQ(std::count(note.begin(), note.end(), '\n'), 1) << "not one line: " << note;
        EXPECT_TRUE(folder_holds(dir.bin, {}));
        s.type_line("sub/X.PKG");
        expect_success(s.finish());
        EXPECT_TRUE(folder_holds(dir.bin, sub_files()));
        remove_outputs(dir.bin);
    }
}

TEST_F(Dialog, MissingFileInAnExistingFolderIsAcceptedAndFailsToOpen) {
    for (const char *answer : {"none.PKG", "sub/none.PKG", "sub/../sub/none.PKG"}) {
        SCOPED_TRACE(answer);
        PtySession s(dir.exe, {}, dir.work);
        ASSERT_NO_FATAL_FAILURE(expect_prompt(s));
        s.type_line(answer);
        const RunResult r = s.finish();
        const std::string full = std::string(answer).find('/') == std::string::npos
                                     ? dir.work + "/none.PKG"
                                     : dir.work + "/sub/none.PKG";
        expect_failure(r, message(open_error, full));
        EXPECT_TRUE(folder_holds(dir.bin, {}));
    }
}

}  // namespace
