// The placement of new blocks. A package's header and the directory entries
// the reader walks are never written over by a block: a block whose old
// bytes overlap them, or another entry's block, or the end of the file,
// moves to the end instead. The end is behind every byte an entry names, so
// that no entry reads a moved block's bytes; --compact lays every block out
// anew.
#include "placement.h"

#include <algorithm>
#include <cstdint>

#include "formats.h"
#include "paco_common.h"

namespace {

constexpr uint64_t largest_alignment = 2048;

bool overlaps(uint64_t a, uint64_t a_size, uint64_t b, uint64_t b_size) {
    return a_size > 0 && b_size > 0 && a < b + b_size && b < a + a_size;
}

uint64_t align_up(uint64_t v, uint64_t alignment) { return (v + alignment - 1) / alignment * alignment; }

uint64_t directory_end(const PackageLayout &layout) {
    return package_header_size + uint64_t{dir_entry_size} * layout.blocks.size();
}

constexpr long no_clash = -1;
constexpr long header_clash = -2;

// What `size` bytes at `offset`, as the block of `entry`, would lie over:
// the header and directory (header_clash), another entry's block (its
// index), or nothing (no_clash).
long clash_of(const PackageLayout &layout, uint32_t entry, uint64_t offset, uint64_t size) {
    if (overlaps(offset, size, 0, directory_end(layout))) return header_clash;
    for (size_t j = 0; j < layout.blocks.size(); j++) {
        const PackageLayout::Block &other = layout.blocks[j];
        if (j != entry && other.located && overlaps(offset, size, other.offset, other.size)) return static_cast<long>(j);
    }
    return no_clash;
}

// The directory entry's block_offset and block_size; its other five bytes
// stay as they are.
Piece directory_piece(const PackageLayout &layout, uint32_t entry, uint64_t offset, uint64_t size) {
    Piece p;
    p.offset = package_header_size + uint64_t{dir_entry_size} * entry;
    append_le(p.bytes, offset - layout.data_base, 4);
    append_le(p.bytes, size, 3);
    return p;
}

// Why the new block of `entry` cannot go over its old one; empty when it can.
std::string reason_to_move(const PackageLayout &layout, uint32_t entry, uint64_t new_size) {
    const PackageLayout::Block &old = layout.blocks[entry];
    if (new_size > old.size) return "it is longer than the old block";
    if (old.offset + old.size > layout.file_length) return "the old block runs past the end of the file";
    const long clash = clash_of(layout, entry, old.offset, old.size);
    if (clash == header_clash) return "the old block overlaps the package's header or directory";
    if (clash != no_clash) return "the old block's bytes are also the block of " + layout.labels[static_cast<size_t>(clash)];
    return "";
}

// The old block is the last thing in the file: it ends where the file
// ends and, grown to `new_size`, would still hold no byte of another entry's
// block (nor of one named behind the end of the file). It can grow where it
// is, the file getting longer.
bool grows_at_the_end(const PackageLayout &layout, uint32_t entry, uint64_t new_size) {
    const PackageLayout::Block &old = layout.blocks[entry];
    return old.offset + old.size == layout.file_length && clash_of(layout, entry, old.offset, new_size) == no_clash;
}

// Where the bytes of the input end: the end of the file, or further where
// an entry names a block that runs past it (a damaged entry, read as far as
// the file goes). A block moved to the end goes behind all of them, so that
// no entry reads other bytes than it read.
uint64_t named_end(const PackageLayout &layout) {
    uint64_t end = std::max(layout.file_length, layout.data_base);
    for (const PackageLayout::Block &b : layout.blocks)
        if (b.located) end = std::max(end, b.offset + b.size);
    return end;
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
    uint64_t grown_end = 0;
    for (NewBlock &block : blocks) {
        const uint64_t size = block.bytes.size();
        const PackageLayout::Block &old = layout.blocks[block.entry];
        const bool grows = size > old.size && !no_grow && grows_at_the_end(layout, block.entry, size);
        const std::string reason = grows ? "" : reason_to_move(layout, block.entry, size);
        if (reason.empty()) {
            grown_end = std::max(grown_end, old.offset + size);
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

    // Moved blocks in entry order behind the end of the file and of every
    // block named, each aligned like the blocks already there; the reader's
    // offset is a 32-bit sum.
    const uint64_t alignment = block_alignment(layout);
    uint64_t end = std::max(named_end(layout), grown_end);
    uint64_t length = std::max(layout.file_length, grown_end);
    for (NewBlock *block : moving) {
        const uint64_t offset = align_up(end, alignment);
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
        length = end;
    }
    plan.length = length;
    std::sort(plan.pieces.begin(), plan.pieces.end(),
              [](const Piece &a, const Piece &b) { return a.offset < b.offset; });
    std::sort(plan.placements.begin(), plan.placements.end(),
              [](const EntryPlacement &a, const EntryPlacement &b) { return a.entry < b.entry; });
    return true;
}

namespace {

// The compacted file from `start` on, built block by block.
struct CompactBody {
    uint64_t start, alignment;
    std::vector<uint8_t> bytes;
    uint64_t next_offset() const { return align_up(start + bytes.size(), alignment); }
    uint64_t put(const uint8_t *block, uint64_t size) {
        const uint64_t offset = next_offset();
        if (size == 0) return offset;  // names no byte: no room, no padding
        bytes.resize(static_cast<size_t>(offset - start), 0);
        bytes.insert(bytes.end(), block, block + size);
        return offset;
    }
};

// An input range copied into the new file, and where it went.
struct Copied {
    uint64_t old_offset, old_size, new_offset;
};

// Where the bytes of an unchanged block went when an earlier copy holds
// them all; UINT64_MAX when none does.
uint64_t copied_offset(const std::vector<Copied> &copied, const PackageLayout::Block &b) {
    uint64_t found = UINT64_MAX;
    for (const Copied &c : copied) {
        if (c.old_offset > b.offset || b.offset + b.size > c.old_offset + c.old_size) continue;
        found = c.new_offset + (b.offset - c.old_offset);
        break;
    }
    return found;
}

// Where the header area ends: the data base, but never in front of the
// directory's end. Everything in front of it stays as it is.
uint64_t header_area_end(const PackageLayout &layout) {
    return std::max(directory_end(layout), layout.data_base);
}

bool compact_single_block(const PackageLayout &layout, std::vector<NewBlock> &blocks, bool no_grow, PackagePlan &plan,
                          PlanProblem &problem) {
    if (blocks.empty()) {
        plan.length = layout.file_length;
        return true;
    }
    if (!plan_single_block(layout, blocks.front(), no_grow, plan, problem)) return false;
    plan.pieces.resize(1);  // no zeros behind a shorter block: the file ends with it
    plan.length = plan.pieces.front().bytes.size();
    plan.cut = true;
    return true;
}

}  // namespace

bool plan_compact(const PackageLayout &layout, const std::vector<uint8_t> &input, std::vector<NewBlock> blocks,
                  bool no_grow, PackagePlan &plan, PlanProblem &problem) {
    plan = PackagePlan{};
    if (!layout.is_package) return compact_single_block(layout, blocks, no_grow, plan, problem);
    std::vector<const NewBlock *> new_block(layout.blocks.size(), nullptr);
    for (const NewBlock &b : blocks) new_block[b.entry] = &b;
    const uint64_t alignment = block_alignment(layout);
    const uint64_t kept = header_area_end(layout);
    CompactBody body{align_up(kept, alignment), alignment, {}};
    std::vector<uint64_t> offsets(layout.blocks.size(), UINT64_MAX);
    std::vector<Copied> copied;
    std::vector<uint32_t> past_end;  // unchanged entries whose blocks run past the input's end
    for (uint32_t k = 0; k < layout.blocks.size(); k++) {
        const PackageLayout::Block &b = layout.blocks[k];
        if (!b.located) continue;  // names no position: its fields stay
        if (new_block[k] != nullptr) {
            const std::vector<uint8_t> &bytes = new_block[k]->bytes;
            offsets[k] = body.put(bytes.data(), bytes.size());
        } else if (b.offset + b.size > layout.file_length) {
            past_end.push_back(k);
        } else if ((offsets[k] = copied_offset(copied, b)) == UINT64_MAX) {
            offsets[k] = body.put(input.data() + b.offset, b.size);
            copied.push_back({b.offset, b.size, offsets[k]});
        }
    }
    // Those partly in the file first, then those wholly behind it, which
    // name the new end and so read nothing, as before.
    for (const bool partly : {true, false})
        for (uint32_t k : past_end) {
            const PackageLayout::Block &b = layout.blocks[k];
            if ((b.offset < layout.file_length) != partly) continue;
            if (!partly) offsets[k] = body.next_offset();
            else offsets[k] = body.put(input.data() + b.offset, layout.file_length - b.offset);
        }

    const NewBlock *first_changed = blocks.empty() ? nullptr : &blocks.front();
    for (uint32_t k = 0; k < layout.blocks.size(); k++) {
        if (offsets[k] == UINT64_MAX) continue;
        if (offsets[k] > UINT32_MAX) {
            problem = {k, "compacted, the block would start at file offset " + std::to_string(offsets[k]) +
                              ", beyond what a package's 32-bit offsets reach"};
            return false;
        }
        const uint64_t size = new_block[k] != nullptr ? new_block[k]->bytes.size() : layout.blocks[k].size;
        plan.pieces.push_back(directory_piece(layout, k, offsets[k], size));
        if (new_block[k] != nullptr)
            plan.placements.push_back(
                {k, layout.blocks[k].size, size, offsets[k], offsets[k] != layout.blocks[k].offset});
    }
    plan.length = body.start + body.bytes.size();
    if (no_grow && plan.length > layout.file_length) {
        problem = {first_changed != nullptr ? first_changed->entry : no_entry,
                   "compacted, the package would be " + std::to_string(plan.length) + " bytes, longer than the " +
                       std::to_string(layout.file_length) + " it has, which --no-grow forbids"};
        return false;
    }
    if (body.start > kept) plan.pieces.push_back({kept, std::vector<uint8_t>(body.start - kept, 0)});
    plan.pieces.push_back({body.start, std::move(body.bytes)});
    plan.cut = true;
    return true;
}
