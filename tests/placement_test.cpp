// Where the new blocks go, on package layouts given field by field.
#include <gtest/gtest.h>

#include "placement.h"

namespace {

// Block offsets here are file offsets, while the directory stores them less data_base: with the
// default base of 100, a block at 150 has the field value 50. No real file stands behind a layout,
// so it may describe one of almost 4 GiB or a block that runs past the end.
PackageLayout layout_of(std::vector<PackageLayout::Block> blocks, uint64_t length, uint64_t data_base = 100) {
    PackageLayout l;
    l.file_length = length;
    l.data_base = data_base;
    l.blocks = std::move(blocks);
    // The refusal texts quote these labels. The fixed 0 gives two digits for indices below 10,
    // which covers the layouts here.
    for (size_t k = 0; k < l.blocks.size(); k++) l.labels.push_back("entry 0" + std::to_string(k));
    return l;
}

// The fill is not 0, so that new bytes can be told from a zeroed tail.
std::vector<NewBlock> one_block(uint32_t entry, size_t size, uint8_t fill = 0xB0) {
    return {{entry, std::vector<uint8_t>(size, fill)}};
}

// The directory piece of entry k: its block_offset and block_size fields.
std::vector<uint8_t> dir_fields(uint64_t block_offset, uint64_t size) {
    // Little-endian, four bytes of offset and then three of size: 50 and 25 give 32 00 00 00 19 00
    // 00. Entries lie 12 bytes apart but the expected piece has seven, so a plan that also wrote
    // the rest of an entry would fail the comparison.
    std::vector<uint8_t> b;
    for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(block_offset >> (8 * i)));
    for (int i = 0; i < 3; i++) b.push_back(static_cast<uint8_t>(size >> (8 * i)));
    return b;
}

// A piece counts if it starts exactly at the offset, not if it merely covers it. The pointer leads
// into plan.pieces and must not be used once the plan is filled again; null means there is no such
// piece.
const Piece *piece_at(const PackagePlan &plan, uint64_t offset) {
    for (const Piece &p : plan.pieces)
        if (p.offset == offset) return &p;
    return nullptr;
}

// 25 bytes replace 40: the block takes 150 to 174 and zeros take 175 to 189, so nothing of the old
// block is left and entry 2 at 190 keeps its place.
TEST(Placement, ABlockThatFitsGoesOverItsOldOneAndTheTailIsZeroed) {
    const PackageLayout l = layout_of({{100, 50}, {150, 40}, {190, 30}}, 220);
    PackagePlan plan;
    PlanProblem problem;
    ASSERT_TRUE(plan_package(l, one_block(1, 25), false, plan, problem)) << problem.what;
    EXPECT_EQ(plan.length, 220u);
    ASSERT_EQ(plan.pieces.size(), 3u);
    // The directory starts at 28 with 12 bytes an entry, so the fields of entry 1 are at 40. Its
    // offset field is 150 - 100 = 50.
    EXPECT_EQ(plan.pieces[0].offset, 28u + 12);
    EXPECT_EQ(plan.pieces[0].bytes, dir_fields(50, 25));
    EXPECT_EQ(plan.pieces[1].offset, 150u);
    EXPECT_EQ(plan.pieces[1].bytes, std::vector<uint8_t>(25, 0xB0));
    EXPECT_EQ(plan.pieces[2].offset, 175u);
    EXPECT_EQ(plan.pieces[2].bytes, std::vector<uint8_t>(15, 0));
    ASSERT_EQ(plan.placements.size(), 1u);
    EXPECT_FALSE(plan.placements[0].moved);
    EXPECT_EQ(plan.placements[0].old_size, 40u);
    EXPECT_EQ(plan.placements[0].new_size, 25u);

    // Exactly as long: no tail.
    ASSERT_TRUE(plan_package(l, one_block(2, 30), true, plan, problem));
    // The directory fields and the block remain; an empty tail gets no piece. Forbidding growth
    // (the third argument) does not matter to a block that stays.
    EXPECT_EQ(plan.pieces.size(), 2u);
}

// The reason is the part of the refusal text that differs between the cases; the rest is built
// from the sizes.
struct MoveCase {
    const char *why;
    PackageLayout layout;
    uint32_t entry;
    size_t size;
    const char *reason;
};

