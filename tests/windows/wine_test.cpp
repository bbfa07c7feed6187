// The 32-bit Windows program under Wine, from end to end: what it writes
// beside itself, what it prints and how it ends, for command lines given
// byte for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "wine_support.h"

namespace {

// Nineteen entries: every pixel mode by every method (with and without the
// method byte's bit 7), skipped blocks among them, and indices past 0F.
std::vector<PackageEntry> mixed_entries() {
    const uint8_t methods[] = {0x00, 0x01, 0x02, 0x80, 0x81, 0x82};
    std::vector<PackageEntry> entries;
    for (int k = 0; k < 19; k++) {
        const uint32_t seed = 100u + static_cast<uint32_t>(k);
        const uint8_t method = methods[k % 6];
        if (k == 3) {
            entries.push_back(skipped_entry(block_head(0x03, 8)));  // unknown method
        } else if (k == 7) {
            entries.push_back(skipped_entry(block_head(0x00, 0)));  // stored, empty
        } else if (k % 3 == 0) {
            entries.push_back(image_entry(direct_image(3 + k % 4, 2 + k % 3, seed), method));
        } else if (k % 3 == 1) {
            entries.push_back(image_entry(indexed_image(9, 6 + 2 * (k % 2), 2 + k % 2, 256, seed), method));
        } else {
            entries.push_back(image_entry(indexed_image(8, 4 * (1 + k % 2), 3, 16, seed), method));
        }
    }
    return entries;
}

std::vector<PackageEntry> two_entries(uint32_t seed) {
    return {image_entry(indexed_image(9, 6, 2, 256, seed), 0x01),
            image_entry(direct_image(3, 2, seed + 1), 0x02)};
}

void put(const std::string &path, const Bytes &bytes) { ASSERT_TRUE(write_whole_file(path, bytes)) << path; }

}  // namespace

TEST(WineRun, PackageOfEveryModeAndMethodGivesEachImageBesideTheExe) {
    WinProgram p;
    const auto entries = mixed_entries();
    put(p.work + "/DATA.PKG", package_of(entries));
    const RunResult r = run_with(p, "DATA.PKG");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(holds(p.bin, expected_files("DATA", entries)));
    EXPECT_EQ(list_files(p.work), std::vector<std::string>{"DATA.PKG"});
}

// The 24-bit writer widens in groups of 8 or 16 pixels where the processor
// has SSE2 or AVX2, and a row a piece of 1,024 pixels at a time: widths
// across both group sizes, a 640-pixel row and one of two pieces, as the
// 32-bit program builds and chooses those ways for itself.
TEST(WineRun, WideDirectColourRowsGiveEachPixelItsTriplet) {
    WinProgram p;
    std::vector<PackageEntry> entries;
    const int widths[] = {8, 16, 37, 640, 1030};
    for (size_t k = 0; k < sizeof widths / sizeof widths[0]; k++)
        entries.push_back(image_entry(direct_image(widths[k], 3, 300u + static_cast<uint32_t>(k)),
                                      k % 2 == 0 ? 0x01 : 0x02));
    put(p.work + "/WIDE.PKG", package_of(entries));
    const RunResult r = run_with(p, "WIDE.PKG");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(holds(p.bin, expected_files("WIDE", entries)));
}

