// End-to-end runs of the built program: a copy of it in a fresh folder, fed
// fixture files; exit code, standard output and every file written checked
// byte for byte against BMP files built from the records' own pixels.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>

#include "e2e_model.h"

#ifndef PACO2BMP_SOURCE_DIR
#error "PACO2BMP_SOURCE_DIR must name the source tree"
#endif
#ifndef PACO2BMP_MAKE_SAMPLE
#error "PACO2BMP_MAKE_SAMPLE must name the sample generator"
#endif

namespace {

struct E2E : ::testing::Test {
    ProgramFolder dir;

    void put(const std::string &name, const Bytes &bytes) {
        ASSERT_TRUE(make_dirs(dir.work + "/" + name.substr(0, name.find_last_of('/') + 1)));
        ASSERT_TRUE(write_whole_file(dir.work + "/" + name, bytes));
    }
    // Runs the installed program from the working folder.
    RunResult run(const std::vector<std::string> &args) { return run_program(dir.exe, args, dir.work); }
};

Bytes with_byte(Bytes b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
}

// Twenty entries: all three pixel modes over all three methods (with and
// without the method byte's top bit), odd row lengths that need padding, a
// colour table of only 16 words that leaves older palette entries in place,
// sixteen tables of which only the first shows, and entries that give
// nothing: an unknown method, an unknown pixel mode, a stream that ends at
// once, a stored block of length 0.
std::vector<PackageEntry> mixed_entries() {
    TestImage stale_mode = indexed_image(9, 6, 2, 256, 55);
    Bytes unknown_mode = image_record(stale_mode);
    unknown_mode[4] = 3;
    Bytes empty_stream = block_head(0x02);
    op_end(empty_stream);
    Bytes empty_stored = block_head(0x00, 0);
    empty_stored.insert(empty_stored.end(), {1, 2, 3, 4});
    return {
        image_entry(direct_image(3, 2, 1), 0x00),
        image_entry(indexed_image(9, 6, 2, 256, 2), 0x01),
        image_entry(indexed_image(8, 4, 3, 16, 3), 0x02),
        skipped_entry(with_byte(image_block(direct_image(4, 4, 4), 0x00), 0, 0x03)),
        image_entry(direct_image(8, 5, 5), 0x81),
        skipped_entry(stored_block(unknown_mode)),
        skipped_entry(empty_stream),
        image_entry(indexed_image(9, 10, 4, 16, 7), 0x02),
        image_entry(indexed_image(8, 8, 2, 16, 8, 16), 0x01),
        image_entry(direct_image(1, 1, 9), 0x02),
        image_entry(indexed_image(9, 4, 4, 256, 10), 0x80),
        image_entry(indexed_image(8, 12, 2, 16, 11), 0x82),
        skipped_entry(empty_stored),
        image_entry(direct_image(2, 7, 13), 0x01),
        image_entry(indexed_image(9, 2, 3, 256, 14), 0x00),
        image_entry(indexed_image(8, 4, 1, 16, 15), 0x00),
        image_entry(direct_image(5, 3, 16), 0x01),
        image_entry(indexed_image(9, 8, 8, 256, 17), 0x02),
        skipped_entry(with_byte(image_block(direct_image(2, 2, 18), 0x01), 0, 0x7F)),
        image_entry(indexed_image(8, 16, 4, 16, 19), 0x82),
    };
}

TEST_F(E2E, MixedPackageWritesEveryImageBesideTheExecutable) {
    const std::vector<PackageEntry> entries = mixed_entries();
    const Bytes package = package_of(entries);
    put("X.PKG", package);
    expect_success(run({"X.PKG"}));
    const FileMap files = expected_files("X", entries);
    ASSERT_EQ(files.size(), 15u);
    ASSERT_TRUE(files.count("X0A.BMP") && files.count("X10.BMP") && files.count("X13.BMP"));
    EXPECT_TRUE(folder_holds(dir.bin, files));
    EXPECT_TRUE(folder_holds(dir.work, {{"X.PKG", package}}, {}));
}

// Rows that repeat each other, so that even a full-size image packs into one block.
TestImage striped(int mode, int width, int height) {
    TestImage im = mode == 2 ? direct_image(width, 1, 5) : indexed_image(mode, width, 1, 256, 6);
    im.height = height;
    for (int y = 1; y < height; y++) {
        const int shift = y % 7;
        for (int x = 0; x < width; x++) {
            const int from = (x + shift) % width;
            if (mode == 2) im.pixels15.push_back(im.pixels15[static_cast<size_t>(from)]);
            else im.indices.push_back(im.indices[static_cast<size_t>(from)]);
        }
    }
    return im;
}

// 640 x 480 would fill pixel_buf exactly once widened to 24 bits; one pixel
// row more than that is over the limit and passed over.
TEST_F(E2E, ImagesAsLargeAsTheBuffersAllowAreWrittenAndLargerOnesSkipped) {
    const std::vector<PackageEntry> entries = {
        image_entry(striped(2, 640, 480), 0x01),
        image_entry(striped(9, 640, 480), 0x02),
        skipped_entry(image_block(striped(2, 641, 480), 0x01)),
        image_entry(striped(8, 640, 480), 0x01),
    };
    for (const PackageEntry &e : entries) ASSERT_LE(e.block.size(), 307200u);
    put("BIG.PKG", package_of(entries));
    expect_success(run({"BIG.PKG"}));
    EXPECT_TRUE(folder_holds(dir.bin, expected_files("BIG", entries)));
}

TEST_F(E2E, SingleBlockFileWritesOneFileWithoutSuffix) {
    struct Case {
        const char *name, *base;
        TestImage image;
        uint8_t method;
    };
    const Case cases[] = {
        {"ONE.TMZ", "ONE", direct_image(3, 3, 21), 0x02},
        {"TWO.PKG", "TWO", indexed_image(9, 6, 3, 256, 22), 0x00},
        {"THREE", "THREE", indexed_image(8, 4, 5, 16, 23), 0x01},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder fresh;
        ASSERT_TRUE(write_whole_file(fresh.work + "/" + c.name, image_block(c.image, c.method)));
        expect_success(run_program(fresh.exe, {c.name}, fresh.work));
        EXPECT_TRUE(folder_holds(fresh.bin, expected_single(c.base, c.image)));
    }
}

TEST_F(E2E, OnlyTheFirstArgumentIsRead) {
    const std::vector<PackageEntry> a = {image_entry(direct_image(2, 2, 31), 0x01),
                                         image_entry(indexed_image(9, 2, 2, 256, 32), 0x02)};
    put("A.PKG", package_of(a));
    put("B.PKG", package_of({image_entry(direct_image(3, 1, 33), 0x00)}));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"A.PKG", "B.PKG"}, {"A.PKG", "missing.PKG", "B.PKG"}}) {
        expect_success(run(args));
        EXPECT_TRUE(folder_holds(dir.bin, expected_files("A", a)));
    }
}

