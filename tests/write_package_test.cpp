// The package writer on real files: the overlaid copy, and the temporary
// file that becomes the target only after its check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <dirent.h>
#include <string>

#include "fixture.h"
#include "write_package.h"

namespace {

// A scratch directory that lives as long as the object. Copying is disabled because each copy's
// destructor would remove the same directory. Clean-up goes one level deep, so a test that makes a
// subfolder has to remove it itself.
struct Folder {
    std::string path;
    Folder() {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/paco-writer-XXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
        // real path is known only after the call.
        if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp");
        path = pattern;
    }
    ~Folder() {
        for (const std::string &n : names()) unlink((path + "/" + n).c_str());
        rmdir(path.c_str());
    }
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    // The names are sorted because readdir promises no order and the tests compare whole lists. A
    // hidden name such as .x is kept while . and .. are dropped, so a hidden temporary file would
    // be noticed too. If the directory cannot be opened, the list is empty.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        DIR *d = opendir(path.c_str());
        while (const dirent *e = d != nullptr ? readdir(d) : nullptr)
            if (e->d_name[0] != '.' || (e->d_name[1] != '\0' && e->d_name[1] != '.')) found.emplace_back(e->d_name);
        if (d != nullptr) closedir(d);
        std::sort(found.begin(), found.end());
        return found;
    }
};

// Byte i holds i modulo 256, so a misplaced byte shows up. With n = 300 the values wrap at 256 and
// the last byte, at index 299, is 43.
Bytes counting(size_t n) {
    Bytes b;
    for (size_t i = 0; i < n; i++) b.push_back(static_cast<uint8_t>(i));
    return b;
}

PackagePlan plan_of(std::vector<Piece> pieces, uint64_t length) {
    PackagePlan plan;
    plan.pieces = std::move(pieces);
    plan.length = length;
    return plan;
}

// The input stream is handed over without a rewind, its position still at the end of the bytes
// just written, so write_overlaid cannot rely on being given a stream at offset 0.
Bytes overlaid(const Bytes &input, const PackagePlan &plan) {
    FILE *in = tmpfile();
    FILE *out = tmpfile();
    fwrite(input.data(), 1, input.size(), in);
    std::string error;
    EXPECT_TRUE(write_overlaid(in, input.size(), plan, out, error)) << error;
    fflush(out);
    rewind(out);
    Bytes result;
    // c is an int so that a 0xFF byte stays distinct from EOF and does not end the loop early.
    for (int c; (c = fgetc(out)) != EOF;) result.push_back(static_cast<uint8_t>(c));
    fclose(in);
    fclose(out);
    return result;
}

TEST(WriteOverlaid, PiecesLieOverTheInputAndZerosFillBehindItsEnd) {
    const Bytes input = counting(100);
    Bytes want = input;
    std::fill(want.begin() + 10, want.begin() + 15, 0xAA);
    std::fill(want.begin() + 50, want.begin() + 53, 0xBB);
    // The input ends at 100 and the last piece starts at 120, so offsets 100 to 119 must be zeros;
    // the two 0xCC bytes then bring the length to 122.
    want.resize(120, 0);
    want.insert(want.end(), {0xCC, 0xCC});
    EXPECT_EQ(overlaid(input, plan_of({{10, Bytes(5, 0xAA)}, {50, Bytes(3, 0xBB)}, {120, Bytes(2, 0xCC)}}, 122)),
              want);

    // A piece across the end, one at the very start, pieces side by side.
    want = input;
    std::fill(want.begin(), want.begin() + 2, 0x11);
    std::fill(want.begin() + 2, want.begin() + 4, 0x22);
    // The piece at 98 is four bytes long: it replaces the last two input bytes and adds two more,
    // giving 102.
    want.resize(98);
    want.insert(want.end(), 4, 0xDD);
    EXPECT_EQ(overlaid(input, plan_of({{0, Bytes(2, 0x11)}, {2, Bytes(2, 0x22)}, {98, Bytes(4, 0xDD)}}, 102)), want);

    // No pieces: a copy, longer when the plan says so.
    EXPECT_EQ(overlaid(input, plan_of({}, 100)), input);
    want = input;
    want.resize(4000000, 0);
    EXPECT_EQ(overlaid(input, plan_of({}, 4000000)), want);
}

