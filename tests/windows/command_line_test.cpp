// What only the Windows program does: its separators (colon and backslash,
// not the forward slash), drive paths, the C runtime's splitting of the
// command line, and the request it hands the common dialog.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "wine_support.h"

namespace {

std::vector<PackageEntry> small_entries(uint32_t seed) {
    return {image_entry(indexed_image(9, 6, 2, 256, seed), 0x01),
            image_entry(direct_image(3, 2, seed + 1), 0x00)};
}

void put(const std::string &path, const Bytes &bytes) { ASSERT_TRUE(write_whole_file(path, bytes)) << path; }

}  // namespace

// The input path as typed, where the test puts the package (relative to the
// work folder), and the base name of the outputs.
struct PathCase {
    const char *typed;
    const char *stored_as;
    const char *base;
};

TEST(WindowsPaths, BackslashAndColonSeparateAForwardSlashDoesNot) {
    const PathCase cases[] = {
        {"sub\\MAP.PKG", "sub/MAP.PKG", "MAP"},
        {".\\sub\\MAP.PKG", "sub/MAP.PKG", ""},          // the first full stop is the "."
        {"v1.2\\MAP.PKG", "v1.2/MAP.PKG", "v1"},         // a dotted folder cuts the name there
        {"sub\\MAP", "sub/MAP", "MAP"},                   // no extension at all
    };
    for (const PathCase &c : cases) {
        WinProgram p;
        const auto entries = small_entries(11);
        const std::string stored = p.work + "/" + c.stored_as;
        ASSERT_TRUE(make_dirs(stored.substr(0, stored.rfind('/'))));
        put(stored, package_of(entries));
        const RunResult r = run_with(p, c.typed);
        EXPECT_EQ(r.exit_code, 0) << c.typed << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, "") << c.typed;
        EXPECT_TRUE(holds(p.bin, expected_files(c.base, entries))) << c.typed;
    }
}

// A forward slash is an ordinary character of the base name. Windows itself
// reads it as a folder separator when the output file is created, so
// SUB/MAP.PKG writes into the folder SUB beside the exe when it exists and
// otherwise fails to create SUB/MAP00.BMP there, naming that path.
TEST(WindowsPaths, ForwardSlashStaysInTheBaseName) {
    const auto entries = small_entries(12);
    {
        WinProgram p;
        ASSERT_TRUE(make_dirs(p.work + "/SUB"));
        put(p.work + "/SUB/MAP.PKG", package_of(entries));
        const RunResult r = run_with(p, "SUB/MAP.PKG");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, win_message("file create errror.[", win_path(p.bin) + "\\SUB/MAP00.BMP"));
        EXPECT_TRUE(holds(p.bin, {}));
    }
    {
        WinProgram p;
        ASSERT_TRUE(make_dirs(p.work + "/SUB"));
        ASSERT_TRUE(make_dirs(p.bin + "/SUB"));
        put(p.work + "/SUB/MAP.PKG", package_of(entries));
        const RunResult r = run_with(p, "SUB/MAP.PKG");
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(holds(p.bin + "/SUB", expected_files("MAP", entries)));
        EXPECT_EQ(list_files(p.bin), (std::vector<std::string>{"SUB", "paco2bmp.exe"}));
    }
}

// Drive C: is the prefix's drive_c. "C:NAME" is relative to the current
// folder of drive C:, its root here, and the colon ends the folder part.
TEST(WindowsPaths, DrivePaths) {
    const std::string drive_c = WineEnvironment::prefix() + "/drive_c";
    const std::string folder = "paco2bmp-drive-test-" + std::to_string(getpid());
    ASSERT_TRUE(make_dirs(drive_c + "/" + folder));
    const PathCase cases[] = {
        {"C:\\FOLDER\\DRIVE.PKG", "FOLDER/DRIVE.PKG", "DRIVE"},
        {"c:\\FOLDER\\DRIVE.PKG", "FOLDER/DRIVE.PKG", "DRIVE"},
        {"C:ROOTED.PKG", "ROOTED.PKG", "ROOTED"},
    };
    for (const PathCase &c : cases) {
        WinProgram p;
        const auto entries = small_entries(13);
        std::string typed = c.typed, stored = c.stored_as;
        const size_t at = typed.find("FOLDER");
        if (at != std::string::npos) typed.replace(at, 6, folder);
        if (stored.rfind("FOLDER", 0) == 0) stored.replace(0, 6, folder);
        put(drive_c + "/" + stored, package_of(entries));
        const RunResult r = run_with(p, typed);
        EXPECT_EQ(r.exit_code, 0) << typed << "\n" << r.out << r.err;
        EXPECT_TRUE(holds(p.bin, expected_files(c.base, entries))) << typed;
        unlink((drive_c + "/" + stored).c_str());
    }
    remove_tree(drive_c + "/" + folder);
}

