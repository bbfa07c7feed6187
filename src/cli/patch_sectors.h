// paco patch apply --in-place on a disc image's file: the sectors whose
// bytes the patch changes, gathered whole, and written through the disc
// writer's journal (sector_journal.h), so that a cut-short run leaves the
// image as it was before or after, and only those sectors are written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "disc_image.h"
#include "ppf.h"
#include "sector_write.h"

struct SectorChanges {
    DiscImage *image = nullptr;  // open and locked to write (open_settled_image)
    std::string path;            // its file
    FILE *in = nullptr;
    uint64_t length = 0;
    uint32_t sector_size = 0;
    std::vector<SectorWrite> writes;  // the changed sectors' new bytes, in order
    std::vector<SectorWrite> old;     // and their bytes before
    // The sector being gathered from the result's bytes in order.
    std::vector<uint8_t> before, after;
    uint64_t gathered = 0;  // result bytes seen
};

// The sectors a PPF's records (their new bytes, or for undo their old
// ones) change.
bool gather_ppf_sectors(SectorChanges &c, const PpfPatch &patch, bool undo, std::string &error);

// The result's bytes at `offset`, in order, with the image's bytes there
// (`here` of them: fewer past its end, which in place cannot be).
bool gather_result_bytes(SectorChanges &c, uint64_t offset, const uint8_t *before, size_t here, const uint8_t *after,
                         size_t n, std::string &error);
// The result's end: it must be as long as the image.
bool end_result_bytes(SectorChanges &c, std::string &error);

// The writes into the image through its journal, then `read_back`; where
// that fails the old sectors go back, through the journal too. From the
// write on, an interrupt says what it leaves.
bool write_changed_sectors(SectorChanges &c, const std::function<bool(std::string &)> &read_back, std::string &error);
