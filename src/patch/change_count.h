// The bytes that differ between two files: found, and counted with the
// sectors they lie in as the files are walked from their start (offsets
// only grow), what make and apply report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The first index from `i` on where the two pieces (n bytes each) differ,
// or n; long equal stretches are passed over a page at a time.
inline size_t first_difference(const uint8_t *a, const uint8_t *b, size_t i, size_t n) {
    constexpr size_t stride = 4096;
    while (n - i >= stride && memcmp(a + i, b + i, stride) == 0) i += stride;
    while (i < n && a[i] == b[i]) i++;
    return i;
}

struct ChangeCount {
    uint32_t sector_size = 0;  // 0: no sectors counted
    uint64_t bytes = 0;
    uint64_t sectors = 0;
    uint64_t last_sector = UINT64_MAX;
};

inline void count_change(ChangeCount &count, uint64_t offset) {
    count.bytes++;
    if (count.sector_size == 0) return;
    const uint64_t sector = offset / count.sector_size;
    if (sector != count.last_sector) count.sectors++;
    count.last_sector = sector;
}

// `n` bytes at `offset` compared; `before` holds the first `common` of
// them, and every byte past those (the file grows) counts.
inline void count_changes(ChangeCount &count, uint64_t offset, const uint8_t *before, size_t common,
                          const uint8_t *after, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (i >= common || before[i] != after[i]) count_change(count, offset + i);
}
