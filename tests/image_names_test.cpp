// Folder names against the extractor's output names.
#include <gtest/gtest.h>

#include "image_names.h"

namespace {

// The names of a package "X.PKG" of `entries` entries, of the 512 a
// directory can hold (only the first few matter here).
EntryNames package_names(size_t entries = 3) {
    EntryNames names;
    names.input = "X.PKG";
    // Five names are listed whatever `entries` says, so X03.BMP and X04.BMP can be recognised as
    // names of this package and still lie beyond its count. The missing-entry checks depend on
    // that gap.
    names.suffixes = {"00", "01", "02", "03", "04"};
    for (const std::string &s : names.suffixes) names.outputs.push_back("X" + s + ".BMP");
    names.entries = entries;
    return names;
}

EntryNames single_block_names() {
    EntryNames names;
    names.input = "T.TMZ";
    names.outputs = {"T.BMP"};
    names.suffixes = {""};
    names.entries = 1;
    names.is_package = false;
    return names;
}

TEST(ImageNames, NamesMatchTheirEntriesInAnyLetterCaseAndOthersAreIgnored) {
    ImageMatch match;
    NameProblem problem;
    // The listing is in no order, yet results go by entry: X00.BMP fills slot 0, x02.bmp slot 2,
    // and slot 1 stays empty. X00.BMP.txt contains a full output name but is passed over, because
    // only the last ending counts.
    ASSERT_TRUE(match_image_names({"x02.bmp", "notes.txt", "X00.BMP", "X00.BMP.txt", "README"}, package_names(),
                                  match, problem));
    EXPECT_EQ(match.image_of_entry, (std::vector<std::string>{"X00.BMP", "", "x02.bmp"}));
    EXPECT_EQ(match.used(), 2u);
    EXPECT_TRUE(match.unused.empty());
}

// Every image that goes into no entry is named with the reason, the names
// of this input's images among it; files that are no image are not.
TEST(ImageNames, ImagesOfNoEntryAndKindsNotReadAreNamedWithTheReason) {
    ImageMatch match;
    NameProblem problem;
    // X0 and X001 show that the suffix must match digit for digit, not by its numeric value.
    // X01.TIM fills entry 1 although `outputs` lists only .BMP names, so any kind that import
    // reads may stand in for the .BMP.
    ASSERT_TRUE(match_image_names({"Y01.BMP", "X.BMP", "X0.bmp", "X001.BMP", "00.BMP", "Y01.png", "X01.TIM",
                                   "shot.JPEG", "X02.BMP", "notes.txt"},
                                  package_names(), match, problem));
    EXPECT_EQ(match.image_of_entry, (std::vector<std::string>{"", "X01.TIM", "X02.BMP"}));
    const std::string not_ours = ": not an image of X.PKG (its entries' images are X00.BMP to X02.BMP)";
    const std::string not_read = " image, which import does not read (it reads .BMP, .PNG, .TIM files)";
    std::vector<std::string> lines;
    for (const UnusedImage &u : match.unused) lines.push_back(u.file + ": " + u.why);
    // The list is in byte order, capitals before small letters, which puts shot.JPEG last. The
    // names offered as a hint take the file's own ending: Y01.png is told of X00.PNG, not X00.BMP.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "00.BMP" + not_ours, "X.BMP" + not_ours, "X0.bmp" + not_ours, "X001.BMP" + not_ours,
                         "Y01.BMP" + not_ours,
                         "Y01.png: not an image of X.PKG (its entries' images are X00.PNG to X02.PNG)",
                         "shot.JPEG: a JPEG" + not_read}));
}