// Each layout is planned twice, first with growth allowed, where the block must move, then with it
// forbidden, where the same move must be refused for the stated reason.
TEST(Placement, BlocksThatCannotStayGoToTheEndAndNoGrowRefusesThat) {
    // Only the first block is too long. The others would fit by size but cannot be written in
    // place, because another entry names the same bytes, the old block leaves the file (150 + 60
    // is beyond 190), or it lies in the directory: two entries end at 28 + 24 = 52, behind the
    // block at 40.
    const MoveCase cases[] = {
        {"longer", layout_of({{100, 50}, {150, 40}}, 190), 0, 51, "it is longer than the old block"},
        {"shared", layout_of({{100, 50}, {100, 50}, {150, 40}}, 190), 1, 10,
         "the old block's bytes are also the block of entry 00"},
        {"overlapping", layout_of({{100, 50}, {140, 50}}, 190), 0, 10,
         "the old block's bytes are also the block of entry 01"},
        {"past the end", layout_of({{100, 50}, {150, 60}}, 190), 1, 10,
         "the old block runs past the end of the file"},
        {"over the directory", layout_of({{100, 50}, {40, 10}}, 150), 1, 5,
         "the old block overlaps the package's header or directory"},
    };
    for (const MoveCase &c : cases) {
        SCOPED_TRACE(c.why);
        PackagePlan plan;
        PlanProblem problem;
        ASSERT_TRUE(plan_package(c.layout, one_block(c.entry, c.size), false, plan, problem)) << problem.what;
        ASSERT_EQ(plan.placements.size(), 1u);
        EXPECT_TRUE(plan.placements[0].moved);
        // At or behind the end, not exactly at it, since aligning the start may leave a gap.
        EXPECT_GE(plan.placements[0].offset, c.layout.file_length);
        EXPECT_EQ(plan.length, plan.placements[0].offset + c.size);
        EXPECT_FALSE(plan_package(c.layout, one_block(c.entry, c.size), true, plan, problem));
        EXPECT_EQ(problem.entry, c.entry);
        EXPECT_EQ(problem.what, std::string("the new block would have to move to the end of the package (") + c.reason +
                                    "; new block " + std::to_string(c.size) + " bytes, old block " +
                                    std::to_string(c.layout.blocks[c.entry].size) + " bytes), which --no-grow forbids");
    }
}

TEST(Placement, TheLastBlockGrowsWhereItIsAndMovedBlocksGoBehindEveryNamedBlock) {
    // Entry 1 ends with the file: it grows there; entry 0 moves behind it.
    const PackageLayout last = layout_of({{100, 50}, {150, 40}}, 190);
    // Both blocks outgrow their old ones. Entry 1 now takes 150 to 219, so entry 0 starts at 220
    // and the file ends at 280; placing entry 0 at the old end, 190, would make the two overlap.
    std::vector<NewBlock> blocks = {{0, std::vector<uint8_t>(60, 1)}, {1, std::vector<uint8_t>(70, 2)}};
    PackagePlan plan;
    PlanProblem problem;
    ASSERT_TRUE(plan_package(last, blocks, false, plan, problem)) << problem.what;
    ASSERT_EQ(plan.placements.size(), 2u);
    EXPECT_TRUE(plan.placements[0].moved);
    EXPECT_EQ(plan.placements[0].offset, 220u);
    EXPECT_FALSE(plan.placements[1].moved);
    EXPECT_EQ(plan.placements[1].offset, 150u);
    EXPECT_EQ(plan.length, 280u);
    // --no-grow keeps the length: the grown last block is refused.
    EXPECT_FALSE(plan_package(last, one_block(1, 70), true, plan, problem));

    // Entry 1 names 20 bytes past the end of the file (a damaged entry):
    // a moved block goes behind them, and entry 1 cannot grow where it is.
    const PackageLayout damaged = layout_of({{100, 50}, {150, 60}}, 190);
    // The entry names bytes up to 150 + 60 = 210, so that is where the moved block starts, not at
    // the file's end at 190.
    ASSERT_TRUE(plan_package(damaged, one_block(0, 60), false, plan, problem)) << problem.what;
    EXPECT_EQ(plan.placements.at(0).offset, 210u);
    ASSERT_TRUE(plan_package(damaged, one_block(1, 70), false, plan, problem)) << problem.what;
    EXPECT_TRUE(plan.placements.at(0).moved);
    EXPECT_EQ(plan.placements.at(0).offset, 210u);

    // A stale entry that names bytes behind the end keeps the last block
    // from growing into them.
    const PackageLayout stale = layout_of({{100, 50}, {150, 40}, {200, 30}}, 190);
    // Grown in place, the block would reach 220 and cover bytes from 200 that entry 2 names. It
    // goes behind that entry's end, 200 + 30 = 230.
    ASSERT_TRUE(plan_package(stale, one_block(1, 70), false, plan, problem)) << problem.what;
    EXPECT_TRUE(plan.placements.at(0).moved);
    EXPECT_EQ(plan.placements.at(0).offset, 230u);
}

