// paco import of a folder of packages from the folder paco extract wrote:
// each package with images imported as it is alone, the others untouched;
// -o builds the whole tree anew and leaves nothing behind on an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "disc_support.h"
#include "harness.h"

namespace {

namespace fs = std::filesystem;

RunResult paco(const std::vector<std::string> &args) { return run_program(PACO_PROGRAM, args); }

// Every file under the folder by its path below it, with its bytes.
std::map<std::string, Bytes> tree_of(const std::string &folder) {
    std::map<std::string, Bytes> tree;
    for (const auto &e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) tree[fs::relative(e.path(), folder).string()] = read_file(e.path().string());
    return tree;
}

// Whether anything in the folder (not below) is named like a folder paco
// builds beside its output.
bool has_build_folder(const std::string &folder) {
    for (const auto &e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(".paco-") != std::string::npos) return true;
    return false;
}

// cd/DATA/MAP.PKG (the sample package), cd/MORE/other.pkg (a small one) and
// cd/README.TXT, extracted to edit/ with one pixel of MAP00.BMP changed.
struct Tree {
    TempFolder dir;
    std::string cd = dir.file("cd"), edit = dir.file("edit"), out = dir.file("out");
    Tree() {
        fs::create_directories(cd + "/DATA");
        fs::create_directories(cd + "/MORE");
        write_file(cd + "/DATA/MAP.PKG", read_file(std::string(PACO2BMP_SOURCE_DIR) + "/samples/SAMPLE.PKG"));
        write_file(cd + "/MORE/other.pkg", build_package({stored_block(tim_direct15(2, 2, {1, 2, 3, 4}))}));
        write_file(cd + "/README.TXT", varied_bytes(100, 1));
        const RunResult r = paco({"extract", cd, "-o", edit});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        Bytes b = read_file(edit + "/DATA/MAP00.BMP");
        EXPECT_GT(b.size(), 60u);
        b[b.size() - 1] ^= 0xF8;
        b[b.size() - 2] ^= 0xF8;
        write_file(edit + "/DATA/MAP00.BMP", b);
    }
    // MAP.PKG imported alone from its images, as the folder import must
    // write it.
    Bytes map_imported_alone() const {
        const std::string alone = dir.file("alone.PKG");
        const RunResult r = paco({"import", cd + "/DATA/MAP.PKG", edit + "/DATA", "-o", alone});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return read_file(alone);
    }
};

TEST(FolderImport, InPlaceChangesOnlyTheEditedPackage) {
    const Tree t;
    const Bytes expected = t.map_imported_alone();
    auto before = tree_of(t.cd);
    const RunResult r = paco({"import", t.cd, t.edit, "--in-place"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(t.cd + "/DATA/MAP.PKG written"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(t.cd + "/MORE/other.pkg left as it was"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 packages with images imported in place"), std::string::npos) << r.out;
    auto after = tree_of(t.cd);
    EXPECT_NE(after["DATA/MAP.PKG"], before["DATA/MAP.PKG"]);
    EXPECT_EQ(after["DATA/MAP.PKG"], expected);
    before.erase("DATA/MAP.PKG");
    after.erase("DATA/MAP.PKG");
    EXPECT_EQ(after, before);
}

TEST(FolderImport, NewFolderHoldsTheWholeTreeWithThePackageImportedAsAlone) {
    const Tree t;
    const Bytes expected = t.map_imported_alone();
    const auto before = tree_of(t.cd);
    const RunResult r = paco({"import", t.cd, t.edit, "-o", t.out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(t.out + "/DATA/MAP.PKG written"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 packages with images; " + t.out + " written"), std::string::npos) << r.out;
    EXPECT_EQ(tree_of(t.cd), before);
    auto written = tree_of(t.out);
    EXPECT_EQ(written["DATA/MAP.PKG"], expected);
    auto rest = before;
    rest.erase("DATA/MAP.PKG");
    written.erase("DATA/MAP.PKG");
    EXPECT_EQ(written, rest);
    EXPECT_FALSE(has_build_folder(t.dir.path.string()));
}

// Each run that must write nothing: the folder of packages as it was, no
// output and no folder built beside it.
struct Refusal {
    const char *name;
    std::function<void(const Tree &)> setup;
    std::vector<std::string> extra;  // after PACKAGES FOLDER
    const char *message;             // on standard error, or on standard output for a dry run
    int exit_code;
};

TEST(FolderImport, EveryRefusalAndDryRunLeavesNothingBehind) {
    const std::vector<Refusal> cases = {
        {"damaged image", [](const Tree &t) { write_file(t.edit + "/DATA/MAP00.BMP", Bytes(20, 'B')); }, {"-o", "out"},
         "MAP00.BMP", 1},
        {"damaged image after a good one",
         [](const Tree &t) {
             Bytes b = read_file(t.edit + "/MORE/other00.BMP");
             write_file(t.edit + "/MORE/other00.BMP", Bytes(b.begin(), b.begin() + 30));
         },
         {"-o", "out"}, "other00.BMP", 1},
        {"output exists", [](const Tree &t) { fs::create_directories(t.out); }, {"-o", "out"}, "exists already", 1},
        {"output inside the packages", [](const Tree &) {}, {"-o", "cd/new"}, "is inside", 1},
        {"no image for any package",
         [](const Tree &t) {
             fs::remove_all(t.edit);
             fs::create_directories(t.edit + "/DATA");
             write_file(t.edit + "/DATA/NOTHING00.BMP", Bytes(10));
         },
         {"-o", "out"}, "no image for any package", 1},
        {"dry run", [](const Tree &) {}, {"-o", "out", "--dry-run"}, "would be written", 0},
        {"dry run into a folder not there yet", [](const Tree &) {}, {"-o", "new/out", "--dry-run"}, "would be written",
         0},
        {"dry run in place", [](const Tree &) {}, {"--in-place", "--dry-run"}, "dry run: 2 packages with images", 0},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        const Tree t;
        c.setup(t);
        const bool out_existed = file_exists(t.out);
        const auto before = tree_of(t.cd);
        std::vector<std::string> args = {"import", t.cd, t.edit};
        for (const std::string &a : c.extra)
            args.push_back(a == "out" ? t.out : a == "cd/new" ? t.cd + "/new" : a == "new/out" ? t.dir.file(a) : a);
        const RunResult r = paco(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE((c.exit_code == 0 ? r.out : r.err).find(c.message), std::string::npos) << r.out << r.err;
        EXPECT_EQ(tree_of(t.cd), before);
        EXPECT_FALSE(has_build_folder(t.dir.path.string()));
        EXPECT_EQ(file_exists(t.out), out_existed);
        EXPECT_FALSE(file_exists(t.dir.file("new")));
        EXPECT_TRUE(!out_existed || fs::is_empty(t.out));
    }
}

// Image files that no package's name begins are named (the first ten, then
// counted), and the import goes on with the others.
TEST(FolderImport, ImagesThatNameNoPackageAreListed) {
    const Tree t;
    for (int k = 0; k < 12; k++) write_file(t.edit + "/DATA/STRAY" + std::to_string(10 + k) + ".BMP", Bytes(10));
    const RunResult r = paco({"import", t.cd, t.edit, "--in-place"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(t.edit + "/DATA/STRAY10.BMP: not used, no package of " + t.cd + " in this folder is named so"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("STRAY20.BMP"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(t.edit + "/DATA: 2 more files not used"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(t.cd + "/DATA/MAP.PKG written"), std::string::npos) << r.out;
}

}  // namespace
