// Writing sectors into a disc image in place, all of them or none, after
// the model of a rollback journal. Before any sector of the image changes,
// the sectors about to be overwritten are saved, with the track files they
// belong to (by name and length) and a checksum, in a journal beside the
// data track's file (GAME.bin.paco-journal, GAME.iso.paco-journal: one
// journal per image, whichever sheet or file it is opened by), created
// exclusively and flushed to the disk. Then the new sectors are written
// and flushed, and the journal removed: its removal is the moment the
// write counts as done.
//
// A write that was cut short (the program killed, the power gone) leaves
// the journal behind. Recovery settles it: a complete journal (its checksum
// right) puts the old sectors back, so the image is as it was before the
// write; an incomplete one was cut short while it was being written, before
// any sector of the image changed, and is removed. A journal that cannot be
// read, is of a version this program does not know, or names files or
// lengths that are not the image's, is refused and kept: never applied,
// never removed. Recovery writes only whole sectors, at sector boundaries,
// inside the data track of the journal's own track files, and never into a
// link or a read-only file.
//
// The previous release named the journal after the file opened
// (GAME.cue.paco-journal for a sheet) and kept no lengths (version 1); such
// a journal is paco's own and is settled as well, with every other check.
//
// Whoever calls these holds the image's exclusive lock (host_lock.h), so no
// other paco command writes or settles the image meanwhile.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "disc_image.h"
#include "sector_write.h"

// A track file as its journal sees it: its length, and the bytes of the
// data track in it, where alone sectors may be written or put back.
struct JournalFile {
    std::string path;  // as the image names it
    uint64_t length = 0;
    uint64_t data_begin = 0, data_end = 0;  // the data track's bytes; equal where the file holds none of it
    uint32_t sector_size = 0;               // the data track's: 2,352 or 2,048
};

// An image as its journal sees it.
struct JournalImage {
    std::string image;    // what was opened (the CUE, BIN or ISO), for messages
    std::string journal;  // where its journal lies
    std::vector<JournalFile> files;  // in the order of DiscImage::files
};

// Where the journal of a data track's file lies.
std::string journal_path_of(const std::string &data_track_file);

// The image opened by open_disc_tracks as its journal sees it.
JournalImage journal_image_of(const DiscImage &tracks);

// Why paco may not write into the track file, or "": it is a link ("GAME.bin
// is a link; paco writes only into the file itself") or read-only.
std::string track_write_refusal(const std::string &path);

// The journal files that are the image's: its own, the one beside the file
// a link names, and a journal of the previous release beside the sheet
// opened (`opened`) or, complete and naming one of the image's track files,
// beside any other sheet in the folders of the sheet and the data track.
std::vector<std::string> journals_of(const JournalImage &image, const std::string &opened);

// The moments of a journaled write that change what an interrupt leaves.
enum class JournalStep : uint8_t {
    journal_on_disk,  // from here a cut leaves the journal, which puts the old sectors back
    journal_removed,  // from here the change is complete
};
using JournalSteps = std::function<void(JournalStep)>;

// Writes every sector in place, journaled. Refuses (writing nothing) when a
// journal is already there, when the writes are refused by
// sector_writes_refusal, when a write is no whole sector of its file's
// data track, or when a written file may not be written
// (track_write_refusal). On a failure after the journal is complete, the
// old sectors are put back before returning; where even that fails, the
// journal stays for the next recovery and the error says so. Where only
// the journal's removal cannot be confirmed on the disk, the error says
// that the change is complete.
bool write_sectors_journaled(const JournalImage &image, const std::vector<SectorWrite> &writes, std::string &error,
                             const JournalSteps &steps = {});

struct JournalRecovery {
    enum Outcome { no_journal, rolled_back, incomplete_removed } outcome = no_journal;
    size_t sectors = 0;   // put back (rolled_back)
    std::string message;  // what was done, in a line for the user; empty for no_journal
};

// Settles the journal file `journal` (one of journals_of) as above. False,
// with the journal kept and the reason, when it is refused or a complete
// journal cannot be put back.
bool recover_interrupted_write(const JournalImage &image, const std::string &journal, JournalRecovery &recovery,
                               std::string &error);

// What recover_interrupted_write would do with the journal file `journal`
// (one of journals_of), found out without doing it, for a report that
// changes nothing.
struct JournalState {
    enum Outcome { no_journal, would_roll_back, would_remove_incomplete, would_refuse } outcome = no_journal;
    std::string journal;  // where it is looked for
    size_t sectors = 0;   // would_roll_back: the sectors it would put back
    std::string refusal;  // would_refuse: why, as recovery would say it
};
void inspect_journal(const JournalImage &image, const std::string &journal, JournalState &state);

// --- pieces, for tests ----------------------------------------------------

// The journal's bytes for these old sectors (as read from the image before
// the write): what write_sectors_journaled writes and flushes first.
std::vector<uint8_t> journal_bytes(const JournalImage &image, const std::vector<SectorWrite> &old_sectors);
