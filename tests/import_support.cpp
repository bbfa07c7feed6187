/*
 * Works out what an import should produce and checks written packages against it. Directory fields
 * are decoded here directly from the package bytes, and both the record reader and the comparison
 * find blocks through that one decoder. The comparison marks the bytes allowed to change, then
 * requires all others to match.
 */
#include "import_support.h"

std::vector<Palette> palettes_at(const std::vector<PackageEntry> &entries) {
    std::vector<Palette> at;
    Palette palette;
    for (const PackageEntry &e : entries) {
        // An entry that was not written leaves the palette alone, so it gets the one its
        // predecessor left.
        if (e.written) palette.take(e.image);
        at.push_back(palette);
    }
    return at;
}

static uint64_t le(const Bytes &b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = v << 8 | b.at(at + static_cast<size_t>(i));
    return v;
}

BlockPlace block_place(const Bytes &package, size_t k) {
    const size_t entry = 28 + 12 * k;
    // Block offsets count from the data base stored at byte 20. Entry 1's fields start at byte 40:
    // four bytes of offset, then three of size.
    return {le(package, 20, 3) + le(package, entry, 4), le(package, entry + 4, 3)};
}

Bytes record_of_entry(const Bytes &package, size_t k) {
    const BlockPlace p = block_place(package, k);
    if (p.offset + p.size > package.size()) return {};
    const Bytes block(package.begin() + static_cast<long>(p.offset),
                      package.begin() + static_cast<long>(p.offset + p.size));
    Bytes record;
    return reference_unpack(block, record) > 0 ? record : Bytes{};
}

::testing::AssertionResult only_changed_blocks_differ(const Bytes &before, const Bytes &after,
                                                      const std::vector<size_t> &changed) {
    if (after.size() < before.size())
        return ::testing::AssertionFailure() << "the package shrank from " << before.size() << " to " << after.size();
    std::vector<bool> may_differ(before.size(), false);
    for (size_t k : changed) {
        const BlockPlace p = block_place(before, k);
        // The size field may claim bytes past the end of the file, hence the second bound.
        for (uint64_t i = p.offset; i < p.offset + p.size && i < before.size(); i++) may_differ[i] = true;
        // Seven bytes cover offset and size; the entry's other five must stay.
        for (size_t i = 28 + 12 * k; i < 28 + 12 * k + 7; i++) may_differ[i] = true;
    }
    for (size_t i = 0; i < before.size(); i++)
        if (!may_differ[i] && before[i] != after[i])
            return ::testing::AssertionFailure() << "byte " << i << " changed from " << int{before[i]} << " to "
                                                 << int{after[i]};
    return ::testing::AssertionSuccess();
}

std::vector<PackageEntry> with_images(std::vector<PackageEntry> entries,
                                      const std::vector<std::pair<size_t, TestImage>> &edits) {
    // Only the image is replaced; the entry's `block` still holds the old encoding.
    for (const auto &e : edits) entries[e.first].image = e.second;
    return entries;
}
