// The PPF room: patches made from two files' differences, judged by the
// tests' own applier (ppf_reference.cpp); hand-made 1.0, 2.0 and 3.0
// patches read; damaged ones refused; the checks before a patch is applied.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "disc_support.h"
#include "ppf.h"
#include "ppf_reference.h"

namespace {

// Patches go round a full circle here: make_patch feeds two byte strings to the diff,
// ppf_file_bytes lays the result out, and the reference applier must get the edited bytes back.
// The reading tests start at the other end, from hand_ppf_bytes, and damage a good patch in one
// place at a time. The fit tests give check_ppf_fits a callback over bytes in memory in place of a
// file. Contents come from fixed seeds and the edits from fixed offsets, which the expected counts
// and messages rely on.
PpfBytes random_bytes(size_t n, uint32_t seed) { return varied_bytes(n, seed); }

// A patch of `original` to `edited` made from pieces of `piece` bytes.
PpfPatch make_patch(const PpfBytes &original, const PpfBytes &edited, bool undo, size_t piece, PpfDiff *counts = nullptr) {
    PpfPatch patch;
    patch.has_undo = undo;
    patch.description = "test";
    PpfDiff diff;
    // The order is begin, feeds by rising offset, end. has_undo is set before begin, and 2352 is
    // the sector length the differing sectors are counted by. The patch is for use after
    // ppf_diff_end.
    ppf_diff_begin(diff, patch, 2352);
    for (size_t at = 0; at < edited.size(); at += piece) {
        const size_t n = std::min(piece, edited.size() - at);
        // common is the part of the piece both files have. With 10,000 bytes growing to 10,600 in
        // pieces of 4,096, the last piece starts at 8,192 with n = 2,408: 1,808 are compared, and
        // 600 are fed with a null original. Testing at first keeps the unsigned subtraction from
        // wrapping.
        const size_t common = at >= original.size() ? 0 : std::min(n, original.size() - at);
        if (common > 0) ppf_diff_feed(diff, at, original.data() + at, edited.data() + at, common);
        if (common < n) ppf_diff_feed(diff, at + common, nullptr, edited.data() + at + common, n - common);
    }
    ppf_diff_end(diff);
    if (counts != nullptr) *counts = diff;
    return patch;
}

// The changed spans must lie inside the original, as edited_copy indexes it without a check; grow
// bytes are added behind its end.
struct EditCase {
    const char *name;
    std::vector<std::pair<size_t, size_t>> changed;  // offset, length of bytes that differ
    size_t grow = 0;
};

// The changed bytes are complements, which differ from the original whatever it holds; a random
// byte could match by chance and break the expected counts.
PpfBytes edited_copy(const PpfBytes &original, const EditCase &c) {
    PpfBytes edited = original;
    for (const auto &[offset, length] : c.changed)
        for (size_t i = offset; i < offset + length; i++) edited[i] = static_cast<uint8_t>(~original[i]);
    const PpfBytes more = random_bytes(c.grow, 99);
    edited.insert(edited.end(), more.begin(), more.end());
    return edited;
}

// The offsets suit an original of 10,000 bytes. The run of 700 needs at least three records, 255 +
// 255 + 190. In the case of widening gaps, 10 to 12 leaves 1 unchanged byte and 64 to 75 leaves
// 10, so both bridging limits are crossed. A test below takes the scattered case by its index, 5,
// so the order matters.
const std::vector<EditCase> edit_cases = {
    {"one byte at the start", {{0, 1}}},
    {"one byte at the end", {{9999, 1}}},
    {"a run longer than a record", {{100, 700}}},
    {"gaps of every width up to ten", {{10, 1}, {12, 1}, {15, 1}, {19, 1}, {24, 1}, {30, 1}, {37, 1}, {45, 1}, {54, 1},
                                       {64, 1}, {75, 1}}},
    {"a bridge that would pass 255 bytes", {{1000, 250}, {1252, 3}}},
    {"scattered", {{5, 3}, {400, 17}, {2351, 2}, {4704, 300}, {9000, 9}}},
    {"a longer edited file", {{20, 5}}, 600},
};

// The records are as the format asks of a good patch: each at most 255
// bytes, beginning and ending on a byte that differs, bridging no more
// than it should, and no two that one record could have been for less.
void expect_well_formed(const PpfPatch &patch, const PpfBytes &original, const PpfBytes &edited) {
    // A new record costs 9 bytes, 8 of offset and 1 of length. Bridging 8 unchanged bytes costs 8,
    // which is less. With undo data a bridged byte is stored twice, so 4 cost 8 but 5 would cost
    // 10.
    const size_t limit = patch.has_undo ? 4 : 8;
    // Bytes past the original's end count as differing, as there is nothing there to compare with.
    auto differs = [&](uint64_t at) { return at >= original.size() || original[at] != edited[at]; };
    for (size_t i = 0; i < patch.records.size(); i++) {
        const PpfRecord &r = patch.records[i];
        ASSERT_LE(r.length, 255u);
        EXPECT_TRUE(differs(r.offset)) << "record " << i << " begins on an unchanged byte";
        EXPECT_TRUE(differs(r.offset + r.length - 1)) << "record " << i << " ends on an unchanged byte";
        // Counts unchanged bytes in a row inside the record and starts again at a byte that
        // differs.
        size_t run = 0;
        for (uint64_t at = r.offset; at < r.offset + r.length; at++) {
            run = differs(at) ? 0 : run + 1;
            EXPECT_LE(run, limit) << "record " << i << " bridges too long a run at " << at;
        }
        if (i == 0) continue;
        const PpfRecord &before = patch.records[i - 1];
        // The gap is the number of unchanged bytes between the two records. Pieces of a long run
        // have a gap of 0 and may still stand apart: 255 + 0 + 255 is over the limit of one length
        // byte.
        const uint64_t gap = r.offset - (before.offset + before.length);
        EXPECT_FALSE(gap <= limit && before.length + gap + r.length <= 255)
            << "records " << i - 1 << " and " << i << " could have been one";
    }
}

TEST(Ppf, MadePatchesTurnTheOriginalIntoTheEditedFileByTheLayoutsOwnApplier) {
    const PpfBytes original = random_bytes(10000, 1);
    for (const EditCase &c : edit_cases) {
        for (const bool undo : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (undo ? ", with undo data" : ""));
            const PpfBytes edited = edited_copy(original, c);
            // A piece of 1 << 20 is larger than these files, so the whole comparison is fed at
            // once; this is the patch the smaller pieces are held against.
            const PpfPatch patch = make_patch(original, edited, undo, 1 << 20);
            expect_well_formed(patch, original, edited);
            const PpfBytes file = ppf_file_bytes(patch);
            PpfBytes image = original;
            std::string error;
            ASSERT_TRUE(reference_apply_ppf(file, image, false, error)) << error;
            EXPECT_EQ(image, edited);
            // Undo is tried where the length stayed the same, because the applier does not shorten
            // an image and the added bytes would remain.
            if (undo && c.grow == 0) {
                ASSERT_TRUE(reference_apply_ppf(file, image, true, error)) << error;
                EXPECT_EQ(image, original);
            }
            // Pieces of any size give the same patch.
            for (const size_t piece : {1, 7, 256, 4096})
                EXPECT_EQ(ppf_file_bytes(make_patch(original, edited, undo, piece)), file) << "pieces of " << piece;
        }
    }
}

