// Ground shared by the import tests on Linux and under Wine: what the
// extractor showed for each entry, packages read back field by field, and
// the check that a written package changed only what it may.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_bmp.h"

// The palette the extractor's colour table held at each entry, in order.
std::vector<Palette> palettes_at(const std::vector<PackageEntry> &entries);

// A package's directory entry k: block file offset and size.
struct BlockPlace {
    uint64_t offset = 0, size = 0;
};
BlockPlace block_place(const Bytes &package, size_t k);
// The record entry k's block unpacks to (by the fixture's own decoder).
Bytes record_of_entry(const Bytes &package, size_t k);

// Every byte of `before` is where it was in `after`, except the old blocks
// of the `changed` entries and their directory fields (block_offset and
// block_size), and `after` is at least as long.
::testing::AssertionResult only_changed_blocks_differ(const Bytes &before, const Bytes &after,
                                                      const std::vector<size_t> &changed);

// The entries with some of their images replaced: what a run over the
// edited package must write.
std::vector<PackageEntry> with_images(std::vector<PackageEntry> entries,
                                      const std::vector<std::pair<size_t, TestImage>> &edits);
