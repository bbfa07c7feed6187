/*
 * Keeps track of which sectors of a track are taken and finds the gaps between them.
 * make_sector_map brings the used spans into sorted, disjoint form, and the searches and gap walks
 * depend on that form. Free means only that no used span covers a sector; what the sector holds is
 * not looked at here. Ends are exclusive and computed in 64 bits, so they cannot wrap.
 */
#include "free_space.h"

#include <algorithm>
#include <utility>

namespace {

// The first used span that ends after `lba`.
std::vector<SectorSpan>::const_iterator first_ending_after(const SectorMap &map, uint64_t lba) {
    // The binary search works because merged spans have rising ends. With a used span {100, 20},
    // sector 119 finds that span and sector 120 the one after it.
    return std::upper_bound(map.used.begin(), map.used.end(), lba,
                            [](uint64_t value, const SectorSpan &s) { return value < s.end(); });
}

}  // namespace

SectorMap make_sector_map(uint32_t track_first, uint32_t track_sectors, const std::vector<SectorSpan> &used) {
    SectorMap map;
    map.track_first = track_first;
    map.track_end = uint64_t{track_first} + track_sectors;
    std::vector<SectorSpan> spans = used;
    // The system area at the track's start counts as used even if no caller names it, so no free
    // run begins there.
    spans.push_back({track_first, system_area_sectors});
    for (const SectorSpan &s : spans) {
        const uint64_t first = std::max<uint64_t>(s.first, track_first);
        const uint64_t end = std::min(s.end(), map.track_end);
        // Clips to the track: with a track starting at 100, {90, 20} becomes {100, 10}. Empty
        // spans and those wholly outside drop out.
        if (first < end)
            map.used.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(end - first)});
    }
    merge_spans(map.used);
    return map;
}

void merge_spans(std::vector<SectorSpan> &spans) {
    std::sort(spans.begin(), spans.end(), [](const SectorSpan &a, const SectorSpan &b) { return a.first < b.first; });
    std::vector<SectorSpan> merged;
    for (const SectorSpan &s : spans) {
        // Touching spans join too: {10, 5} and {15, 3} become {10, 8}. Taking the larger end keeps
        // a span from shrinking when the next one lies inside it.
        if (!merged.empty() && s.first <= merged.back().end()) {
            SectorSpan &last = merged.back();
            last.count = static_cast<uint32_t>(std::max(last.end(), s.end()) - last.first);
        } else {
            merged.push_back(s);
        }
    }
    spans = std::move(merged);
}

bool sector_in_use(const SectorMap &map, uint32_t lba) {
    const auto it = first_ending_after(map, lba);
    return it != map.used.end() && it->first <= lba;
}

SectorSpan free_run_after(const SectorMap &map, const SectorSpan &extent) {
    const uint64_t from = extent.end();
    if (from >= map.track_end || from < map.track_first)
        return {static_cast<uint32_t>(std::min<uint64_t>(from, UINT32_MAX)), 0};
    const auto next = first_ending_after(map, from);
    // When the extent ends inside a used span, that span starts before from, and the maximum turns
    // the run into an empty one instead of letting the subtraction wrap.
    const uint64_t until = next == map.used.end() ? map.track_end : std::max<uint64_t>(next->first, from);
    return {static_cast<uint32_t>(from), static_cast<uint32_t>(until - from)};
}

bool fits_in_place(const SectorMap &map, const SectorSpan &extent, uint32_t new_count) {
    // Also keeps the subtraction below from going under zero.
    if (new_count <= extent.count)
        return true;
    return free_run_after(map, extent).count >= new_count - extent.count;
}

std::vector<SectorSpan> free_runs(const SectorMap &map) {
    std::vector<SectorSpan> runs;
    uint64_t from = map.track_first;
    for (const SectorSpan &s : map.used) {
        if (s.first > from) runs.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(s.first - from)});
        // from is the end of the used part so far, so each gap runs from there to the next span.
        // For a track 0 to 100 with {0, 20} and {50, 10} used, the runs are {20, 30} and {60, 40}.
        from = std::max(from, s.end());
    }
    if (map.track_end > from) runs.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(map.track_end - from)});
    return runs;
}

// Takes the lowest run that is long enough, not the tightest, and returns just its first count
// sectors. found is untouched on false, which is also the answer for a count of 0.
bool first_free_run(const SectorMap &map, uint32_t count, SectorSpan &found) {
    if (count == 0)
        return false;
    const std::vector<SectorSpan> runs = free_runs(map);
    const auto run = std::find_if(runs.begin(), runs.end(), [count](const SectorSpan &r) { return r.count >= count; });
    if (run == runs.end())
        return false;
    found = {run->first, count};
    return true;
}
