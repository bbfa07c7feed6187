/*
 * Opens disc images under file locks and writes edits to them so that a failed or interrupted run
 * can be undone. open_settled_image finds the track files, locks them, settles a leftover journal
 * and reads the image again; the locks then live in the DiscImage. write_disc_edit takes that
 * image and either writes its sectors in place through the journal or builds a new image, and both
 * ways end in the same read-back check. The interrupt message is replaced as the work advances, so
 * it tells what a stop at that moment leaves behind.
 */
#include "disc_write.h"

#include <algorithm>
#include <cstdio>

#include "edit_check.h"
#include "host_files.h"
#include "host_interrupt.h"
#include "host_lock.h"
#include "image_copy.h"
#include "paco_common.h"
#include "sector_journal.h"

namespace {

void say_error(const std::string &what) {
    // What was already printed goes out first, so the error follows it when both streams end up in
    // the same place.
    fflush(stdout);
    fprintf(stderr, "paco: %s\n", what.c_str());
}

// The image's track files, each once (two FILE lines may name one file:
// its second lock would wait for the first).
std::vector<std::string> files_to_lock(const DiscImage &tracks) {
    std::vector<std::string> paths;
    for (const TrackFile &f : tracks.files)
        if (std::none_of(paths.begin(), paths.end(), [&f](const std::string &p) { return same_file(p, f.path); }))
            paths.push_back(f.path);
    return paths;
}

// Why the lock on `path` is busy: an exclusive one is kept from a writer,
// a shared one from readers only.
std::string busy_text(const std::string &path, LockMode wanted) {
    FileLock probe;
    std::string ignored;
    // A refused shared lock already means a writer, so the probe is tried just for a refused
    // exclusive one: if a shared lock is then granted, the holders are readers.
    const bool readers = wanted == LockMode::exclusive &&
                         lock_file(path, LockMode::shared, probe, ignored) == LockResult::locked;
    return path + " is being " + (readers ? "read" : "written") + " by another paco command; try again once it has ended";
}

bool lock_track_files(const std::vector<std::string> &paths, LockMode mode, std::vector<FileLock> &locks) {
    locks.clear();
    for (const std::string &path : paths) {
        // The lock is added to the list before it is taken, so that lock_file fills the element
        // that will hold it.
        locks.emplace_back();
        std::string error;
        const LockResult result = lock_file(path, mode, locks.back(), error);
        if (result == LockResult::busy) error = busy_text(path, mode);
        if (result != LockResult::locked) {
            // All or nothing: when the third of three files is busy, the two locks already taken
            // are given up as well.
            locks.clear();
            say_error(error);
            return false;
        }
    }
    return true;
}

bool relock_track_files(const std::vector<std::string> &paths, LockMode mode, std::vector<FileLock> &locks) {
    // locks[i] belongs to paths[i], so `paths` must be the same list, in the same order, that
    // lock_track_files was given. A failure drops the whole set, the locks already changed
    // included.
    for (size_t i = 0; i < locks.size(); i++) {
        std::string error;
        const LockResult result = relock_file(locks[i], mode, error);
        if (result == LockResult::busy) error = busy_text(paths[i], mode);
        if (result != LockResult::locked) {
            locks.clear();
            say_error(error);
            return false;
        }
    }
    return true;
}

std::string refusal_to_write(const JournalImage &journal) {
    for (const JournalFile &f : journal.files) {
        if (f.data_end == f.data_begin) continue;  // no sector of it is written
        std::string refusal = track_write_refusal(f.path);
        if (!refusal.empty()) return refusal;
    }
    return "";
}

// Settles the image's journal, the exclusive lock held.
bool settle_disc_journal(const JournalImage &journal, const std::vector<std::string> &found) {
    std::string error;
    JournalRecovery recovery;
    bool ok = true;
    // `found` must not be empty, since found[0] is read below. With two journals nothing here
    // tells which one holds the right old sectors, so neither is applied.
    if (found.size() > 1) {
        error = "two journals of cut-short writes name its track files, " + found[0] + " and " + found[1] +
                ": neither is put back, and both are kept";
        ok = false;
    } else {
        ok = recover_interrupted_write(journal, found[0], recovery, error);
    }
    if (!ok) {
        say_error(journal.image + ": a journal of a cut-short write is there and cannot be settled: " + error);
        return false;
    }
    if (!recovery.message.empty()) say_error(recovery.message);
    return true;
}

bool same_track_files(const DiscImage &a, const DiscImage &b) {
    // The counts are compared first, because std::equal walks b.files for as long as a.files
    // lasts. Paths and lengths are compared, not contents.
    return a.files.size() == b.files.size() &&
           std::equal(a.files.begin(), a.files.end(), b.files.begin(),
                      [](const TrackFile &x, const TrackFile &y) { return x.path == y.path && x.length == y.length; });
}

void say_on_interrupt(const std::string &command, const std::string &what) {
    set_interrupt_message(command + ": interrupted; " + what);
}

}  // namespace