// --compact on a package with a shared block, a block inside another, a
// stale entry behind the end and a gap of unnamed bytes.
TEST(Placement, CompactWritesEveryBlockAnewInEntryOrder) {
    // Neighbouring bytes differ, so a block copied from the wrong place shows up in the
    // comparison.
    std::vector<uint8_t> input(300);
    for (size_t i = 0; i < input.size(); i++) input[i] = static_cast<uint8_t>(i * 7 + 1);
    // Data base 100 behind a directory of 6 entries (ending at 100).
    const PackageLayout l =
        layout_of({{200, 40}, {100, 30}, {200, 40}, {210, 10}, {290, 30}, {400, 5}}, 300);
    PackagePlan plan;
    PlanProblem problem;
    ASSERT_TRUE(plan_compact(l, input, one_block(1, 20, 0xC1), true, plan, problem)) << problem.what;
    EXPECT_TRUE(plan.cut);
    // 0 at 100, 1 (new) at 140, 2 shares 0's, 3 inside 0's, 4 (past the
    // end, 10 bytes in the file) last, 5 (wholly behind) at the new end.
    const uint64_t want[] = {100, 140, 100, 110, 160, 170};
    for (uint32_t k = 0; k < 6; k++) {
        // The size fields stay as they were except for the new block's: entry 4 still says 30
        // although the file holds 10 of its bytes.
        const uint64_t size = k == 1 ? 20 : l.blocks[k].size;
        const Piece *dir = piece_at(plan, 28 + 12 * k);
        ASSERT_NE(dir, nullptr) << k;
        EXPECT_EQ(dir->bytes, dir_fields(want[k] - 100, size)) << k;
    }
    EXPECT_EQ(plan.length, 170u);
    const Piece *body = piece_at(plan, 100);
    ASSERT_NE(body, nullptr);
    // One piece of 40 + 20 + 10 = 70 bytes holds the shared block once, the new block and what the
    // file has of entry 4. Bytes that no entry names are dropped.
    std::vector<uint8_t> expect(input.begin() + 200, input.begin() + 240);
    expect.insert(expect.end(), 20, 0xC1);
    expect.insert(expect.end(), input.begin() + 290, input.end());
    EXPECT_EQ(body->bytes, expect);
    // Compacting shifts other blocks too, but placements lists the one that was replaced.
    ASSERT_EQ(plan.placements.size(), 1u);
    EXPECT_EQ(plan.placements[0].offset, 140u);

    // Longer than the input: --no-grow refuses it.
    EXPECT_FALSE(plan_compact(l, input, one_block(1, 200), true, plan, problem));
    // 100 bytes up to the data base, then 40 + 200 + 10 bytes of blocks, make the 350 in the text.
    EXPECT_EQ(problem.entry, 1u);
    EXPECT_EQ(problem.what, "compacted, the package would be 350 bytes, longer than the 300 it has, which --no-grow "
                            "forbids");
}

TEST(Placement, MovedBlocksFollowInEntryOrderAlignedLikeTheOthers) {
    // Offsets 2048, 4096, 6144: aligned to 2,048; the file ends at 6200,
    // 50 bytes behind the last block.
    const PackageLayout l = layout_of({{2048, 100}, {4096, 100}, {6144, 6}}, 6200, 2048);
    std::vector<NewBlock> blocks = {{0, std::vector<uint8_t>(300, 1)}, {2, std::vector<uint8_t>(9, 2)}};
    PackagePlan plan;
    PlanProblem problem;
    ASSERT_TRUE(plan_package(l, blocks, false, plan, problem)) << problem.what;
    ASSERT_EQ(plan.placements.size(), 2u);
    // 6200 rounded up to a multiple of 2048 is 8192. The next block follows at 8192 + 300 = 8492,
    // rounded up to 10240.
    EXPECT_EQ(plan.placements[0].offset, 8192u);
    EXPECT_EQ(plan.placements[1].offset, 10240u);
    EXPECT_EQ(plan.length, 10240u + 9);
    ASSERT_NE(piece_at(plan, 28), nullptr);
    EXPECT_EQ(piece_at(plan, 28)->bytes, dir_fields(8192 - 2048, 300));
    ASSERT_NE(piece_at(plan, 28 + 24), nullptr);
    EXPECT_EQ(piece_at(plan, 28 + 24)->bytes, dir_fields(10240 - 2048, 9));
    // Pieces come in file order and do not overlap.
    for (size_t i = 1; i < plan.pieces.size(); i++)
        EXPECT_LE(plan.pieces[i - 1].offset + plan.pieces[i - 1].bytes.size(), plan.pieces[i].offset);
}