// The command line after the program's own word, as the C runtime splits
// it: blanks and tabs separate, double quotes group and are dropped, a
// backslash right before a quote gives a quote.
TEST(WindowsCommandLine, QuotesGroupAndBlanksSeparate) {
    struct Case {
        const char *tail;
        const char *opened;  // the first argument as the program received it
        bool exists;
    };
    const Case cases[] = {
        {"\"my dir\\MAP.PKG\" other", "my dir\\MAP.PKG", true},
        {"my\" \"dir\\MAP.PKG", "my dir\\MAP.PKG", true},
        {"\"my dir\\MAP.PKG", "my dir\\MAP.PKG", true},      // open quote runs to the end
        {"\tMAP.PKG\tOTHER.PKG", "MAP.PKG", true},
        {"  MAP.PKG   OTHER.PKG  ", "MAP.PKG", true},
        {"MAP.PKG\"\"", "MAP.PKG", true},                      // empty group adds nothing
        {"MAP\\\".PKG", "MAP\".PKG", false},                    // \" is a literal quote
        {"\"MAP.PKG\\\"\"", "MAP.PKG\"", false},
        {"\"\" MAP.PKG", "", false},                            // an empty first argument
        {"my dir\\MAP.PKG", "my", false},
    };
    const auto entries = small_entries(14);
    for (const Case &c : cases) {
        WinProgram p;
        ASSERT_TRUE(make_dirs(p.work + "/my dir"));
        put(p.work + "/my dir/MAP.PKG", package_of(entries));
        put(p.work + "/MAP.PKG", package_of(entries));
        const RunResult r = run_with(p, c.tail);
        if (c.exists) {
            EXPECT_EQ(r.exit_code, 0) << c.tail << "\n" << r.out << r.err;
            EXPECT_EQ(r.out, "") << c.tail;
            EXPECT_TRUE(holds(p.bin, expected_files("MAP", entries))) << c.tail;
        } else {
            EXPECT_EQ(r.exit_code, 1) << c.tail;
            EXPECT_EQ(r.out, win_message("file open error![", c.opened)) << c.tail;
            EXPECT_TRUE(holds(p.bin, {})) << c.tail;
        }
    }
}

// * and ? reach the open step unchanged even where files match them; the
// file system refuses such a name.
TEST(WindowsCommandLine, WildcardsAreNotExpanded) {
    for (const char *pattern : {"*.PKG", "M?P.PKG", "*", "\"*.PKG\""}) {
        WinProgram p;
        put(p.work + "/MAP.PKG", package_of(small_entries(15)));
        const RunResult r = run_with(p, pattern);
        std::string received = pattern;
        if (received.front() == '"') received = received.substr(1, received.size() - 2);
        EXPECT_EQ(r.exit_code, 1) << pattern;
        EXPECT_EQ(r.out, win_message("file open error![", received)) << pattern;
        EXPECT_TRUE(holds(p.bin, {})) << pattern;
    }
}

// In code page 932 the second byte of a double-byte character may be 0x5C,
// the backslash. The character stays whole: before a quote it does not make
// the quote literal, so the group ends there.
TEST(WindowsCommandLine, DoubleByteCharacterBeforeAQuoteStaysWhole) {
    WinProgram p;
    const std::string kanji = "\x95\x5C";  // a character whose second byte is 0x5C
    RunOptions japanese;
    japanese.japanese = true;
    const RunResult r = run_with(p, "\"X" + kanji + "\" Y", japanese);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, win_message("file open error![", "X" + kanji));
}

// The stand-in writes its report in text mode: CR LF line ends.
static std::string without_cr(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// The dialog request, field by field, as the host hands it over: the host
// is linked with a stand-in dialog that reports every field on standard
// error, then cancels, or picks a path.
TEST(WindowsDialogRequest, EveryFieldAsTheFormatGivesIt) {
    WinProgram p;
    ASSERT_TRUE(copy_executable(DIALOG_PROBE_EXE, p.exe));
    const std::string filter =
        "837E838B837483468369825182CC89E6919C837483408343838B"  // the description, CP932
        "00"
        "2A2E504B473B2A2E544D5A"  // *.PKG;*.TMZ
        "0000";
    const std::string report = "lStructSize=76\n"
                               "hwndOwner=00000000\n"
                               "lpstrFilter=" + filter + "\n"
                               "nFilterIndex=1\n"
                               "lpstrFile[0]=0\n"
                               "nMaxFile=256\n"
                               "Flags=0x804\n"
                               "other nonzero bytes=0 of 88\n";
    const RunResult cancelled = run_command_line(p, "paco2bmp.exe");
    EXPECT_EQ(cancelled.exit_code, 1);
    EXPECT_EQ(cancelled.out, "");
    EXPECT_EQ(without_cr(cancelled.err), report);
    EXPECT_TRUE(holds(p.bin, {}));

    // A chosen file is read like an argument.
    const auto entries = small_entries(16);
    put(p.work + "/PICKED.PKG", package_of(entries));
    const std::string picked = win_path(p.work + "/PICKED.PKG");
    ASSERT_EQ(setenv("PACO2BMP_PROBE_CHOICE", picked.c_str(), 1), 0);
    const RunResult chosen = run_command_line(p, "paco2bmp.exe");
    unsetenv("PACO2BMP_PROBE_CHOICE");
    EXPECT_EQ(chosen.exit_code, 0) << chosen.out;
    EXPECT_EQ(chosen.out, "");
    EXPECT_EQ(without_cr(chosen.err), report);
    EXPECT_TRUE(holds(p.bin, expected_files("PICKED", entries)));
}