std::string image_error(const std::string &image, const std::string &error) {
    // For image GAME.cue, "GAME.bin: read failed" becomes "GAME.cue: GAME.bin: read failed"; for
    // image GAME.bin the same error stays as it is.
    return error.find(image + ": ") != std::string::npos ? error : image + ": " + error;
}

std::string sectors_text(uint64_t n) { return thousands(n) + (n == 1 ? " sector" : " sectors"); }

bool lock_image_for_reading(DiscImage &image) {
    // Collected in a local list and moved over at the end, so a failure leaves image.locks as it
    // was.
    std::vector<FileLock> locks;
    if (!lock_track_files(files_to_lock(image), LockMode::shared, locks)) return false;
    image.locks = std::move(locks);
    return true;
}

bool open_settled_image(const std::string &path, DiscImage &image, ImageAccess access) {
    // The sheet (or the file's first sectors) says which files to lock;
    // once they are locked everything is read again.
    DiscImage tracks;
    std::string error;
    if (!open_disc_tracks(path, tracks, error)) {
        say_error(error);
        return false;
    }
    const JournalImage journal = journal_image_of(tracks);
    // Asked before any lock is taken or journal settled, so a refused write leaves the image as it
    // was found.
    const std::string refusal = access == ImageAccess::write ? refusal_to_write(journal) : "";
    if (!refusal.empty()) {
        say_error(refusal + "; nothing was written");
        return false;
    }
    const std::vector<std::string> paths = files_to_lock(tracks);
    const LockMode mode = access == ImageAccess::write ? LockMode::exclusive : LockMode::shared;
    std::vector<FileLock> locks;
    if (!lock_track_files(paths, mode, locks)) return false;
    // Looked for behind the locks: a writer still at work holds its files exclusively, so a
    // journal found now is not one in use by it.
    const std::vector<std::string> found = journals_of(journal, path);
    if (!found.empty()) {
        // Settling can write to the track files, which a shared lock does not cover. A reader
        // therefore trades up to an exclusive lock for this step and back to a shared one after
        // it, letting other readers in again.
        if (mode == LockMode::shared && !relock_track_files(paths, LockMode::exclusive, locks)) return false;
        if (!settle_disc_journal(journal, found)) return false;
        if (mode == LockMode::shared && !relock_track_files(paths, LockMode::shared, locks)) return false;
    }
    // This read counts, not the first one: the tracks were first read without locks, and settling
    // a journal may have changed sectors since.
    if (!open_disc_image(path, image, error)) {
        say_error(error);
        return false;
    }
    // The locks were chosen from the first read. If the sheet now names other files, or a length
    // differs, they may not cover what was just opened, so the image is emptied and refused.
    if (!same_track_files(tracks, image)) {
        image = DiscImage{};
        say_error(path + ": its track files changed while it was being opened; nothing was read");
        return false;
    }
    image.locks = std::move(locks);
    return true;
}

void handle_disc_write_interrupts(const std::string &command, bool in_place, const std::string &output) {
    handle_interrupts(command + ": interrupted; " + (in_place ? "nothing was written" : output + " not written"));
}

std::string disc_output_refusal(const DiscImage &image, const DiscOutput &out) {
    // Writing in place has no output to check; the rest concerns a new image, whose name must
    // match the kind of the input.
    if (out.in_place) return "";
    const bool cue = ends_with_any_case(out.output, ".cue");
    if (opened_from_sheet(image) && !cue)
        return out.output + ": the image is a CUE sheet with its track files, so its copy is one too: name it .cue";
    if (!opened_from_sheet(image) && cue)
        return out.output + ": the image is a single " + (image.raw() ? "BIN" : "ISO") + " file: name its copy .bin or .iso";
    // Before any work: an output paco cannot write would throw it away.
    std::string error;
    const bool writable = out.dry_run ? check_target_of_dry_run(out.output, error) : check_target(out.output, error);
    if (!writable) return out.output + ": " + error;
    return "";
}

bool write_sectors_read_back(DiscImage &image, const std::vector<SectorWrite> &writes,
                             const std::vector<SectorWrite> &old, const std::string &command, const std::string &shown,
                             const std::function<bool(std::string &)> &read_back, std::string &error) {
    const JournalImage journal = journal_image_of(image);
    for (TrackFile &f : image.files) f.stream.reset();  // written below, read again by the check
    // Called as the journaled write passes its steps. Before the journal is on disk the earlier
    // message still holds; after that the journal can restore the image, and once it is gone the
    // change stands.
    const auto steps = [&command, &shown](JournalStep step) {
        say_on_interrupt(command, step == JournalStep::journal_on_disk
                                      ? shown + " is put back as it was by the next paco command that opens it"
                                      : "the change is complete");
    };
    // Returns without the undo below, which is meant for a write that went through but did not
    // read back.
    if (!write_sectors_journaled(journal, writes, error, steps)) return false;
    if (read_back(error)) return true;
    say_on_interrupt(command, shown + " keeps the change, which did not read back");
    const auto undo_steps = [&command, &shown](JournalStep step) {
        // Just the last step changes the message: until the undo's journal is removed, the image
        // is still described as keeping the change.
        if (step == JournalStep::journal_removed) say_on_interrupt(command, shown + " is as it was");
    };
    std::string undo_error;
    // The undo is a journaled write of its own. Even when it succeeds the result is false, with
    // the read-back's reason first in `error` and the outcome of the undo after it.
    if (write_sectors_journaled(journal, old, undo_error, undo_steps)) error += "; the old sectors were put back";
    else error += "; putting the old sectors back failed too: " + undo_error;
    return false;
}

