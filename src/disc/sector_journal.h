// Writing sectors into a disc image in place, all of them or none, after
// the model of a rollback journal. Before any sector of the image changes,
// the sectors about to be overwritten are saved, with their file, position
// and a checksum, in a journal beside the image (IMAGE.paco-journal), and
// the journal is flushed to the disk. Then the new sectors are written and
// flushed, and the journal removed: its removal is the moment the write
// counts as done.
//
// A write that was cut short (the program killed, the power gone) leaves
// the journal behind. Recovery looks for it: a complete journal (every
// checksum right) puts the old sectors back, so the image is as it was
// before the write; an incomplete one was cut short while it was being
// written, before any sector of the image changed, and is removed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sector_write.h"

// Where the journal of `image_path` (the CUE, BIN or ISO opened) lies.
std::string journal_path_of(const std::string &image_path);

// Writes every sector in place, journaled. Refuses (writing nothing) when a
// journal is already there, when the writes are refused by
// sector_writes_refusal, or when a sector lies past its file's end. On a
// failure after the journal is complete, the old sectors are put back
// before returning; where even that fails, the journal stays for the next
// recovery and the error says so.
bool write_sectors_journaled(const std::string &image_path, const std::vector<std::string> &track_files,
                             const std::vector<SectorWrite> &writes, std::string &error);

struct JournalRecovery {
    enum Outcome { no_journal, rolled_back, incomplete_removed } outcome = no_journal;
    size_t sectors = 0;   // put back (rolled_back)
    std::string message;  // what was done, in a line for the user; empty for no_journal
};

// Looks for the image's journal and settles it (see above). `track_files`
// are the image's track files as its sheet names them now (the image itself
// for a BIN or ISO): a journal may put sectors back into those only, so that
// one that came with an image from elsewhere cannot write into other files.
// False, with the journal kept, when a complete journal cannot be put back
// (it names another file; a track file missing, shorter than the journal
// says, not writable).
bool recover_interrupted_write(const std::string &image_path, const std::vector<std::string> &track_files,
                               JournalRecovery &recovery, std::string &error);

// --- pieces, for tests ----------------------------------------------------

// The journal's bytes for these old sectors (as read from the image before
// the write): what write_sectors_journaled writes and flushes first.
std::vector<uint8_t> journal_bytes(const std::string &image_path, const std::vector<std::string> &track_files,
                                   const std::vector<SectorWrite> &old_sectors);
