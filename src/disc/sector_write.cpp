/*
 * Vets a batch of sector writes without making any: each is checked alone in the caller's order,
 * then pointers to them are sorted by file and offset so overlaps show between neighbours. The
 * first problem found is returned.
 */
#include "sector_write.h"

#include <algorithm>

std::string sector_writes_refusal(const std::vector<std::string> &track_files,
                                  const std::vector<SectorWrite> &writes) {
    std::vector<const SectorWrite *> sorted;
    for (const SectorWrite &w : writes) {
        if (w.file >= track_files.size())
            return "a sector for track file " + std::to_string(w.file + 1) + " of " +
                   std::to_string(track_files.size());
        if (w.bytes.size() != 2048 && w.bytes.size() != 2352)
            return track_files[w.file] + ": a sector of " + std::to_string(w.bytes.size()) +
                   " bytes at byte " + std::to_string(w.offset) + " (2,048 or 2,352 are sectors)";
        sorted.push_back(&w);
    }
    std::sort(sorted.begin(), sorted.end(), [](const SectorWrite *a, const SectorWrite *b) {
        return a->file != b->file ? a->file < b->file : a->offset < b->offset;
    });
    for (size_t i = 1; i < sorted.size(); i++) {
        const SectorWrite &a = *sorted[i - 1], &b = *sorted[i];
        // Sorting keeps this unsigned difference from wrapping. After 2,352 bytes at 0, a sector
        // at 2,048 is refused; one at 2,352 passes.
        if (a.file == b.file && b.offset - a.offset < a.bytes.size())
            return track_files[a.file] + ": two sectors written over byte " + std::to_string(b.offset);
    }
    return "";
}
