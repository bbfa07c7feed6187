// Where new blocks go in a package: the package reader read backwards.
// Every byte that belongs to no changed block stays where it is; a new
// block is written over its old one when it fits there and nothing else
// uses those bytes, or when the old one is the last thing in the file, and
// otherwise goes to the end of the file, aligned like the blocks already
// there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The input as the reader walks it.
struct PackageLayout {
    bool is_package = true;
    uint64_t file_length = 0;
    uint64_t data_base = 0;
    // File offset and size of the block of every entry the reader walks,
    // skipped entries included; `located` is false where data_base +
    // block_offset overflows 32 bits and so names no position.
    struct Block {
        uint64_t offset = 0;
        uint64_t size = 0;
        bool located = true;
    };
    std::vector<Block> blocks;
    // How messages name entry k ("0A").
    std::vector<std::string> labels;
};

// A changed entry's new block.
struct NewBlock {
    uint32_t entry = 0;
    std::vector<uint8_t> bytes;
};

// A run of bytes of the new file, laid over the input's bytes; where it
// lies beyond the input's end, the bytes between the end and it are zeros.
struct Piece {
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
};

struct EntryPlacement {
    uint32_t entry = 0;
    uint64_t old_size = 0, new_size = 0;
    uint64_t offset = 0;  // file offset of the new block
    bool moved = false;   // to the end of the file, else over the old block
};

struct PackagePlan {
    std::vector<Piece> pieces;  // sorted by offset, none overlapping another
    uint64_t length = 0;        // of the new file
    std::vector<EntryPlacement> placements;  // in entry order
    bool cut = false;  // the new file ends at `length` even where the input is longer
};

struct PlanProblem {
    uint32_t entry = 0;
    std::string what;
};

// Places `blocks` (in entry order, one per changed entry; their bytes are
// moved into the plan). `no_grow` turns every move to the end, and every
// block that grows the file, into a problem.
bool plan_package(const PackageLayout &layout, std::vector<NewBlock> blocks, bool no_grow, PackagePlan &plan,
                  PlanProblem &problem);

// --compact: the package written anew, every entry's block in entry order
// from the data base on (behind the directory), aligned like the input's
// blocks (`input` holds the input's bytes). A block several entries name
// stays shared; an entry whose block lies inside a block already copied
// names those bytes; the header area in front of the data base stays, but
// for the directory's offset and size fields; bytes no entry names are
// dropped. Blocks that run past the end of the input come last, copied as
// far as the input goes, so that they still end with the file. `no_grow`
// refuses a result longer than the input (problem.entry is no_entry when no
// changed entry is to blame). A single block file becomes the block alone.
constexpr uint32_t no_entry = UINT32_MAX;
bool plan_compact(const PackageLayout &layout, const std::vector<uint8_t> &input, std::vector<NewBlock> blocks,
                  bool no_grow, PackagePlan &plan, PlanProblem &problem);

// The largest power of two up to 2,048 that divides the file offset of
// every located block.
uint64_t block_alignment(const PackageLayout &layout);
