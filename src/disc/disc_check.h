// An image's health in one pass over every sector of its data tracks: each
// raw sector's sync, header address and mode and, where its form carries
// them, its EDC and P and Q parity; the sectors a track file cut short does
// not hold; and, where the file system can be read, what each bad sector
// belongs to. Nothing is changed: a pressed disc may carry wrong codes on
// purpose, and the check only reports them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disc_image.h"

// Consecutive sectors with the same fault.
struct BadRun {
    uint32_t first = 0;
    uint32_t count = 0;
    std::string faults;  // in words: "EDC, Q parity (diagonal 7)", "the track file ends before it"
    bool missing = false;  // the track file does not hold the sectors (or not all of the first)
    uint64_t end() const { return uint64_t{first} + count; }
};

struct DiscCheck {
    uint64_t sectors = 0;       // of every track, audio included
    uint64_t data_sectors = 0;  // of the data tracks, each checked
    std::vector<BadRun> bad;    // lowest first
};

// The faults of one stored raw sector of a track of `mode` at `lba`, in
// words; "" when it is sound. Fast for sound sectors (the encoder's codes
// computed again and compared); a bad one is described by the separate
// checker (sector_check.h).
std::string raw_sector_faults(TrackMode mode, uint32_t lba, const uint8_t *sector);

// Every sector of the image's data tracks read once, in pieces that up to
// `threads` threads (0: as many as the host has, at most 8) each read and
// check. False with the reason when a track file cannot be read.
bool check_disc_sectors(const DiscImage &image, unsigned threads, DiscCheck &check, std::string &error);

// What a sector belongs to: the paths of the files and folders ("DATA/")
// whose extents hold it, else "the system area", "the volume descriptors
// and path tables" for the volume's other sectors some tree names, or
// "(unnamed)". Without a file system (`image.entries` and `used` empty),
// nothing.
std::vector<std::string> sector_owners(const DiscImage &image, const SectorSpan &span);