TEST(Ppf, DifferingBytesAndSectorsAreCounted) {
    const PpfBytes original = random_bytes(3 * 2352, 2);
    // Bytes 10, 11, 14, 2351, 2352 and 5000 make six. Byte 2351 ends the first sector and 2352
    // begins the second; 5000 is in the third, which starts at 4704. Pieces of 100 do not line up
    // with sectors, so one touched from two pieces must still count once.
    const PpfBytes edited = edited_copy(original, {"", {{10, 2}, {14, 1}, {2351, 2}, {5000, 1}}});
    PpfDiff counts;
    make_patch(original, edited, false, 100, &counts);
    EXPECT_EQ(counts.counts.bytes, 6u);
    EXPECT_EQ(counts.counts.sectors, 3u);
}

TEST(Ppf, WrittenPatchReadsBackAsWritten) {
    const PpfBytes original = random_bytes(40000, 3);
    PpfPatch patch = make_patch(original, edited_copy(original, edit_cases[5]), true, 4096);
    patch.has_block = true;
    // The block ends at 0x9320 + 1024 = 38,688, which is why the original has 40,000 bytes and not
    // 10,000.
    std::copy(original.begin() + 0x9320, original.begin() + 0x9320 + 1024, patch.block.begin());
    patch.diz = "line one\r\nline two\r\n";
    PpfPatch back;
    std::string error;
    const PpfBytes file = ppf_file_bytes(patch);
    ASSERT_TRUE(read_ppf(file.data(), file.size(), back, error)) << error;
    EXPECT_EQ(back.version, 3);
    EXPECT_EQ(back.description, "test");
    EXPECT_TRUE(back.has_block && back.has_undo);
    EXPECT_EQ(back.block, patch.block);
    EXPECT_EQ(back.diz, patch.diz);
    ASSERT_EQ(back.records.size(), patch.records.size());
    EXPECT_EQ(back.bytes, patch.bytes);
}