TEST_F(E2E, MissingInputReportsThePathAsGiven) {
    for (const char *arg : {"nothere.PKG", "no/such/folder/X.PKG", "./gone", ""}) {
        SCOPED_TRACE(arg);
        expect_failure(run({arg}), message(open_error, arg));
        EXPECT_TRUE(folder_holds(dir.bin, {}));
    }
}

// The address space the program takes while it waits in the dialog, in bytes.
size_t address_space_of(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
    return 0;
}

// Sets an environment variable for the programs started while it lives.
struct ScopedEnv {
    ScopedEnv(const char *name, const std::string &value) : name_(name) {
        const char *old = getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *name_;
    bool had_ = false;
    std::string old_;
};

// The buffers are obtained after the input is chosen and before it is opened.
// The run waits in the dialog while its address space is limited to what it
// holds there plus 512 KiB, too little for the 900 KiB pixel buffer. Then the
// answer, a file that exists or one that does not: either way the message is
// the one of the buffers, and nothing is written. A sanitizer build of the
// program would end the run itself when memory runs out, and its leak check
// at exit needs more: there it is told to return no memory, as malloc does,
// and to skip the check; other builds ignore the setting.
TEST_F(E2E, MissingBufferIsInsufficientMemoryBeforeTheInputIsOpened) {
    put("X.PKG", package_of({image_entry(direct_image(2, 2, 97), 0x00)}));
    const char *asan = getenv("ASAN_OPTIONS");
    const ScopedEnv allocator("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") +
                                                  ":allocator_may_return_null=1:detect_leaks=0");
    for (const char *answer : {"X.PKG", "NONE.PKG"}) {
        SCOPED_TRACE(answer);
        PtySession s(dir.exe, {}, dir.work);
        ASSERT_TRUE(s.expect("(empty to cancel): ")) << s.terminal();
        const size_t held = address_space_of(s.pid());
        ASSERT_GT(held, 0u);
        const struct rlimit limit = {held + 512 * 1024, held + 512 * 1024};
        ASSERT_EQ(prlimit(s.pid(), RLIMIT_AS, &limit, nullptr), 0) << strerror(errno);
        s.type_line(answer);
        expect_failure(s.finish(), "insufficient memory!\n");
        EXPECT_TRUE(folder_holds(dir.bin, {}));
    }
}

