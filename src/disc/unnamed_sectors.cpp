// What the volume keeps outside its trees: the runs of sectors that no
// tree names and that hold data, found by reading each sector no tree
// names.
#include <algorithm>

#include "disc_image.h"

SectorMap volume_map(const DiscImage &image, const std::vector<SectorSpan> &used) {
    const Track &track = image.tracks[image.data_track];
    uint32_t sectors = track.end_lba() - track.start_lba;
    if (image.volume_sectors > 0) sectors = std::min(sectors, image.volume_sectors);
    return make_sector_map(track.start_lba, sectors, used);
}

bool unnamed_data_runs(const DiscImage &image, const std::vector<SectorSpan> &used, std::vector<SectorSpan> &runs,
                       std::string &error) {
    runs.clear();
    std::vector<SectorContent> contents;
    for (const SectorSpan &free : free_runs(volume_map(image, used))) {
        if (!sector_contents(image, free, contents, error)) return false;
        for (uint32_t k = 0; k < free.count; k++) {
            if (contents[k] == SectorContent::zero) continue;
            if (!runs.empty() && runs.back().end() == uint64_t{free.first} + k) runs.back().count++;
            else runs.push_back({free.first + k, 1});
        }
    }
    return true;
}
