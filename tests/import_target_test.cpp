// paco import's target file: what a replaced file keeps, what is checked
// before any work, the temporary file's name, interrupts, and worker
// threads the system will not start. Through the built paco.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "import_support.h"

#ifndef PACO_PROGRAM
#error "PACO_PROGRAM must name the built paco"
#endif

namespace {

struct ImportTarget : ::testing::Test {
    TempDir dir;
    std::string images = dir.path + "/img";
    std::vector<PackageEntry> entries = {image_entry(direct_image(6, 4, 301), 0x02),
                                         image_entry(indexed_image(9, 8, 4, 256, 302), 0x01)};

    void SetUp() override { ASSERT_TRUE(make_dirs(images)); }

    // PACKAGE in the folder, and an edited image of its entry 00 under the
    // name paco2bmp gives it.
    void put_package_and_edit(const std::string &package, const std::string &base) {
        ASSERT_TRUE(write_whole_file(dir.path + "/" + package, package_of(entries)));
        TestImage edited = entries[0].image;
        edited.pixels15[3] ^= 0x0421;
        ASSERT_TRUE(write_whole_file(images + "/" + base + "00.BMP",
                                     editor_bmp(shown_direct(edited, palettes_at(entries)[0]))));
    }
    RunResult paco(const std::vector<std::string> &args) const { return run_program(PACO_PROGRAM, args, dir.path); }
    struct stat stat_of(const std::string &name) const {
        struct stat st {};
        EXPECT_EQ(stat((dir.path + "/" + name).c_str(), &st), 0) << name;
        return st;
    }
    bool temporary_file_left() const {
        for (const std::string &f : list_files(dir.path))
            if (f.find(".paco-") != std::string::npos) return true;
        return false;
    }
};

// The temporary file's name is the target's with a prefix and a suffix,
// which must not take it past the folder's 255-byte limit.
TEST_F(ImportTarget, APackageWithA250CharacterNameImportsInPlace) {
    const std::string base(246, 'N');
    put_package_and_edit(base + ".PKG", base);
    const Bytes before = package_of(entries);
    const RunResult r = paco({"import", base + ".PKG", "img", "--in-place"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("1 entry changed"), std::string::npos) << r.out;
    Bytes after;
    ASSERT_TRUE(read_whole_file(dir.path + "/" + base + ".PKG", after));
    EXPECT_NE(after, before);
    EXPECT_FALSE(temporary_file_left());
}

// --in-place and -o over an existing file keep the file's permission bits,
// and (when the user may set them, as root may) its owner and group.
TEST_F(ImportTarget, AReplacedFileKeepsItsPermissionBitsOwnerAndGroup) {
    put_package_and_edit("P.PKG", "P");
    ASSERT_TRUE(write_whole_file(dir.path + "/OLD.PKG", Bytes{1, 2, 3}));
    const bool root = geteuid() == 0;
    struct Case {
        std::vector<std::string> args;
        std::string target;
        mode_t mode;
    };
    for (const Case &c : {Case{{"import", "P.PKG", "img", "--in-place"}, "P.PKG", 0604},
                          Case{{"import", "P.PKG", "img", "-o", "OLD.PKG"}, "OLD.PKG", 02660}}) {
        SCOPED_TRACE(c.target);
        const std::string path = dir.path + "/" + c.target;
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        if (root) {
            ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
        }
        const RunResult r = paco(c.args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const struct stat st = stat_of(c.target);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_GT(st.st_size, 3);
        if (root) {
            EXPECT_EQ(st.st_uid, 4321u);
            EXPECT_EQ(st.st_gid, 4322u);
        }
    }
    EXPECT_FALSE(temporary_file_left());
}

// -o's folder is made with its parents, as extract -o makes its own; a
// dry run makes nothing and needs no target at all.
TEST_F(ImportTarget, OutputsFolderIsMadeAndADryRunNeedsNoTarget) {
    put_package_and_edit("Q.PKG", "Q");
    const RunResult made = paco({"import", "Q.PKG", "img", "-o", "new/sub/NEW.PKG"});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(list_files(dir.path + "/new/sub"), std::vector<std::string>{"NEW.PKG"});
    const RunResult dry = paco({"import", "Q.PKG", "img", "--dry-run"});
    EXPECT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_EQ(dry.err, "");
    EXPECT_NE(dry.out.find("dry run: 1 entry changed"), std::string::npos) << dry.out;
    EXPECT_EQ(list_files(dir.path), (std::vector<std::string>{"Q.PKG", "img", "new"}));
    Bytes after;
    ASSERT_TRUE(read_whole_file(dir.path + "/Q.PKG", after));
    EXPECT_EQ(after, package_of(entries));
}

// A dry run with -o into a folder not there yet ends as the real run ends,
// which makes the folder, and makes nothing itself; where the folder
// could not be made (a file in its way) both fail.
TEST_F(ImportTarget, ADryRunIntoAFolderNotThereYetEndsAsTheRealRun) {
    put_package_and_edit("Q.PKG", "Q");
    ASSERT_TRUE(write_whole_file(dir.path + "/AFILE", Bytes{1}));
    for (const char *output : {"AFILE/sub/NEW.PKG", "new/sub/NEW.PKG"}) {
        SCOPED_TRACE(output);
        const RunResult dry = paco({"import", "Q.PKG", "img", "-o", output, "--dry-run"});
        EXPECT_EQ(list_files(dir.path), (std::vector<std::string>{"AFILE", "Q.PKG", "img"}));
        const RunResult real = paco({"import", "Q.PKG", "img", "-o", output});
        EXPECT_EQ(dry.exit_code, real.exit_code) << dry.err << real.err;
        EXPECT_EQ(dry.out.rfind("dry run: ", 0) == 0, real.exit_code == 0) << dry.out;
    }
    EXPECT_EQ(list_files(dir.path + "/new/sub"), std::vector<std::string>{"NEW.PKG"});
}

// What paco cannot write is known before any image is read: the image here
// is damaged, and the target's fault is the one reported.
TEST_F(ImportTarget, TheTargetIsCheckedBeforeAnyImageIsRead) {
    ASSERT_TRUE(write_whole_file(dir.path + "/Q.PKG", package_of(entries)));
    ASSERT_TRUE(write_whole_file(images + "/Q00.BMP", Bytes{'B', 'M', 0, 0}));
    ASSERT_TRUE(make_dirs(dir.path + "/AFOLDER"));
    ASSERT_TRUE(write_whole_file(dir.path + "/AFILE", Bytes{1}));
    struct Case {
        std::string output, message;
    };
    for (const Case &c : {Case{"AFOLDER", "paco import: AFOLDER: is a folder, not a file\n"},
                          Case{"AFILE/NEW.PKG", "paco import: AFILE/NEW.PKG: cannot use folder AFILE (not a folder)\n"}}) {
        const RunResult r = paco({"import", "Q.PKG", "img", "-o", c.output});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    }
    if (geteuid() != 0) {  // root writes in any folder and replaces any file
        ASSERT_TRUE(make_dirs(dir.path + "/LOCKED"));
        ASSERT_EQ(chmod((dir.path + "/LOCKED").c_str(), 0555), 0);
        RunResult r = paco({"import", "Q.PKG", "img", "-o", "LOCKED/NEW.PKG"});
        EXPECT_EQ(r.err.rfind("paco import: LOCKED/NEW.PKG: cannot write in folder LOCKED (", 0), 0u) << r.err;
        ASSERT_EQ(chmod((dir.path + "/Q.PKG").c_str(), 0444), 0);
        r = paco({"import", "Q.PKG", "img", "--in-place"});
        EXPECT_EQ(r.err.rfind("paco import: Q.PKG: is read-only", 0), 0u) << r.err;
    }
    std::vector<std::string> expected = {"AFILE", "AFOLDER", "Q.PKG", "img"};
    if (geteuid() != 0) expected.insert(expected.begin() + 2, "LOCKED");
    EXPECT_EQ(list_files(dir.path), expected);
    EXPECT_FALSE(temporary_file_left());
}

// paco started on its own, standard error to a file; the signal is sent
// once the temporary file exists (the package is made long enough for its
// copy to take a while), never after a fixed wait.
TEST_F(ImportTarget, AnInterruptRemovesTheTemporaryFileAndEndsByItsSignal) {
    put_package_and_edit("BIG.PKG", "BIG");
    // Zeros behind the blocks, which every copy keeps: a sparse file here,
    // written out in full by the copy.
    ASSERT_EQ(truncate((dir.path + "/BIG.PKG").c_str(), off_t{384} << 20), 0);
    Bytes package;
    ASSERT_TRUE(read_whole_file(dir.path + "/BIG.PKG", package));
    struct Case {
        int sig;
        std::vector<std::string> args;
        std::string said;
    };
    for (const Case &c : {Case{SIGINT, {"import", "BIG.PKG", "img", "-o", "OUT.PKG"}, "OUT.PKG not written"},
                          Case{SIGTERM, {"import", "BIG.PKG", "img", "--in-place"}, "BIG.PKG left as it was"}}) {
        SCOPED_TRACE(c.said);
        // Outside the package's folder, which must hold nothing new, and in a
        // folder of this test's own, so no other test run can write it.
        const TempDir err_dir;
        const std::string err_path = err_dir.path + "/err.txt";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            if (chdir(dir.path.c_str()) != 0) _exit(127);
            std::vector<char *> argv = {const_cast<char *>(PACO_PROGRAM)};
            for (const std::string &a : c.args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(PACO_PROGRAM, argv.data());
            _exit(127);
        }
        bool seen = false;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!seen && std::chrono::steady_clock::now() < deadline) {
            seen = temporary_file_left();
            if (!seen && waitpid(pid, &status, WNOHANG) == pid) break;
            if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (!seen) kill(pid, SIGKILL);
        if (seen) kill(pid, c.sig);
        if (!seen || waitpid(pid, &status, 0) != pid) status = -1;
        ASSERT_TRUE(seen) << "the import ended before its temporary file was seen";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << "status " << status;
        EXPECT_FALSE(temporary_file_left());
        EXPECT_EQ(list_files(dir.path), (std::vector<std::string>{"BIG.PKG", "img"}));
        Bytes now, err;
        ASSERT_TRUE(read_whole_file(dir.path + "/BIG.PKG", now));
        EXPECT_TRUE(now == package);
        ASSERT_TRUE(read_whole_file(err_path, err));
        EXPECT_EQ(std::string(err.begin(), err.end()), "paco import: interrupted; " + c.said + "\n");
        remove_tree(err_path);
    }
}

// With a huge stack limit every new thread asks for that much memory and
// the system refuses; paco says so instead of aborting.
TEST_F(ImportTarget, AWorkerThreadThatCannotStartEndsTheRunWithAnError) {
    put_package_and_edit("W.PKG", "W");
    const RunResult r = run_program("/bin/sh", {"-c", "ulimit -s 4000000000 && exec \"$0\" import W.PKG img -o O.PKG --threads 4",
                                                PACO_PROGRAM},
                                    dir.path);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err.rfind("paco import: W.PKG: cannot start 4 worker threads (", 0), 0u) << r.err;
    EXPECT_EQ(list_files(dir.path), (std::vector<std::string>{"W.PKG", "img"}));
}

}  // namespace