// A folder opens as a stream on this host; it used to be walked as an empty
// single block and the run ended with exit code 0 and no word.
TEST_F(E2E, FolderGivenAsInputIsAnOpenErrorNotAnEmptyRun) {
    ASSERT_TRUE(make_dirs(dir.work + "/DATA.PKG"));
    for (const char *arg : {"DATA.PKG", "DATA.PKG/", ".", "/"}) {
        SCOPED_TRACE(arg);
        expect_failure(run({arg}), message(open_error, arg));
        EXPECT_TRUE(folder_holds(dir.bin, {}));
    }
}

// A pipe is told from a folder without reading it, so no byte is taken from
// it and lost. The pipe holds the 28-byte header of a package without
// entries, and its writer stays: the run reads the header and ends by
// itself. A run that had lost the first byte would wait for a 28th.
TEST_F(E2E, PipeAsInputIsReadFromItsFirstByte) {
    const std::string fifo = dir.work + "/PIPE.PKG";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0) << strerror(errno);
    const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // no wait for a reader
    ASSERT_GE(writer, 0) << strerror(errno);
    const Bytes header = package_header(0, 0, 28);
    ASSERT_EQ(write(writer, header.data(), header.size()), 28);
    const RunResult r = run_program(dir.exe, {"PIPE.PKG"}, dir.work, 10);
    close(writer);
    expect_success(r);
    EXPECT_TRUE(folder_holds(dir.bin, {}));
}

TEST_F(E2E, WildcardsInTheArgumentAreTakenLiterally) {
    put("A.PKG", package_of({image_entry(direct_image(2, 2, 41), 0x00)}));
    put("B.TMZ", package_of({image_entry(direct_image(2, 2, 42), 0x00)}));
    for (const char *arg : {"*.PKG", "?.PKG", "[AB].*"}) {
        SCOPED_TRACE(arg);
        expect_failure(run({arg}), message(open_error, arg));
        EXPECT_TRUE(folder_holds(dir.bin, {}));
    }
    // A file really named that way is the one read.
    const std::vector<PackageEntry> star = {image_entry(indexed_image(8, 4, 2, 16, 43), 0x02)};
    put("*.PKG", package_of(star));
    expect_success(run({"*.PKG"}));
    EXPECT_TRUE(folder_holds(dir.bin, expected_files("*", star)));
}

TEST_F(E2E, SameBaseNameFromTwoFoldersLeavesTheSecondRunsFiles) {
    const std::vector<PackageEntry> first = {image_entry(direct_image(2, 2, 51), 0x00),
                                             image_entry(indexed_image(9, 2, 2, 256, 52), 0x01),
                                             image_entry(indexed_image(8, 4, 2, 16, 53), 0x02)};
    const std::vector<PackageEntry> second = {image_entry(indexed_image(9, 4, 2, 256, 54), 0x02),
                                              image_entry(direct_image(3, 3, 55), 0x01)};
    put("one/DATA.PKG", package_of(first));
    put("two/DATA.PKG", package_of(second));
    expect_success(run({"one/DATA.PKG"}));
    expect_success(run({"two/DATA.PKG"}));
    FileMap files = expected_files("DATA", first);
    for (const auto &f : expected_files("DATA", second)) files[f.first] = f.second;
    EXPECT_TRUE(folder_holds(dir.bin, files));
}

TEST_F(E2E, EmptyPackageEndsNormallyWithoutFiles) {
    put("EMPTY.PKG", package_header(0, 0, 28));
    expect_success(run({"EMPTY.PKG"}));
    EXPECT_TRUE(folder_holds(dir.bin, {}));
}

// Three images, one per writer, for the runs below that only move paths around.
std::vector<PackageEntry> one_of_each() {
    return {image_entry(direct_image(3, 2, 61), 0x01), image_entry(indexed_image(9, 6, 2, 256, 62), 0x02),
            image_entry(indexed_image(8, 4, 3, 16, 63), 0x00)};
}

