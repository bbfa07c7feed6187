// A sector to be written into a disc image: which of the image's track
// files, where in it, and the sector's new bytes (2,352 for a raw sector,
// 2,048 for an ISO's). The track files are the caller's list of paths, as
// the reader opened them (a CUE's FILE names joined with its folder; the
// image itself for a single BIN or ISO).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SectorWrite {
    size_t file = 0;      // index into the track file list
    uint64_t offset = 0;  // byte offset of the sector in that file
    std::vector<uint8_t> bytes;
};

// Why the writes cannot be made as given, or "" when they can: a file
// index outside the list, a size other than 2,048 or 2,352, or two writes
// over one byte.
std::string sector_writes_refusal(const std::vector<std::string> &track_files,
                                  const std::vector<SectorWrite> &writes);