TEST(WineRun, SingleBlockGivesOneFileWithoutSuffix) {
    WinProgram p;
    const TestImage image = indexed_image(8, 8, 5, 16, 7);
    put(p.work + "/TITLE.TMZ", image_block(image, 0x02));
    const RunResult r = run_with(p, win_path(p.work + "/TITLE.TMZ"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(holds(p.bin, expected_single("TITLE", image)));
}

TEST(WineRun, OnlyTheFirstArgumentIsRead) {
    WinProgram p;
    const auto one = two_entries(1), two = two_entries(2);
    put(p.work + "/ONE.PKG", package_of(one));
    put(p.work + "/TWO.PKG", package_of(two));
    const RunResult r = run_with(p, "ONE.PKG TWO.PKG NONE.PKG");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(holds(p.bin, expected_files("ONE", one)));
}

TEST(WineRun, MissingInputIsReportedAsReceived) {
    WinProgram p;
    for (const std::string &path : {std::string("NOTHERE.PKG"), win_path(p.work + "/NOTHERE.PKG"),
                                   std::string("NOSUCHDIR\\X.PKG")}) {
        const RunResult r = run_with(p, path);
        EXPECT_EQ(r.exit_code, 1) << path;
        EXPECT_EQ(r.out, win_message("file open error![", path));
        EXPECT_TRUE(holds(p.bin, {}));
    }
}

// The first word of the command line plays no role: outputs go beside the
// module that runs, wherever the word points.
TEST(WineRun, OutputsGoBesideTheModuleWhateverTheFirstWordSays) {
    WinProgram p;
    const auto entries = two_entries(3);
    put(p.work + "/MAP.PKG", package_of(entries));
    for (const std::string &first_word :
         {std::string("paco2bmp"), std::string("C:\\ELSEWHERE\\OTHER.EXE"), std::string("\"a b\\c.exe\"")}) {
        const RunResult r = run_command_line(p, first_word + " MAP.PKG");
        EXPECT_EQ(r.exit_code, 0) << first_word << "\n" << r.err;
        EXPECT_TRUE(holds(p.bin, expected_files("MAP", entries))) << first_word;
        EXPECT_EQ(list_files(p.work), std::vector<std::string>{"MAP.PKG"});
    }
}

// Files that cannot be created or written end the run at the first one;
// what was written before stays. /dev/full takes no bytes at all. The
// images are larger than the writers' 64 KiB stream buffer, so the failed
// write shows while the rows go out; the test below has the small ones.
TEST(WineRun, OutputThatCannotBeCreatedOrWrittenEndsTheRun) {
    struct Case {
        const char *blocker;  // name in the exe folder taken before the run
        bool as_folder;       // a folder of that name, else a link to /dev/full
        const char *head;
    };
    const Case cases[] = {
        {"MAP01.BMP", true, "file create error!["},   // 24-bit entry
        {"MAP00.BMP", true, "file create errror.["},  // 8-bit entry
        {"MAP01.BMP", false, "file write error!["},
        {"MAP00.BMP", false, "file write error!["},
    };
    const std::vector<PackageEntry> entries = {
        image_entry(indexed_image(9, 256, 260, 256, 41), 0x01),
        image_entry(direct_image(160, 140, 42), 0x02),
        image_entry(indexed_image(8, 4, 3, 16, 43), 0x00),
    };
    const FileMap all = expected_files("MAP", entries);
    for (const Case &c : cases) {
        WinProgram p;
        put(p.work + "/MAP.PKG", package_of(entries));
        const std::string blocker = p.bin + "/" + c.blocker;
        if (c.as_folder) {
            ASSERT_TRUE(make_dirs(blocker));
        } else {
            ASSERT_EQ(symlink("/dev/full", blocker.c_str()), 0);
        }
        const RunResult r = run_with(p, "MAP.PKG");
        EXPECT_EQ(r.exit_code, 1) << c.blocker;
        EXPECT_EQ(r.out, win_message(c.head, win_path(blocker)));
        const std::vector<std::string> names = list_files(p.bin);
        EXPECT_EQ(std::count(names.begin(), names.end(), "MAP02.BMP"), 0) << "the walk went on";
        if (std::string(c.blocker) == "MAP01.BMP") {
            Bytes first;
            ASSERT_TRUE(read_whole_file(p.bin + "/MAP00.BMP", first));
            EXPECT_EQ(first, all.at("MAP00.BMP"));
        }
    }
}

// An image smaller than the writers' 64 KiB stream buffer meets the full
// device only in the last flush, which this runtime's fclose does not report:
// the writer has to flush and check before it closes. One 16 x 16 image of
// each bit depth, entry 0 of its package; entry 1 is never reached.
TEST(WineRun, SmallImageThatCannotBeWrittenEndsTheRun) {
    const TestImage images[] = {direct_image(16, 16, 44), indexed_image(9, 16, 16, 256, 45),
                                indexed_image(8, 16, 16, 16, 46)};
    for (const TestImage &image : images) {
        SCOPED_TRACE(image.mode);
        WinProgram p;
        put(p.work + "/MAP.PKG",
            package_of({image_entry(image, 0x00), image_entry(direct_image(2, 2, 47), 0x00)}));
        const std::string blocker = p.bin + "/MAP00.BMP";
        ASSERT_EQ(symlink("/dev/full", blocker.c_str()), 0);
        const RunResult r = run_with(p, "MAP.PKG");
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(r.out, win_message("file write error![", win_path(blocker)));
        EXPECT_EQ(list_files(p.bin), (std::vector<std::string>{"MAP00.BMP", "paco2bmp.exe"}));
    }
}

// The last block begins at byte 2^31, where the runtime's 32-bit fseek can
// no longer reach: the reader positions with 64 bits.
TEST(WineRun, BlockBehindTheTwoGibMarkIsRead) {
    WinProgram p;
    const std::vector<PackageEntry> entries = {image_entry(indexed_image(9, 6, 2, 256, 48), 0x01),
                                               image_entry(direct_image(3, 2, 49), 0x02)};
    const FarPackage far = package_with_last_block_at(entries, 0x80000000u);
    const std::string why = write_sparse_file(p.work + "/BIG.PKG", far.head, 0x80000000u, far.tail);
    if (why.rfind("cannot hold", 0) == 0) GTEST_SKIP() << "the temporary folder " << why;
    ASSERT_EQ(why, "");
    const RunResult r = run_with(p, "BIG.PKG");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(holds(p.bin, expected_files("BIG", entries)));
}

// Windows allows 259 characters: the input path may use them all, one more
// is refused before anything is opened. The exe folder is deep enough that
// every output path is longer than 200 characters.
TEST(WineRun, LongPathsWithinTheWindowsLimit) {
    const std::string deep = std::string(100, 'd') + "/" + std::string(90, 'e') + "/bin";
    WinProgram p(deep);
    const auto entries = two_entries(5);
    const std::string sub = std::string(120, 's');
    ASSERT_TRUE(make_dirs(p.work + "/" + sub));
    const std::string folder = win_path(p.work) + "\\" + sub + "\\";
    for (size_t length : {size_t{259}, size_t{260}, size_t{300}}) {
        const size_t stem = length - folder.size() - 4;
        const std::string name = std::string(stem, 'N') + ".PKG";
        const std::string path = folder + name;
        ASSERT_EQ(path.size(), length);
        put(p.work + "/" + sub + "/" + name, package_of(entries));
        const RunResult r = run_with(p, path);
        if (length < 260) {
            EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_GT(win_path(p.bin).size() + 1 + stem + 6, 200u);
            EXPECT_TRUE(holds(p.bin, expected_files(std::string(stem, 'N'), entries)));
        } else {
            EXPECT_EQ(r.exit_code, 1) << length;
            EXPECT_EQ(r.out, win_message("file open error![", path));
            EXPECT_TRUE(holds(p.bin, {}));
        }
        for (const std::string &n : list_files(p.bin))
            if (n != "paco2bmp.exe") unlink((p.bin + "/" + n).c_str());
        unlink((p.work + "/" + sub + "/" + name).c_str());
    }
}

// The module's path is taken whole or not at all: one longer than 255
// characters would name some other folder, so the run stops at once.
TEST(WineRun, ExePathLongerThan255CharactersStopsTheRun) {
    // Windows starts a module of up to 259 characters; the folder names are
    // padded so that this one has 257.
    const size_t temp_length = win_path(TempDir().path).size();
    const size_t pad = 257 - temp_length - std::string("\\bin\\paco2bmp.exe").size() - 102;
    WinProgram p(std::string(100, 'a') + "/" + std::string(pad, 'b') + "/bin");
    ASSERT_EQ(win_path(p.exe).size(), 257u);
    put(p.work + "/MAP.PKG", package_of(two_entries(6)));
    const RunResult r = run_with(p, "MAP.PKG");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, win_message("file create error![", win_path(p.exe).substr(0, 255)));
    EXPECT_TRUE(holds(p.bin, {}));
}