TEST(WritePackage, TheTargetChangesOnlyAfterTheCheckAndOnlyAsAWhole) {
    Folder folder;
    const std::string input_path = folder.path + "/IN.PKG", target = folder.path + "/OUT.PKG";
    const Bytes input = counting(300);
    write_file(input_path, input);
    write_file(target, {1, 2, 3});
    // 0640 differs from the 0644 a new file gets under a common umask, so the final mode check can
    // tell an inherited mode from a default one.
    chmod(target.c_str(), 0640);
    const PackagePlan plan = plan_of({{5, Bytes(3, 0xEE)}}, 300);
    Bytes want = input;
    std::fill(want.begin() + 5, want.begin() + 8, 0xEE);

    FILE *in = fopen(input_path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::string seen_temp;
    bool target_changed_before_rename = false;
    // A failed check: the temporary file was beside the target, held the
    // new bytes, and is gone; the target is as it was.
    const auto refuse = [&](const std::string &temp, std::string &error) {
        seen_temp = temp;
        EXPECT_EQ(read_file(temp), want);
        // Three names: the input, the old target and the temporary file.
        EXPECT_EQ(folder.names().size(), 3u);
        error = "refused";
        return false;
    };
    std::string error;
    // The last callback must not run once the check has refused; FAIL reports it if it does.
    EXPECT_FALSE(write_package_atomically(in, input.size(), plan, target, refuse, [] { FAIL(); }, error));
    EXPECT_EQ(error, "refused");
    // rfind with position 0 can match only at the start, which makes this a prefix test. Being in
    // the target's folder keeps both names on one file system, as rename requires.
    EXPECT_EQ(seen_temp.rfind(folder.path + "/", 0), 0u) << seen_temp;
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"IN.PKG", "OUT.PKG"}));
    EXPECT_EQ(read_file(target), Bytes({1, 2, 3}));

    const auto accept = [&](const std::string &, std::string &) { return true; };
    // The same input stream serves a second time, so the writer must not depend on where the
    // refused run left it. The second callback reads the target after the check, when it must
    // still hold the old bytes.
    ASSERT_TRUE(write_package_atomically(in, input.size(), plan, target, accept,
                                         [&] { target_changed_before_rename = read_file(target) != Bytes({1, 2, 3}); }, error))
        << error;
    fclose(in);
    EXPECT_FALSE(target_changed_before_rename);
    EXPECT_EQ(read_file(target), want);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"IN.PKG", "OUT.PKG"}));
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // the replaced file's permissions
}

TEST(WritePackage, ANewTargetGetsTheUsualPermissions) {
    Folder folder;
    const std::string input_path = folder.path + "/IN.PKG", target = folder.path + "/NEW.PKG";
    write_file(input_path, counting(10));
    FILE *in = fopen(input_path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    // The umask belongs to the whole process, so it is fixed at 022 for a predictable 0644 (0666
    // without the 022 bits) and restored before any ASSERT can leave the test.
    const mode_t mask = umask(022);
    std::string error;
    const bool ok = write_package_atomically(
        in, 10, plan_of({}, 10), target, [](const std::string &, std::string &) { return true; }, [] {}, error);
    umask(mask);
    fclose(in);
    ASSERT_TRUE(ok) << error;
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(read_file(target), counting(10));
}

// A rename that fails (here over a folder, which paco import turns down
// before it gets this far) leaves no temporary file behind.
TEST(WritePackage, AFailedRenameLeavesNoTemporaryFile) {
    Folder folder;
    const std::string input_path = folder.path + "/IN.PKG", target = folder.path + "/DIR";
    write_file(input_path, counting(10));
    // A regular file cannot be renamed over a directory, so with a check that accepts, the failure
    // comes at the last step.
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    FILE *in = fopen(input_path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::string error;
    const bool ok = write_package_atomically(
        in, 10, plan_of({}, 10), target, [](const std::string &, std::string &) { return true; }, [] {}, error);
    fclose(in);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("cannot rename "), std::string::npos) << error;
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"DIR", "IN.PKG"}));
    // Folder's destructor only unlinks files, so the directory has to go here or the scratch
    // folder would stay behind.
    rmdir(target.c_str());
}

}  // namespace
