// paco extract end to end: the files of paco2bmp for the same inputs, in
// the output folder or the current one; folder arguments mirrored into
// subfolders; two inputs that would write one file; the progress line on a
// terminal and its absence elsewhere; the summary line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "damage_cases.h"
#include "e2e_model.h"
#include "paco_support.h"

namespace {

std::vector<PackageEntry> entries_of(uint32_t seed) {
    Bytes mode3 = image_record(direct_image(2, 2, seed));
    mode3[4] = 3;
    return {image_entry(indexed_image(9, 6, 2, 16, seed), 0x01),  // a 16-word table: clut_buf shows through
            image_entry(direct_image(3, 2, seed + 1), 0x02), skipped_entry(stored_block(mode3)),
            image_entry(indexed_image(8, 8, 3, 16, seed + 2), 0x00)};
}

// An input whose only 8-bit image has a table of 256 colours: run before
// entries_of() in the same process, it fills the palette words that those
// entries leave to whatever clut_buf holds.
Bytes full_palette_package() { return package_of({image_entry(indexed_image(9, 4, 2, 256, 99), 0x00)}); }

struct ExtractTest : ::testing::Test {
    TempDir dir;
    Paco2bmp paco2bmp;
    void put(const std::string &name, const Bytes &bytes) { put_file(dir.path + "/" + name, bytes); }
    RunResult extract(std::vector<std::string> args) {
        args.insert(args.begin(), "extract");
        return run_paco(args, dir.path);
    }
    // What paco2bmp writes for the input at name (relative to dir), placed
    // under `below`.
    void expect_files_of(FileTree &expected, const std::string &name, const std::string &below = "") {
        for (const auto &f : paco2bmp.run_on(dir.path + "/" + name)) expected[below + f.first] = f.second;
    }
    // The same for a file found in a folder: paco2bmp run in that folder on
    // the file's own name.
    void expect_files_of_found(FileTree &expected, const std::string &name, const std::string &below) {
        const size_t slash = name.rfind('/');
        for (const auto &f : paco2bmp.run_on(name.substr(slash + 1), nullptr, dir.path + "/" + name.substr(0, slash)))
            expected[below + f.first] = f.second;
    }
};

// The files paco2bmp writes for each input run on its file's own name: a
// dotted folder on the way (where paco2bmp, given the whole path, would
// name the files "v100.BMP") does not cut the name.
TEST_F(ExtractTest, FilesAreThoseOfPaco2bmpInAFolderMadeWithItsParents) {
    put("FULL.PKG", full_palette_package());
    put("sub/v1.2/X.PKG", package_of(entries_of(10)));
    put("ONE.TMZ", image_block(indexed_image(9, 2, 2, 16, 20), 0x02));
    const RunResult r = extract({"-o", "out/new/deeper", "FULL.PKG", "sub/v1.2/X.PKG", "ONE.TMZ"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "3 inputs read, 5 images written, 1 entry skipped\n");
    EXPECT_EQ(r.err, "");
    FileTree expected;
    for (const char *input : {"FULL.PKG", "ONE.TMZ"}) expect_files_of(expected, input);
    expect_files_of_found(expected, "sub/v1.2/X.PKG", "");
    EXPECT_EQ(expected.count("X00.BMP"), 1u);
    EXPECT_TRUE(files_under(dir.path + "/out/new/deeper") == expected);
}

// Whatever the path, the names are those of the file's own name: "./" and
// "../" in front, dotted folders, a name with more than one full stop, and
// one that begins with a full stop.
TEST_F(ExtractTest, NamesComeFromTheFilesOwnNameWhateverThePath) {
    struct NameCase {
        std::string input;  // as given, from dir/run.d
        std::string file;   // where it lies below dir
        std::string base;   // paco's base name
        std::string plain;  // paco2bmp's for the file's own name
    };
    const std::vector<NameCase> cases = {
        {"./A.PKG", "run.d/A.PKG", "A", "A"},
        {"../B.PKG", "B.PKG", "B", "B"},
        {"../john.doe/C.PKG", "john.doe/C.PKG", "C", "C"},
        {"GAME.V2/D.X.PKG", "run.d/GAME.V2/D.X.PKG", "D", "D"},
        // A leading full stop does not end the name (paco2bmp's is empty).
        {"./.E.PKG", "run.d/.E.PKG", ".E", ""},
    };
    std::vector<std::string> args = {"extract", "-o", "out"};
    FileTree expected;
    uint32_t seed = 100;
    for (const NameCase &c : cases) {
        put(c.file, package_of(entries_of(seed++)));
        args.push_back(c.input);
        const size_t slash = c.file.rfind('/');
        const std::string folder = dir.path + "/" + (slash == std::string::npos ? "" : c.file.substr(0, slash));
        const FileTree files = paco2bmp.run_on(c.file.substr(slash + 1), nullptr, folder);
        EXPECT_EQ(files.size(), 3u) << c.input;
        for (const auto &f : files) expected[c.base + f.first.substr(c.plain.size())] = f.second;
    }
    const RunResult r = run_paco(args, dir.path + "/run.d");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(expected.count("D00.BMP"), 1u);
    EXPECT_TRUE(files_under(dir.path + "/run.d/out") == expected);
}

// A file that cannot be created, or not written to its end, is named with
// the system's reason; the half-written one is removed, the files written
// before it stay, and the run stops there.
TEST_F(ExtractTest, AFileThatCannotBeCreatedOrWrittenSaysWhyAndIsRemoved) {
    put("X.PKG", package_of(entries_of(14)));
    FileTree all;
    expect_files_of(all, "X.PKG");
    ASSERT_EQ(all.size(), 3u);

    ASSERT_TRUE(make_dirs(dir.path + "/dir/X00.BMP"));
    const RunResult not_created = extract({"-o", "dir", "X.PKG"});
    EXPECT_EQ(not_created.exit_code, 1);
    EXPECT_EQ(not_created.err, "paco: cannot create dir/X00.BMP: Is a directory\n"
                               "paco: stopped; the files written before stay\n");
    EXPECT_EQ(not_created.out, "");
    EXPECT_EQ(list_files(dir.path + "/dir"), std::vector<std::string>{"X00.BMP"});
    struct stat st {};
    EXPECT_TRUE(stat((dir.path + "/dir/X00.BMP").c_str(), &st) == 0 && S_ISDIR(st.st_mode));

    // /dev/full takes the file and fails every write with "disk full".
    ASSERT_TRUE(make_dirs(dir.path + "/full"));
    ASSERT_EQ(symlink("/dev/full", (dir.path + "/full/X01.BMP").c_str()), 0);
    const RunResult not_written = extract({"-o", "full", "X.PKG"});
    EXPECT_EQ(not_written.exit_code, 1);
    EXPECT_EQ(not_written.err, "paco: cannot write full/X01.BMP: No space left on device\n"
                               "paco: stopped; the files written before stay\n");
    EXPECT_EQ(not_written.out, "");
    const FileTree left = files_under(dir.path + "/full");
    EXPECT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.count("X00.BMP") == 1 && left.at("X00.BMP") == all.at("X00.BMP"));
}

TEST_F(ExtractTest, WithoutAnOutputFolderTheFilesGoToTheCurrentFolder) {
    put("in/X.PKG", package_of(entries_of(30)));
    const RunResult r = extract({"in/X.PKG"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    FileTree expected;
    expect_files_of(expected, "in/X.PKG");
    FileTree here = files_under(dir.path);
    here.erase("in/X.PKG");
    EXPECT_TRUE(here == expected);
}

// A folder stands for every .PKG and .TMZ file under it, in any letter case;
// each one's files go to its subfolder under the output folder, named as
// paco2bmp names the file given by its own name (a dotted folder on the way
// does not cut the name). Other files are left alone.
TEST_F(ExtractTest, FolderArgumentsAreMirroredIntoSubfolders) {
    put("CD/MAP/A.PKG", package_of(entries_of(40)));
    put("CD/TOWN/A.PKG", package_of(entries_of(50)));
    put("CD/TOWN/deep.er/b.c.tmz", image_block(direct_image(4, 4, 60), 0x01));
    put("CD/x.PkG", full_palette_package());
    put("CD/notes.txt", {1, 2, 3});
    put("CD/PKG", package_of(entries_of(70)));
    put("CD/MAP/A.PKG.bak", package_of(entries_of(80)));
    put("LOOSE.PKG", package_of(entries_of(90)));
    const RunResult r = extract({"-o", "OUT", "CD", "LOOSE.PKG"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "5 inputs read, 11 images written, 3 entries skipped\n");
    FileTree expected;
    expect_files_of_found(expected, "CD/MAP/A.PKG", "MAP/");
    expect_files_of_found(expected, "CD/TOWN/A.PKG", "TOWN/");
    expect_files_of_found(expected, "CD/TOWN/deep.er/b.c.tmz", "TOWN/deep.er/");
    expect_files_of_found(expected, "CD/x.PkG", "");
    expect_files_of(expected, "LOOSE.PKG");
    EXPECT_EQ(expected.count("TOWN/deep.er/b.BMP"), 1u);
    EXPECT_TRUE(files_under(dir.path + "/OUT") == expected);
}

// Nothing is written, not even the output folder, when two inputs would
// write the same file: the same name from two folders, or one folder given
// twice. Inputs of the same base name whose entries go to different files,
// or of which one writes nothing, are no clash.
TEST_F(ExtractTest, TwoInputsThatWouldWriteOneFileAreAnErrorBeforeAnythingIsWritten) {
    put("a/X.PKG", package_of(entries_of(1)));
    put("b/X.PKG", package_of(entries_of(2)));
    put("c/X.TMZ", image_block(direct_image(2, 2, 3), 0x00));  // X.BMP: no clash with X00.BMP
    put("d/X.PKG", package_of({skipped_entry(block_head(0x05, 4))}));
    put("e/CD/MAP/A.PKG", package_of(entries_of(4)));
    put("f/CD/MAP/A.PKG", package_of(entries_of(5)));
    {
        const RunResult r = extract({"-o", "out", "a/X.PKG", "c/X.TMZ", "b/X.PKG"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "paco: a/X.PKG and b/X.PKG would both write out/X00.BMP (and 2 more files)\n"
                         "paco: nothing written\n");
    }
    {
        const RunResult r = extract({"-o", "out", "e", "f"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "paco: e/CD/MAP/A.PKG and f/CD/MAP/A.PKG would both write out/CD/MAP/A00.BMP "
                         "(and 2 more files)\n"
                         "paco: nothing written\n");
    }
    {
        const RunResult r = extract({"-o", "out", "e", "e"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("would both write"), std::string::npos);
    }
    EXPECT_EQ(list_files(dir.path + "/out"), std::vector<std::string>{});
    const RunResult ok = extract({"-o", "out", "a/X.PKG", "c/X.TMZ", "d/X.PKG"});
    EXPECT_EQ(ok.exit_code, 0) << ok.err;
    EXPECT_EQ(ok.out, "3 inputs read, 4 images written, 2 entries skipped\n");
}

TEST_F(ExtractTest, AnInputThatCannotBeOpenedIsReportedAndTheOthersExtracted) {
    put("A.PKG", package_of(entries_of(6)));
    put("CD/B.PKG", package_of(entries_of(7)));
    ASSERT_TRUE(make_dirs(dir.path + "/CD/C.PKG"));  // a folder: walked into, it holds nothing
    ASSERT_TRUE(make_dirs(dir.path + "/EMPTY"));
    const RunResult r = extract({"-o", "out", "MISSING.PKG", "A.PKG", "CD", "EMPTY"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "paco: no .PKG or .TMZ file under EMPTY\n"
                     "paco: cannot open MISSING.PKG: No such file or directory\n");
    EXPECT_EQ(r.out, "2 inputs read, 6 images written, 2 entries skipped\n");
    FileTree expected;
    expect_files_of(expected, "A.PKG");
    expect_files_of(expected, "CD/B.PKG");
    EXPECT_TRUE(files_under(dir.path + "/out") == expected);
}

TEST_F(ExtractTest, OutputFolderThatCannotBeMadeWritesNothing) {
    put("A.PKG", package_of(entries_of(8)));
    put("file", {1});
    const RunResult r = extract({"-o", "file/out", "A.PKG"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "paco: cannot make folder file/out: Not a directory\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(ExtractTest, UsageErrorsEndWithExitCode2) {
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{}, {"-o"}, {"-o", "out"}, {"--page"}, {"--bogus", "A.PKG"}}) {
        const RunResult r = extract(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Usage: paco extract"), std::string::npos) << r.err;
    }
}

// --- the progress line ----------------------------------------------------------

// What a terminal shows on its last line after the text: carriage returns
// go back to the start, characters overwrite.
std::string last_line_shown(const std::string &terminal) {
    std::string line;
    size_t column = 0;
    for (const char c : terminal) {
        if (c == '\n') {
            line.clear();
            column = 0;
        } else if (c == '\r') {
            column = 0;
        } else {
            if (column < line.size()) line[column] = c;
            else line += c;
            column++;
        }
    }
    return line;
}

TEST_F(ExtractTest, ProgressLineOnATerminalOnlyWithSeveralInputsAndClearedAtTheEnd) {
    put("CD/MAP/A.PKG", package_of(entries_of(11)));
    put("CD/TOWN/LONGER_NAME.PKG", package_of(entries_of(12)));
    put("CD/Z.PKG", package_of(entries_of(13)));
    {
        PtySession s(PACO_PROGRAM, {"extract", "-o", "out", "CD"}, dir.path, 30, true);
        EXPECT_TRUE(s.expect("[1/3] MAP/A.PKG"));
        EXPECT_TRUE(s.expect("[2/3] TOWN/LONGER_NAME.PKG"));
        EXPECT_TRUE(s.expect("[3/3] Z.PKG"));
        const RunResult r = s.finish();
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "3 inputs read, 9 images written, 3 entries skipped\n");
        EXPECT_EQ(last_line_shown(r.terminal).find_first_not_of(' '), std::string::npos)
            << "left on the terminal: " << last_line_shown(r.terminal);
        EXPECT_EQ(r.terminal.find('\n'), std::string::npos) << "the progress line never ends a line";
    }
    {
        PtySession s(PACO_PROGRAM, {"extract", "-o", "out", "CD/Z.PKG"}, dir.path, 30, true);
        const RunResult r = s.finish();
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.terminal, "") << "one input: no progress line";
    }
    const RunResult piped = extract({"-o", "out", "CD"});
    EXPECT_EQ(piped.exit_code, 0);
    EXPECT_EQ(piped.err, "") << "standard error is no terminal: no progress line";
}

}  // namespace