// Hand-made patches of every version, each read as the layout says.
TEST(Ppf, HandMadePatchesOfEachVersionAreRead) {
    PpfBytes block(1024);
    // 7 is odd, so any 256 bytes in a row all differ, and a block read a few bytes off its place
    // would not match.
    for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<uint8_t>(i * 7);
    // The second record repeats 'z' 5 times; the reader must hand it back as five ordinary bytes.
    HandPpf v1{1, "version one", 0, {}, false, {{16, {'a', 'b', 'c'}, {}}, {40, {'z'}, {}, 5}}, ""};
    HandPpf v2{2, "version two", 50000, block, false, {{0x10000, {1, 2}, {}}}, "a note"};
    // The offset needs more than 32 bits, so reading it as 4 bytes would fail.
    HandPpf v3{3, "version three", 0, block, true, {{0x123456789AULL, {9, 8, 7}, {1, 2, 3}}}, "DIZ"};
    struct Expected {
        const HandPpf *hand;
        std::vector<std::pair<uint64_t, PpfBytes>> writes;
    };
    for (const Expected &e : {Expected{&v1, {{16, {'a', 'b', 'c'}}, {40, PpfBytes(5, 'z')}}},
                              Expected{&v2, {{0x10000, {1, 2}}}}, Expected{&v3, {{0x123456789AULL, {9, 8, 7}}}}}) {
        SCOPED_TRACE(e.hand->description);
        const PpfBytes file = hand_ppf_bytes(*e.hand);
        PpfPatch patch;
        std::string error;
        ASSERT_TRUE(read_ppf(file.data(), file.size(), patch, error)) << error;
        EXPECT_EQ(patch.version, e.hand->version);
        EXPECT_EQ(patch.description, e.hand->description);
        EXPECT_EQ(patch.diz, e.hand->diz);
        EXPECT_EQ(patch.has_block, !e.hand->block.empty());
        EXPECT_EQ(patch.has_file_size, e.hand->version == 2);
        EXPECT_EQ(patch.file_size, e.hand->file_size);
        ASSERT_EQ(patch.records.size(), e.writes.size());
        for (size_t i = 0; i < e.writes.size(); i++) {
            EXPECT_EQ(patch.records[i].offset, e.writes[i].first);
            const PpfBytes got(patch.new_bytes(patch.records[i]), patch.new_bytes(patch.records[i]) + patch.records[i].length);
            EXPECT_EQ(got, e.writes[i].second);
        }
        if (e.hand->undo) {
            EXPECT_EQ(patch.old_bytes(patch.records[0])[0], 1);
        }
    }
}

// The patch is taken by value, so the cases below can all be made from the same undamaged file.
PpfBytes with(PpfBytes bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
}

// keep must not be more than the size, or resize would add zeros instead of cutting.
PpfBytes cut(PpfBytes bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
}

