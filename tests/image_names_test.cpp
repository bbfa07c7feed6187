// Folder names against the extractor's output names.
#include <gtest/gtest.h>

#include "image_names.h"

namespace {

// The names a package "X" of three entries could be given, of the 512 a
// directory can hold (only the first few matter here).
std::vector<std::string> package_names() { return {"X00.BMP", "X01.BMP", "X02.BMP", "X03.BMP", "X04.BMP"}; }

TEST(ImageNames, NamesMatchTheirEntriesInAnyLetterCaseAndOthersAreIgnored) {
    std::vector<std::string> found;
    NameProblem problem;
    ASSERT_TRUE(match_image_names({"x02.bmp", "notes.txt", "X00.BMP", "Y01.BMP", "X.BMP", "X0.BMP", "X001.BMP"},
                                  package_names(), 3, found, problem));
    EXPECT_EQ(found, (std::vector<std::string>{"X00.BMP", "", "x02.bmp"}));
}

TEST(ImageNames, TwoNamesForOneEntryAndNamesOfMissingEntriesAreProblems) {
    std::vector<std::string> found;
    NameProblem problem;
    EXPECT_FALSE(match_image_names({"X01.bmp", "X01.BMP", "x01.BMP"}, package_names(), 3, found, problem));
    EXPECT_EQ(problem.file, "X01.bmp");  // the names are taken in sorted order
    EXPECT_EQ(problem.entry, 1);
    EXPECT_EQ(problem.what, "names the same entry as X01.BMP");

    EXPECT_FALSE(match_image_names({"X00.BMP", "x04.bmp"}, package_names(), 3, found, problem));
    EXPECT_EQ(problem.file, "x04.bmp");
    EXPECT_EQ(problem.entry, 4);
    EXPECT_EQ(problem.what, "the input has no such entry (it has 3 entries)");
}

TEST(ImageNames, ASingleBlockHasOneNameWithoutSuffix) {
    std::vector<std::string> found;
    NameProblem problem;
    ASSERT_TRUE(match_image_names({"t.bmp", "T00.BMP"}, {"T.BMP"}, 1, found, problem));
    EXPECT_EQ(found, std::vector<std::string>{"t.bmp"});
    ASSERT_TRUE(match_image_names({}, {"T.BMP"}, 1, found, problem));
    EXPECT_EQ(found, std::vector<std::string>{""});
}

TEST(ImageNames, OnlyAsciiLettersAreFolded) {
    EXPECT_EQ(fold_case("AbZ09.BMP"), "abz09.bmp");
    EXPECT_EQ(fold_case("\xC4\x81"), "\xC4\x81");
}

}  // namespace