TEST_F(E2E, InputPathsLongerThanTheFixedArraysWork) {
    const std::vector<PackageEntry> entries = one_of_each();
    for (size_t length : {64u, 300u, 3000u}) {
        SCOPED_TRACE(length);
        ProgramFolder fresh;
        const std::string relative = deep_path(length, 60) + "/LONG.PKG";
        ASSERT_GT(relative.size(), length);
        ASSERT_TRUE(make_dirs(fresh.work + "/" + deep_path(length, 60)));
        ASSERT_TRUE(write_whole_file(fresh.work + "/" + relative, package_of(entries)));
        expect_success(run_program(fresh.exe, {relative}, fresh.work));
        EXPECT_TRUE(folder_holds(fresh.bin, expected_files("LONG", entries)));
        // The same file by its absolute path, from another working folder.
        const std::string absolute = fresh.work + "/" + relative;
        remove_outputs(fresh.bin);
        expect_success(run_program(fresh.exe, {absolute}, fresh.root.path));
        EXPECT_TRUE(folder_holds(fresh.bin, expected_files(base_of(absolute), entries)));
    }
}

TEST_F(E2E, ExecutableFolderAndOutputPathsLongerThanTheFixedArraysWork) {
    ProgramFolder deep(deep_path(300, 100));
    ASSERT_GT(deep.bin.size(), 127u);
    const std::vector<PackageEntry> entries = one_of_each();
    const std::string base = "A_RATHER_LONG_BASE_NAME_FOR_AN_OUTPUT_FILE_0123456789";
    ASSERT_TRUE(write_whole_file(deep.work + "/" + base + ".PKG", package_of(entries)));
    expect_success(run_program(deep.exe, {base + ".PKG"}, deep.work));
    EXPECT_TRUE(folder_holds(deep.bin, expected_files(base, entries)));
}

TEST_F(E2E, InputPathBeyondThePathMaximumIsAnOpenError) {
    const std::string folder = deep_path(PATH_MAX + 100);
    const std::string relative = folder + "/X.PKG";
    ASSERT_TRUE(make_dirs(dir.work + "/" + folder));
    ASSERT_TRUE(write_whole_file(dir.work + "/" + relative, package_of(one_of_each())));
    expect_failure(run({relative}), message(open_error, relative));
    EXPECT_TRUE(folder_holds(dir.bin, {}));
}

// The executable's own path fits the path maximum, the paths of its output
// files do not: the writer cannot create the file. The input lies beside the
// program and is named relative to it, so the base name is known.
TEST_F(E2E, OutputPathBeyondThePathMaximumIsACreateError) {
    const std::string base = "OVERLONGNAME";
    struct Case {
        std::string input;
        Bytes content;
        const char *message_head;
        std::string output;
    };
    const Case cases[] = {
        {base + ".PKG", package_of(one_of_each()), create_error_rgb, base + "00.BMP"},
        {base + ".PKG", package_of({image_entry(indexed_image(9, 2, 2, 256, 72), 0x01)}), create_error_indexed,
         base + "00.BMP"},
        {base + ".TMZ", image_block(direct_image(2, 2, 71), 0x02), create_error_rgb, base + ".BMP"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input + " " + c.message_head);
        TempDir root;
        const std::string bin = root.path + "/" + deep_path(PATH_MAX - 16 - root.path.size() - 1);
        ASSERT_EQ(bin.size() + 1 + std::string("paco2bmp").size(), size_t{PATH_MAX - 7});
        ASSERT_TRUE(make_dirs(bin));
        ASSERT_TRUE(copy_executable(PACO2BMP_PROGRAM, bin + "/paco2bmp"));
        ASSERT_TRUE(write_whole_file(bin + "/" + c.input, c.content));
        const std::string output = bin + "/" + c.output;
        ASSERT_GE(output.size(), size_t{PATH_MAX});
        expect_failure(run_program("./paco2bmp", {c.input}, bin), message(c.message_head, output));
        EXPECT_TRUE(folder_holds(bin, {}, {"paco2bmp", c.input}));
    }
}