// Every damaged patch is refused with a line saying why, never read.
TEST(Ppf, DamagedPatchesAreRefusedWithTheirReason) {
    const HandPpf good{3, "good", 0, PpfBytes(1024, 5), true, {{100, {1, 2, 3}, {4, 5, 6}}, {300, {7}, {8}}}, "diz"};
    const PpfBytes file = hand_ppf_bytes(good);
    HandPpf control = good;
    // The description starts at byte 6 of the file and the control character is its fourth, so the
    // message must name byte 9.
    control.description = "bad\x07name";
    HandPpf overlapping = good;
    // Record 1 writes bytes 100 to 102, so this third record meets it at 101 although record 2
    // stands between them in the file.
    overlapping.records.push_back({101, {1}, {2}});
    HandPpf empty_record = good;
    empty_record.records.push_back({500, {}, {}});
    HandPpf v1_zero_repeat{1, "one", 0, {}, false, {{16, {'a'}, {}, 0}}, ""};
    // With a repeat count of 0 the builder writes an ordinary record, so the repeat has to be
    // patched in by hand. Its length byte is at 56 + 4 = 60.
    PpfBytes zero_repeat = hand_ppf_bytes(v1_zero_repeat);
    zero_repeat[60] = 0;  // the length: a repeat record
    zero_repeat.push_back(0);  // repeat byte 'a', 0 times... with 'a' as the byte
    zero_repeat[61] = 'a';
    zero_repeat[62] = 0;
    struct Case {
        const char *name;
        PpfBytes bytes;
        const char *says;
    };
    // The cut at 1084 + 12 falls after record 1's offset, length and three new bytes, before its
    // undo bytes. Setting the last byte to 0x40 turns the DIZ length from 3 into 0x4003, 16,387.
    // Counting back 16 + 2 + 3 + 1 from the end reaches the last letter of the opening marker.
    const std::vector<Case> cases = {
        {"no magic", with(file, 0, 'X'), "not a PPF patch"},
        {"cut in the head", cut(file, 40), "cut short"},
        {"cut in the validation block", cut(file, 500), "cut short inside its validation block"},
        {"cut in a record", cut(file, 1084 + 12), "cut short in record 1"},
        {"wrong encoding method", with(file, 5, 7), "encoding method 7"},
        {"bad flag", with(file, 58, 2), "each 0 or 1"},
        {"control character in the description", hand_ppf_bytes(control), "control character at byte 9"},
        {"overlapping records", hand_ppf_bytes(overlapping), "records 1 and 3 both write byte 101"},
        {"empty record", hand_ppf_bytes(empty_record), "changes no bytes"},
        {"DIZ length past the patch", with(file, file.size() - 1, 0x40), "more than the patch holds"},
        {"DIZ without its beginning", with(file, file.size() - 16 - 2 - 3 - 1, 'X'), "no @BEGIN_FILE_ID.DIZ"},
        {"1.0 repeat of zero times", zero_repeat, "repeats a byte 0 times"},
    };
    for (const Case &c : cases) {
        PpfPatch patch;
        std::string error;
        EXPECT_FALSE(read_ppf(c.bytes.data(), c.bytes.size(), patch, error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
    }
}

// Every prefix of a patch is either refused or reads as fewer whole records.
TEST(Ppf, EveryCutOfAPatchIsRefusedOrReadsAsItsWholeRecords) {
    // The head with its block ends at 1084, and the records take 4 + 1 + 3 = 8 and 4 + 1 + 2 = 7
    // bytes. Those are the three places where a cut leaves whole records. A cut inside the DIZ
    // leaves text that, taken as a record, has 'I' for its length: 73 bytes where at most 33
    // follow.
    const HandPpf good{2, "two", 3000, PpfBytes(1024, 1), false, {{10, {1, 2, 3}, {}}, {20, {4, 5}, {}}}, "x"};
    const PpfBytes file = hand_ppf_bytes(good);
    for (size_t keep = 0; keep < file.size(); keep++) {
        PpfPatch patch;
        std::string error;
        if (!read_ppf(file.data(), keep, patch, error)) continue;
        EXPECT_LT(patch.records.size(), 3u) << keep;
        EXPECT_TRUE(keep == 1084 || keep == 1084 + 8 || keep == 1084 + 8 + 7) << "read a cut at " << keep;
    }
}

// --- the checks before applying ----------------------------------------------

ReadBytesAt reader_of(const PpfBytes &image) {
    // The image is held by reference and must outlive the reader. The range is not checked, so a
    // check that asked for bytes past the image's end would read outside it.
    return [&image](uint64_t offset, uint8_t *out, size_t n, std::string &) {
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), n, out);
        return true;
    };
}

