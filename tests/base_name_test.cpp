// The stem of paco's output names comes from the file's own name: folders on
// the way, dotted or not, play no role (paco2bmp's own rule is tested in
// driver_test.cpp). POSIX hosts separate a path's parts at '/' only; the
// Windows rule is run under Wine (tests/windows/paco_test.cpp).
#include <gtest/gtest.h>

#include "host_files.h"

namespace {

struct NameCase {
    std::string path, base;
};

TEST(BaseName, TheFilesOwnNameUpToItsFirstFullStop) {
    const std::vector<NameCase> cases = {
        {"MAP.PKG", "MAP"},
        {"./MAP.PKG", "MAP"},
        {"../MAP.PKG", "MAP"},
        {"GAME.V2/MAP.PKG", "MAP"},
        {"john.doe/MAP.PKG", "MAP"},
        {"/abs/GAME.V2/./../x.y/MAP.PKG", "MAP"},
        {"MAP.TAR.PKG", "MAP"},
        {"MAP", "MAP"},
        {"CD/MAP", "MAP"},
        {"MAP.", "MAP"},
        // A name that begins with a full stop: up to its last one.
        {".MAP.PKG", ".MAP"},
        {"dir.d/.MAP.OLD.PKG", ".MAP.OLD"},
        {".PKG", ".PKG"},
        // Only '/' separates on POSIX: a backslash or colon is part of a name.
        {"C:\\GAME.V2\\MAP.PKG", "C:\\GAME"},
        {"a:b.PKG", "a:b"},
    };
    for (const NameCase &c : cases) EXPECT_EQ(base_name_of(c.path), c.base) << c.path;
}

TEST(BaseName, TheFilesOwnNameIsWhatFollowsTheLastSeparator) {
    EXPECT_EQ(file_name_of("GAME.V2/MAP.PKG"), "MAP.PKG");
    EXPECT_EQ(file_name_of("MAP.PKG"), "MAP.PKG");
    EXPECT_EQ(file_name_of("dir/"), "");
}

// The folder in front of a name: with its separator for a path built on it
// (the journal's track names), without it for the system's calls (a
// folder's sync, the writer's messages), where the root must stay "/" and
// no folder at all is ".".
TEST(BaseName, TheFolderPartKeepsTheRootWholeAndNoFolderIsTheWorkingOne) {
    struct FolderCase {
        std::string path, prefix, folder;
    };
    const std::vector<FolderCase> cases = {
        {"MAP.PKG", "", "."},
        {"/MAP.PKG", "/", "/"},
        {"CD/MAP.PKG", "CD/", "CD"},
        {"/abs/CD/MAP.PKG", "/abs/CD/", "/abs/CD"},
        {"CD//MAP.PKG", "CD//", "CD/"},
        {"CD/", "CD/", "CD"},
        {"C:\\CD\\MAP.PKG", "", "."},
    };
    for (const FolderCase &c : cases) {
        EXPECT_EQ(folder_prefix_of(c.path), c.prefix) << c.path;
        EXPECT_EQ(containing_folder(c.path), c.folder) << c.path;
    }
}

}  // namespace
