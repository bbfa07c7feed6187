// The placement of new blocks. A package's header and the directory entries
// the reader walks are never written over by a block: a block whose old
// bytes overlap them, or another entry's block, or the end of the file,
// moves to the end instead.
#include "placement.h"

#include <algorithm>
#include <cstdint>

#include "formats.h"

namespace {

constexpr uint64_t largest_alignment = 2048;

void put_le(std::vector<uint8_t> &b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool overlaps(uint64_t a, uint64_t a_size, uint64_t b, uint64_t b_size) {
    return a_size > 0 && b_size > 0 && a < b + b_size && b < a + a_size;
}

// The directory entry's block_offset and block_size; its other five bytes
// stay as they are.
Piece directory_piece(const PackageLayout &layout, uint32_t entry, uint64_t offset, uint64_t size) {
    Piece p;
    p.offset = package_header_size + uint64_t{dir_entry_size} * entry;
    put_le(p.bytes, offset - layout.data_base, 4);
    put_le(p.bytes, size, 3);
    return p;
}

// Why the new block of `entry` cannot go over its old one; empty when it can.
std::string reason_to_move(const PackageLayout &layout, uint32_t entry, uint64_t new_size) {
    const PackageLayout::Block &old = layout.blocks[entry];
    if (new_size > old.size) return "it is longer than the old block";
    if (old.offset + old.size > layout.file_length) return "the old block runs past the end of the file";
    const uint64_t directory_end = package_header_size + dir_entry_size * layout.blocks.size();
    if (overlaps(old.offset, old.size, 0, directory_end))
        return "the old block overlaps the package's header or directory";
    for (size_t j = 0; j < layout.blocks.size(); j++) {
        const PackageLayout::Block &other = layout.blocks[j];
        if (j != entry && other.located && overlaps(old.offset, old.size, other.offset, other.size))
            return "the old block's bytes are also the block of " + layout.labels[j];
    }
    return "";
}

std::string sizes_text(uint64_t new_size, uint64_t old_size) {
    return "new block " + std::to_string(new_size) + " bytes, old block " + std::to_string(old_size) + " bytes";
}

bool plan_single_block(const PackageLayout &layout, NewBlock &block, bool no_grow, PackagePlan &plan,
                       PlanProblem &problem) {
    const uint64_t size = block.bytes.size();
    if (no_grow && size > layout.file_length) {
        problem = {block.entry, "the new block is longer than the file and --no-grow keeps its length (" +
                                    sizes_text(size, layout.file_length) + ")"};
        return false;
    }
    plan.placements.push_back({block.entry, layout.file_length, size, 0, false});
    plan.pieces.push_back({0, std::move(block.bytes)});
    if (size < layout.file_length) plan.pieces.push_back({size, std::vector<uint8_t>(layout.file_length - size, 0)});
    plan.length = std::max(size, layout.file_length);
    return true;
}

}  // namespace

uint64_t block_alignment(const PackageLayout &layout) {
    uint64_t alignment = largest_alignment;
    for (const PackageLayout::Block &b : layout.blocks)
        while (b.located && b.offset % alignment != 0) alignment /= 2;
    return alignment;
}

bool plan_package(const PackageLayout &layout, std::vector<NewBlock> blocks, bool no_grow, PackagePlan &plan,
                  PlanProblem &problem) {
    plan = PackagePlan{};
    if (!layout.is_package) {
        if (blocks.empty()) {
            plan.length = layout.file_length;
            return true;
        }
        return plan_single_block(layout, blocks.front(), no_grow, plan, problem);
    }
    std::vector<NewBlock *> moving;
    for (NewBlock &block : blocks) {
        const uint64_t size = block.bytes.size();
        const PackageLayout::Block &old = layout.blocks[block.entry];
        const std::string reason = reason_to_move(layout, block.entry, size);
        if (reason.empty()) {
            plan.placements.push_back({block.entry, old.size, size, old.offset, false});
            plan.pieces.push_back(directory_piece(layout, block.entry, old.offset, size));
            plan.pieces.push_back({old.offset, std::move(block.bytes)});
            // The freed tail of the old block.
            if (size < old.size) plan.pieces.push_back({old.offset + size, std::vector<uint8_t>(old.size - size, 0)});
            continue;
        }
        if (no_grow) {
            problem = {block.entry, "the new block would have to move to the end of the package (" + reason +
                                        "; " + sizes_text(size, old.size) + "), which --no-grow forbids"};
            return false;
        }
        moving.push_back(&block);
    }

    // Moved blocks in entry order behind the end of the file, each aligned
    // like the blocks already there; the reader's offset is a 32-bit sum.
    const uint64_t alignment = block_alignment(layout);
    uint64_t end = std::max(layout.file_length, layout.data_base);
    for (NewBlock *block : moving) {
        const uint64_t offset = (end + alignment - 1) / alignment * alignment;
        if (offset > UINT32_MAX) {
            problem = {block->entry, "moved to the end, the block would start at file offset " +
                                         std::to_string(offset) + ", beyond what a package's 32-bit offsets reach"};
            return false;
        }
        const uint64_t size = block->bytes.size();
        plan.placements.push_back({block->entry, layout.blocks[block->entry].size, size, offset, true});
        plan.pieces.push_back(directory_piece(layout, block->entry, offset, size));
        plan.pieces.push_back({offset, std::move(block->bytes)});
        end = offset + size;
    }
    plan.length = std::max(end, layout.file_length);
    std::sort(plan.pieces.begin(), plan.pieces.end(),
              [](const Piece &a, const Piece &b) { return a.offset < b.offset; });
    std::sort(plan.placements.begin(), plan.placements.end(),
              [](const EntryPlacement &a, const EntryPlacement &b) { return a.entry < b.entry; });
    return true;
}