TEST(Placement, TheAlignmentIsTheLargestPowerOfTwoUpTo2048DividingEveryOffset) {
    struct Case {
        std::vector<uint64_t> offsets;
        uint64_t alignment;
    };
    // The lowest bit set in any of the offsets decides: 64 and 96 give 32. Zero is divisible by
    // every power of two, so {0} reaches the cap of 2048.
    const Case cases[] = {{{0, 4096, 8192}, 2048}, {{2048, 3072}, 1024}, {{64, 96, 4096}, 32},
                          {{100, 101}, 1},         {{0}, 2048},           {{6, 10}, 2}};
    for (const Case &c : cases) {
        std::vector<PackageLayout::Block> blocks;
        for (uint64_t o : c.offsets) blocks.push_back({o, 1});
        EXPECT_EQ(block_alignment(layout_of(blocks, 10000)), c.alignment) << c.offsets.back();
    }
    // An offset the reader cannot reach plays no role.
    PackageLayout l = layout_of({{4096, 10}, {3, 10}}, 10000);
    // If it counted, the offset 3 would bring the alignment down to 1.
    l.blocks[1].located = false;
    EXPECT_EQ(block_alignment(l), 2048u);
}

TEST(Placement, OffsetsStayWithinThe32BitSum) {
    PackagePlan plan;
    PlanProblem problem;
    // Aligned to 4 by the block at 100: the last multiple of 4 below 2^32.
    const PackageLayout last = layout_of({{100, 10}}, uint64_t{UINT32_MAX} - 3, 100);
    // The limit applies to where a block starts: this one starts at 4294967292 and its 20 bytes
    // run beyond 2^32.
    ASSERT_TRUE(plan_package(last, one_block(0, 20), false, plan, problem)) << problem.what;
    EXPECT_EQ(plan.placements.at(0).offset, uint64_t{UINT32_MAX} - 3);
    // The block at 128 sets an alignment of 128, and 4294967290 rounded up to that is exactly
    // 2^32, one more than 32 bits hold.
    const PackageLayout beyond = layout_of({{128, 10}}, uint64_t{UINT32_MAX} - 5, 0);
    EXPECT_FALSE(plan_package(beyond, one_block(0, 20), false, plan, problem));
    EXPECT_EQ(problem.what, "moved to the end, the block would start at file offset 4294967296, beyond what a "
                            "package's 32-bit offsets reach");
}

TEST(Placement, ASingleBlockFileIsTheBlock) {
    // Without a directory there are no fields to update, so the plan has two pieces, the block and
    // its zeroed tail.
    PackageLayout l = layout_of({{0, 80}}, 80, 0);
    l.is_package = false;
    PackagePlan plan;
    PlanProblem problem;
    ASSERT_TRUE(plan_package(l, one_block(0, 50), true, plan, problem));
    EXPECT_EQ(plan.length, 80u);
    ASSERT_EQ(plan.pieces.size(), 2u);
    EXPECT_EQ(plan.pieces[1].offset, 50u);
    EXPECT_EQ(plan.pieces[1].bytes, std::vector<uint8_t>(30, 0));

    // Growing in place is no move, but it does change the length, so the same block is refused
    // below when growth is forbidden.
    ASSERT_TRUE(plan_package(l, one_block(0, 90), false, plan, problem));
    EXPECT_EQ(plan.length, 90u);
    EXPECT_FALSE(plan.placements.at(0).moved);
    EXPECT_FALSE(plan_package(l, one_block(0, 90), true, plan, problem));
    EXPECT_EQ(problem.what, "the new block is longer than the file and --no-grow keeps its length (new block 90 "
                            "bytes, old block 80 bytes)");
}

}  // namespace
