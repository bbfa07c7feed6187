// The bytes that differ between two files and the sectors they lie in,
// counted as the files are walked from their start (offsets only grow):
// what make and apply report.
#pragma once

#include <cstddef>
#include <cstdint>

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