// Entry 1's output name is taken: a link to a device that refuses every
// write, or a folder that cannot be opened as a file. Entry 0's file stays
// whole, entry 2 is never reached. Every image is far smaller than the
// writers' 64 KiB stream buffer, so no byte meets the device before the
// file is closed: the 16 x 16 rows show that the last flush is checked.
TEST_F(E2E, FailedOutputEndsTheRunAndKeepsEarlierFiles) {
    struct Case {
        TestImage image;
        bool as_folder;
        const char *message_head;
    };
    const Case cases[] = {
        {direct_image(3, 2, 81), false, write_error},
        {indexed_image(9, 6, 2, 256, 82), false, write_error},
        {indexed_image(8, 4, 2, 16, 83), false, write_error},
        {direct_image(16, 16, 88), false, write_error},
        {indexed_image(9, 16, 16, 256, 89), false, write_error},
        {indexed_image(8, 16, 16, 16, 90), false, write_error},
        {direct_image(3, 2, 84), true, create_error_rgb},
        {indexed_image(9, 6, 2, 256, 85), true, create_error_indexed},
        {indexed_image(8, 4, 2, 16, 86), true, create_error_indexed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.image.mode) + (c.as_folder ? " folder" : " /dev/full"));
        ProgramFolder fresh;
        const std::vector<PackageEntry> entries = {image_entry(indexed_image(9, 2, 2, 256, 80), 0x01),
                                                   image_entry(c.image, 0x02),
                                                   image_entry(direct_image(2, 2, 87), 0x00)};
        ASSERT_TRUE(write_whole_file(fresh.work + "/X.PKG", package_of(entries)));
        const std::string taken = fresh.bin + "/X01.BMP";
        ASSERT_TRUE(c.as_folder ? make_dirs(taken) : symlink("/dev/full", taken.c_str()) == 0);
        expect_failure(run_program(fresh.exe, {"X.PKG"}, fresh.work), message(c.message_head, taken));
        const FileMap all = expected_files("X", {entries[0]});
        EXPECT_TRUE(folder_holds(fresh.bin, all, {"paco2bmp", "X01.BMP"}));
    }
}

// The last block begins at byte 2^31, one past the largest position a
// 32-bit long can name: the reader positions with 64 bits. The hole in
// front of it takes no room, where the file system can keep one.
TEST_F(E2E, BlockBehindTheTwoGibMarkIsRead) {
    const std::vector<PackageEntry> entries = {image_entry(indexed_image(9, 6, 2, 256, 95), 0x01),
                                               image_entry(direct_image(3, 2, 96), 0x02)};
    const FarPackage far = package_with_last_block_at(entries, 0x80000000u);
    const std::string why = write_sparse_file(dir.work + "/BIG.PKG", far.head, 0x80000000u, far.tail);
    if (why.rfind("cannot hold", 0) == 0) GTEST_SKIP() << "the temporary folder " << why;
    ASSERT_EQ(why, "");
    expect_success(run({"BIG.PKG"}));
    EXPECT_TRUE(folder_holds(dir.bin, expected_files("BIG", entries)));
}

TEST(Sample, CommittedPackageIsWhatTheGeneratorWrites) {
    TempDir tmp;
    const std::string made = tmp.path + "/SAMPLE.PKG";
    const RunResult r = run_program(PACO2BMP_MAKE_SAMPLE, {made});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Bytes fresh, committed;
    ASSERT_TRUE(read_whole_file(made, fresh));
    ASSERT_TRUE(read_whole_file(PACO2BMP_SOURCE_DIR "/samples/SAMPLE.PKG", committed));
    EXPECT_TRUE(fresh == committed) << "samples/SAMPLE.PKG is out of date: rebuild it with make_sample";
}

// Entries 04 and 0D hold a record of an unknown pixel mode, 07 a block of an
// unknown method; every other entry of the 18 gives a well-formed BMP file.
TEST(Sample, RunWritesOneBitmapForEveryImageEntry) {
    ProgramFolder dir;
    Bytes sample;
    ASSERT_TRUE(read_whole_file(PACO2BMP_SOURCE_DIR "/samples/SAMPLE.PKG", sample));
    ASSERT_TRUE(write_whole_file(dir.work + "/SAMPLE.PKG", sample));
    expect_success(run_program(dir.exe, {"SAMPLE.PKG"}, dir.work));
    std::vector<std::string> expected = {"paco2bmp"};
    for (int k = 0; k < 18; k++)
        if (k != 4 && k != 7 && k != 13) expected.push_back("SAMPLE" + entry_suffix(k) + ".BMP");
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(list_files(dir.bin), expected);
    for (const std::string &name : expected) {
        if (name == "paco2bmp") continue;
        Bytes b;
        ASSERT_TRUE(read_whole_file(dir.bin + "/" + name, b));
        ASSERT_GE(b.size(), 54u) << name;
        EXPECT_TRUE(b[0] == 'B' && b[1] == 'M') << name;
        EXPECT_EQ(b[2] | b[3] << 8 | b[4] << 16 | uint32_t{b[5]} << 24, b.size()) << name;
    }
}

}  // namespace