TEST(Ppf, APatchIsCheckedAgainstTheImageItIsFor) {
    const PpfBytes original = random_bytes(40000, 4);
    PpfBytes edited = original;
    // One change is inside the validation block, at its byte 10, and one outside. The edited image
    // must still pass for undo, although its block no longer equals the stored one.
    edited[0x9320 + 10] ^= 1;
    edited[100] ^= 1;
    PpfPatch patch = make_patch(original, edited, true, 4096);
    patch.has_block = true;
    std::copy_n(original.begin() + 0x9320, 1024, patch.block.begin());
    PpfBytes other = original;
    // Byte 37 of the block is in no record, so the block comparison alone can notice it.
    other[0x9320 + 37] ^= 0xFF;
    PpfBytes other_outside = original;
    // Byte 100 is outside the block but in record 1, so this difference shows against the undo
    // data.
    other_outside[100] ^= 0x80;
    struct Case {
        const char *name;
        const PpfBytes *image;
        bool undo;
        const char *says;  // "" for none: it fits
    };
    const std::vector<Case> cases = {
        {"the original", &original, false, ""},
        {"the edited, undone", &edited, true, ""},
        {"another image", &other, false, "made from another image: its validation block differs at byte 37"},
        {"another image outside the block", &other_outside, false, "record 1's original bytes differ at byte 100"},
        {"undo of an image not patched", &original, true, "the image is not the patched one"},
    };
    for (const Case &c : cases) {
        std::string error;
        // The image's own length is passed beside the reader, as the reader cannot tell where the
        // image ends.
        EXPECT_EQ(check_ppf_fits(patch, c.image->size(), reader_of(*c.image), c.undo, error), *c.says == '\0')
            << c.name << ": " << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
}

TEST(Ppf, RecordsPastTheEndAndMissingUndoDataAreRefused) {
    const PpfBytes image(1000, 0);
    PpfPatch patch;
    patch.version = 1;
    patch.bytes = {1, 2};
    // The fields are the offset, the place in patch.bytes and the length. Writing at 1000 extends
    // the image to 1,001 bytes, so 1002 would leave byte 1001 unwritten.
    patch.records = {{1000, 0, 1}, {1002, 1, 1}};  // the first makes it longer; the second leaves a hole
    std::string error;
    EXPECT_FALSE(check_ppf_fits(patch, image.size(), reader_of(image), false, error));
    EXPECT_NE(error.find("record 2 reaches past the end of the image: bytes 1,002 to 1,002, the image has 1,001"),
              std::string::npos)
        << error;
    EXPECT_FALSE(check_ppf_fits(patch, image.size(), reader_of(image), true, error));
    EXPECT_EQ(error, "it holds no undo data");
    // With the second record gone the patch adds one byte at the end, which is allowed: 1,000
    // becomes 1,001.
    patch.records.pop_back();
    EXPECT_TRUE(check_ppf_fits(patch, image.size(), reader_of(image), false, error)) << error;
    EXPECT_EQ(ppf_result_length(patch, image.size(), false), 1001u);
    // This patch has no records, so the recorded size of 999 is all there is to refuse.
    PpfPatch sized;
    sized.version = 2;
    sized.has_file_size = true;
    sized.file_size = 999;
    EXPECT_FALSE(check_ppf_fits(sized, image.size(), reader_of(image), false, error));
    EXPECT_NE(error.find("made from a file of 999 bytes, the image has 1,000"), std::string::npos) << error;
}

}  // namespace