bool open_staged_image(const StagedImage &staged, DiscImage &image, std::string &error) {
    if (staged.cue_sheet) return open_disc_sheet_text(staged.sheet_text, staged.output, image, error);
    // A single-file image is its first track file; the emptiness test comes first because
    // track_files[0] needs an element.
    return !staged.track_files.empty() && open_disc_image(staged.track_files[0], image, error);
}

namespace {

bool read_back(const DiscImage &result, const DiscEdit &edit, const DiscOutput &out,
               const std::vector<FileDigest> &before, std::string &error) {
    // A null list limits the check to what the edit changed; digests are passed on just for
    // verify_all.
    return verify_disc_edit(result, edit, out.verify_all ? &before : nullptr, error);
}

bool write_in_place(DiscImage &image, const DiscEdit &edit, const DiscOutput &out,
                    const std::vector<FileDigest> &before, std::string &error) {
    std::vector<SectorWrite> old;  // what goes back should the check fail
    // Must come before the write, which overwrites these very sectors; if they cannot be read,
    // nothing is written.
    if (!edit_old_sectors(edit, old, error)) return false;
    const auto check = [&](std::string &why) {
        // Opened afresh from its path, so the check sees what is in the files and not what `image`
        // remembers from before the write.
        DiscImage result;
        if (!open_disc_image(image.path, result, why)) return fail(why, "read back: " + why);
        return read_back(result, edit, out, before, why);
    };
    return write_sectors_read_back(image, edit_writes(edit), old, out.command, image.path, check, error);
}

bool write_new_image(const DiscImage &image, const DiscEdit &edit, const DiscOutput &out,
                     const std::vector<FileDigest> &before, std::string &error) {
    const ImageFiles input{image.path, opened_from_sheet(image), track_file_paths(image)};
    const auto check = [&](const StagedImage &staged, std::string &why) {
        DiscImage result;
        if (!open_staged_image(staged, result, why)) {
            why = "read back: " + why;
            return false;
        }
        return read_back(result, edit, out, before, why);
    };
    std::vector<std::string> written;
    // Runs once the new image is in place, from when an interrupt can no longer leave the output
    // unwritten.
    const auto placed = [&out] { say_on_interrupt(out.command, out.output + " is written"); };
    if (write_image_copy(input, edit_writes(edit), out.output, check, written, error, placed)) return true;
    // An empty `written` means no output file was replaced, so the error can promise that the
    // output is untouched.
    if (written.empty()) error += " (" + out.output + " is left as it was)";
    return false;
}

}  // namespace

bool write_disc_edit(DiscImage &image, const DiscEdit &edit, const DiscOutput &out, std::string &error) {
    // With no sectors to write, neither the journal nor the check is needed, but the streams are
    // closed as on the other paths. A new image is still written for an empty edit, as it is a
    // full copy.
    if (out.in_place && edit.sectors.empty()) {
        for (TrackFile &f : image.files) f.stream.reset();
        return true;
    }
    // Taken before the write, since in place the old contents are gone afterwards.
    const std::vector<FileDigest> before = out.verify_all ? file_digests(image) : std::vector<FileDigest>{};
    // The copy opens the track files itself; the check reads the result anew.
    const bool ok = out.in_place ? write_in_place(image, edit, out, before, error)
                                 : write_new_image(image, edit, out, before, error);
    for (TrackFile &f : image.files) f.stream.reset();
    return ok;
}

std::string replaced_file_line(const ReplacedFile &r) {
    // For a file grown from 3,000 to 5,000 bytes: "DATA/MAP.PKG: 5,000 bytes (were 3,000), 3
    // sectors from sector 200 (were 2); 3 sectors of the file written". Sector addresses are
    // printed without separators, counts with them.
    std::string line = r.path + ": " + thousands(r.new_size) + " bytes (were " + thousands(r.old_size) +
                       "), " + sectors_text(r.new_sectors) + " from sector " + std::to_string(r.new_lba) +
                       " (were " + thousands(r.old_sectors) + "); " + sectors_text(r.sectors_written) +
                       " of the file written";
    line += r.record_changed ? ", its directory record (sector " + std::to_string(r.record_lba) + ") updated"
                             : ", its directory record unchanged";
    for (uint32_t lba : r.other_record_lbas) line += ", its record in another tree (sector " + std::to_string(lba) + ") too";
    // A moved file adds a second line, so the result can hold a newline in the middle.
    if (r.moved)
        line += "\n" + r.path + ": moved from sector " + std::to_string(r.old_lba) + " to sector " +
                std::to_string(r.new_lba) + ": a game that reads the file by its sector address will not find it there";
    return line;
}
