// Where a file's new sectors can go in a data track: a map of the sectors
// in use (the system area, the volume descriptors, every tree's path
// tables, directories and files' extents, as the reader gathers them) and
// the runs between them, which no tree names. Whether such a sector may
// take new bytes also depends on what it holds (disc_image.h:
// sector_contents). Sector numbers are disc addresses (LBA).
#pragma once

#include <cstdint>
#include <vector>

// The sectors [first, first + count).
struct SectorSpan {
    uint32_t first = 0;
    uint32_t count = 0;
    uint64_t end() const { return uint64_t{first} + count; }
};

// Sorted by their first sector, spans that overlap or touch made one.
void merge_spans(std::vector<SectorSpan> &spans);

struct SectorMap {
    uint32_t track_first = 0;
    uint64_t track_end = 0;         // one past the track's last sector
    std::vector<SectorSpan> used;   // sorted, merged, within the track
};

// Sectors at the start of a volume that belong to no file (the system
// area); always in use.
constexpr uint32_t system_area_sectors = 16;

// The map of a track of `track_sectors` sectors from `track_first`. `used`
// may come in any order and overlap; what lies outside the track is left
// out. The track's first 16 sectors (its system area) are always in use.
SectorMap make_sector_map(uint32_t track_first, uint32_t track_sectors, const std::vector<SectorSpan> &used);

bool sector_in_use(const SectorMap &map, uint32_t lba);

// The free run right behind an extent: from its end up to the next sector
// in use or the track's end. Count 0 when the next sector is in use or the
// extent ends at (or past) the track's end.
SectorSpan free_run_after(const SectorMap &map, const SectorSpan &extent);

// Whether the file whose extent this is can grow (or shrink) to
// `new_count` sectors without moving: in its own sectors and the free run
// behind them.
bool fits_in_place(const SectorMap &map, const SectorSpan &extent, uint32_t new_count);

// Every run of sectors of the track that is not in use, lowest first.
std::vector<SectorSpan> free_runs(const SectorMap &map);

// The first (lowest) free run of `count` sectors in the track, as
// {first, count}; false when there is none or `count` is 0.
bool first_free_run(const SectorMap &map, uint32_t count, SectorSpan &found);