TEST(ImageNames, TwoNamesForOneEntryAndNamesOfMissingEntriesAreProblems) {
    ImageMatch match;
    NameProblem problem;
    // Byte order gives X01.BMP, X01.bmp, x01.BMP. The second clashes with the first and is the one
    // reported; the third never shows up in the problem.
    EXPECT_FALSE(match_image_names({"X01.bmp", "X01.BMP", "x01.BMP"}, package_names(), match, problem));
    EXPECT_EQ(problem.file, "X01.bmp");  // the names are taken in sorted order
    EXPECT_EQ(problem.entry, 1);
    EXPECT_EQ(problem.what, "names the same entry as X01.BMP");

    // The entries are named by their suffixes, as every message names them.
    EXPECT_FALSE(match_image_names({"X00.BMP", "x04.bmp"}, package_names(), match, problem));
    EXPECT_EQ(problem.file, "x04.bmp");
    // The entry number is filled in even though the package has only entries 0 to 2.
    EXPECT_EQ(problem.entry, 4);
    EXPECT_EQ(problem.what, "X.PKG has no such entry (its entries are 00 to 02)");
    // Counts of one and zero have their own wording, since a range such as "00 to 00" would
    // mislead.
    EXPECT_FALSE(match_image_names({"X03.BMP"}, package_names(1), match, problem));
    EXPECT_EQ(problem.what, "X.PKG has no such entry (its only entry is 00)");
    EXPECT_FALSE(match_image_names({"X00.BMP"}, package_names(0), match, problem));
    EXPECT_EQ(problem.what, "X.PKG has no such entry (it has no entries)");
}

TEST(ImageNames, ASingleBlockHasOneNameWithoutSuffix) {
    ImageMatch match;
    NameProblem problem;
    // T00.BMP would be entry 00 of a package, but a single block has no numbered images, so it is
    // listed as unused.
    ASSERT_TRUE(match_image_names({"t.bmp", "T00.BMP"}, single_block_names(), match, problem));
    EXPECT_EQ(match.image_of_entry, std::vector<std::string>{"t.bmp"});
    ASSERT_EQ(match.unused.size(), 1u);
    EXPECT_EQ(match.unused[0].why, "not an image of T.TMZ (its image is T.BMP)");
    // `match` still holds t.bmp from the call above, so this also checks that old results are
    // cleared. An empty folder is no failure at this level; callers have to look at used()
    // themselves.
    ASSERT_TRUE(match_image_names({}, single_block_names(), match, problem));
    EXPECT_EQ(match.image_of_entry, std::vector<std::string>{""});
    EXPECT_EQ(match.used(), 0u);
}

TEST(ImageNames, TheNamesOfAnInputsImagesForEveryCount) {
    EXPECT_EQ(images_of_entries(package_names(0)), "it has no entries");
    EXPECT_EQ(images_of_entries(package_names(1)), "its only entry's image is X00.BMP");
    // The last name is that of entry count - 1: five entries end at X04, two at X01.
    EXPECT_EQ(images_of_entries(package_names(5)), "its entries' images are X00.BMP to X04.BMP");
    EXPECT_EQ(images_of_entries(package_names(2), ".PNG"), "its entries' images are X00.PNG to X01.PNG");
}

TEST(ImageNames, KindsAreToldByTheEndingInAnyLetterCase) {
    // The ASSERT stops the test before the next line would dereference a null pointer.
    ASSERT_NE(named_kind_of("a.bMp"), nullptr);
    EXPECT_TRUE(named_kind_of("a.bMp")->read);
    // TIFF is recognised by name although import does not read it, which lets a message name the
    // kind.
    ASSERT_NE(named_kind_of("A.TIFF"), nullptr);
    EXPECT_EQ(named_kind_of("A.TIFF")->kind, ImageKind::tiff);
    EXPECT_EQ(named_kind_of(".BMP"), nullptr);  // a name that is only an ending
    EXPECT_EQ(named_kind_of("A.BMPX"), nullptr);
}

TEST(ImageNames, OnlyAsciiLettersAreFolded) {
    EXPECT_EQ(fold_case("AbZ09.BMP"), "abz09.bmp");
    // These two bytes are one UTF-8 letter. Folding by a Latin-1 locale would turn 0xC4 into 0xE4
    // and break the name.
    EXPECT_EQ(fold_case("\xC4\x81"), "\xC4\x81");
}

}  // namespace
