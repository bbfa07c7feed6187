// Replacing Form 1 files of a disc image by other bytes: the sectors that
// change, worked out over the image as the reader opened it (the result
// is read back by edit_check.h). A file keeps its first sector (LBA) and
// grows into the free sectors right behind it; only when asked may it move
// to the first free run large enough. A sector is free only when no tree
// names it and its user data is all zero: data that no file names may be
// read by its address. Its directory records' size (and, moved, their
// extent) change, in both byte orders, in every tree that names the file;
// nothing else of the file system.
//
// Only sectors whose bytes change are written. A rewritten sector gets
// fresh codes; every other sector keeps its bytes, wrong codes and all
// (pressed discs carry them on purpose).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "disc_image.h"
#include "free_space.h"
#include "sector_write.h"

struct ReplacedFile {
    std::string path;  // on the disc
    uint32_t old_lba = 0, new_lba = 0;
    uint32_t old_size = 0, new_size = 0;
    uint32_t old_sectors = 0, new_sectors = 0;
    bool moved = false;
    size_t sectors_written = 0;  // of the file's own sectors
    bool record_changed = false;
    uint32_t record_lba = 0;
    std::vector<uint32_t> other_record_lbas;  // the other trees' records' sectors that changed
    uint32_t digest = 0;  // of the new bytes (see bytes_digest)
};

// Why a file could not be replaced where it is: the numbers for the
// caller's message, which also names the ways out its command has.
struct FitProblem {
    uint64_t bytes_needed = 0;
    uint32_t sectors_needed = 0;
    uint32_t sectors_available = 0;  // the extent and the free sectors behind it
    bool no_free_run = false;        // a move was allowed and found no run
    // The sector behind the extent that stops the growth although no tree
    // names it: it holds data, or is no sound data sector.
    bool stopped_by_unnamed = false;
    bool stop_unsound = false;  // the stop is no sound data sector, not data
    uint32_t stop_lba = 0;
};

// The pending changes to one image: the new stored bytes of each sector to
// be written, and the sectors in use as they will be.
struct DiscEdit {
    const DiscImage *image = nullptr;
    std::map<uint32_t, std::vector<uint8_t>> sectors;  // LBA -> new stored bytes
    std::vector<SectorSpan> used;
    std::vector<ReplacedFile> replaced;
};

void begin_disc_edit(const DiscImage &image, DiscEdit &edit);

enum class ReplaceResult { replaced, does_not_fit, failed };

// Replaces the file at `path` (a Form 1 file of the image) by `bytes`.
// does_not_fit fills `problem` (and `error` with the same in words);
// failed says why in `error`. Nothing of the edit changes unless replaced.
ReplaceResult replace_disc_file(DiscEdit &edit, const std::string &path, const std::vector<uint8_t> &bytes,
                                bool allow_move, ReplacedFile &done, FitProblem &problem, std::string &error);

// The edit's sectors as writes into the image's track files, in LBA order.
std::vector<SectorWrite> edit_writes(const DiscEdit &edit);
// The stored bytes those sectors have now, in the same order (for putting
// them back).
bool edit_old_sectors(const DiscEdit &edit, std::vector<SectorWrite> &old, std::string &error);

// A CRC-32 of the bytes (the EDC's), continued from `crc`: enough to tell
// a file read back from one that changed.
uint32_t bytes_digest(const uint8_t *bytes, size_t length, uint32_t crc = 0);
