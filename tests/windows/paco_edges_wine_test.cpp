// paco.exe at the edges of its command line and of its target file, under
// Wine: an argument beginning with / is a path, an unknown command is
// named, a wildcard that matched nothing says so, a replaced file keeps its
// hidden attribute and a read-only one is refused. (Ctrl-C is not tested
// here: Wine gives a program started with pipes for its streams no console
// that a console control event could reach.)
#include <sys/stat.h>
#include <sys/xattr.h>

#include <string>
#include <vector>

#include "import_support.h"
#include "wine_support.h"

#ifndef PACO_EXE
#error "PACO_EXE must name the cross-built paco.exe"
#endif

namespace {

struct PacoExe {
    WinProgram p;
    PacoExe() {
        if (!copy_executable(PACO_EXE, p.bin + "/paco.exe")) throw std::runtime_error("cannot install paco.exe");
        p.exe = p.bin + "/paco.exe";
    }
    RunResult paco(const std::string &arguments) { return run_command_line(p, "paco.exe " + arguments); }
};

std::vector<PackageEntry> two_entries() {
    return {image_entry(direct_image(5, 3, 501), 0x01), image_entry(indexed_image(9, 6, 2, 256, 502), 0x02)};
}

void put(const std::string &path, const Bytes &bytes) { ASSERT_TRUE(write_whole_file(path, bytes)) << path; }

// The package and an edited image of its entry 00 in edit/.
void put_package_and_edit(const std::string &work, const std::string &base) {
    const std::vector<PackageEntry> entries = two_entries();
    put(work + "/" + base + ".PKG", package_of(entries));
    ASSERT_TRUE(make_dirs(work + "/edit"));
    TestImage e0 = entries[0].image;
    e0.pixels15[2] ^= 0x0421;
    put(work + "/edit/" + base + "00.BMP", editor_bmp(shown_direct(e0, palettes_at(entries)[0])));
}

// Wine keeps a file's DOS attributes in this extended attribute, as hex.
const char dos_attributes[] = "user.DOSATTRIB";

}  // namespace

// CLI11 takes /x for an option on Windows unless told otherwise; the file
// system takes it for a path from the current drive's root.
TEST(WinePacoEdges, AnArgumentBeginningWithSlashIsAPath) {
    PacoExe w;
    put_package_and_edit(w.p.work, "MAP");
    // Z: is Linux's root, so the Linux path is a path from the drive's root.
    const std::string rooted = w.p.work + "/MAP.PKG";
    const RunResult r = w.paco("list " + rooted);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("MAP01.BMP"), std::string::npos) << r.out;
}

TEST(WinePacoEdges, UnknownCommandAndUnmatchedWildcardAreNamed) {
    PacoExe w;
    RunResult r = w.paco("lst x");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err.rfind("paco: unknown command \"lst\" (commands: list, extract, import, disc, patch)\r\n", 0), 0u) << r.err;
    r = w.paco("list nosuch*.PKG");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "paco: no file matches nosuch*.PKG\r\n");
    r = w.paco("import nosuch?.PKG edit -o NEW.PKG");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "paco import: no file matches nosuch?.PKG\r\n");
}

// A replaced file keeps its hidden and archive attributes; a read-only one
// is refused before anything is written.
TEST(WinePacoEdges, AReplacedFileKeepsItsAttributesAndAReadOnlyOneIsRefused) {
    PacoExe w;
    put_package_and_edit(w.p.work, "H");
    const std::string package = w.p.work + "/H.PKG";
    const char hidden_archive[] = "0x22";
    if (setxattr(package.c_str(), dos_attributes, hidden_archive, sizeof hidden_archive - 1, 0) != 0)
        GTEST_SKIP() << "this file system keeps no extended attributes";
    RunResult r = w.paco("import H.PKG edit --in-place");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    char value[32] = "";
    const ssize_t n = getxattr(package.c_str(), dos_attributes, value, sizeof value - 1);
    ASSERT_GT(n, 0) << "the attributes went with the rename";
    EXPECT_NE(strtoul(value, nullptr, 16) & 0x2u, 0u) << value;

    Bytes before;
    ASSERT_TRUE(read_whole_file(package, before));
    ASSERT_EQ(chmod(package.c_str(), 0444), 0);  // Wine's read-only attribute
    for (const std::string &args : {std::string("import H.PKG edit --in-place"), std::string("import H.PKG edit -o H.PKG")}) {
        r = w.paco(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err.rfind("paco import: H.PKG: is read-only (", 0), 0u) << r.err;
    }
    Bytes after;
    ASSERT_TRUE(read_whole_file(package, after));
    EXPECT_EQ(after, before);
    EXPECT_EQ(list_files(w.p.work), (std::vector<std::string>{"H.PKG", "edit"}));
}
