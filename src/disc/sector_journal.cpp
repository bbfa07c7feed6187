#include "sector_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "host_durable.h"
#include "host_files.h"
#include "host_interrupt.h"
#include "host_positions.h"
#include "paco_common.h"
#include "sector_codes.h"

// The journal, all numbers little-endian (version 2):
//   "PACO-JOURNAL" and the format's version (u32), the count of track files
//   it changes (u32); per file: how it is named (u8: 1 relative to the
//   journal's folder, 0 as given), the name's length (u16) and bytes, and
//   the file's length (u64); the entry count (u32); per entry: the file's
//   index in that list (u32), the offset (u64), the sector's size (u32)
//   and old bytes;
//   then "DONE", the length of everything before it (u64) and its
//   checksum (u32).
// Version 1, the previous release's, had no file list: each entry named its
// file itself (u8, u16 and the name as above), then the offset, the size,
// the old bytes and the entry's own checksum (u32).
// A checksum is the EDC's CRC started from all ones and inverted, so that a
// run of zero bytes (what a cut-short write often leaves) never checks.

namespace {

constexpr char journal_magic[] = "PACO-JOURNAL";
constexpr size_t magic_size = 12;
constexpr uint32_t journal_version = 2;
constexpr uint32_t first_release_version = 1;
constexpr char trailer_magic[] = "DONE";
constexpr char journal_suffix[] = ".paco-journal";

using File = std::unique_ptr<FILE, int (*)(FILE *)>;

// The unique_ptr skips fclose for a null stream, so a failed open needs no cleanup. The result of
// fclose is lost on this path, which is why writers call flush_to_disk before they let a stream
// go.
File open_file(const std::string &path, const char *mode) { return File(fopen(path.c_str(), mode), fclose); }

uint32_t checksum_of(const uint8_t *bytes, size_t length) { return ~edc_of(bytes, length, 0xFFFFFFFFu); }

// Reads numbers and bytes off the journal; once past its end it stays
// failed, and everything it gives is zero.
struct JournalReader {
    const std::vector<uint8_t> &bytes;
    // Never exceeds bytes.size(), so the subtractions below cannot wrap around.
    size_t at = 0;
    bool ok = true;

    // Builds the value from the highest byte down: the bytes 34 12 read with size 2 give 0x12,
    // then 0x1234. Size may be at most 8, the width of the result.
    uint64_t number(int size) {
        if (!ok || bytes.size() - at < static_cast<size_t>(size)) {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = size - 1; i >= 0; i--)
            v = v << 8 | bytes[at + static_cast<size_t>(i)];
        at += static_cast<size_t>(size);
        return v;
    }
    // Returns a pointer into the journal's buffer, not a copy. The length is compared with what
    // remains before anything moves, so an oversized length read from the file fails instead of
    // running past the end.
    const uint8_t *take(uint64_t size) {
        if (!ok || bytes.size() - at < size) {
            ok = false;
            return nullptr;
        }
        const uint8_t *p = bytes.data() + at;
        at += static_cast<size_t>(size);
        return p;
    }
};

// Track files are named relative to the journal's folder where they lie
// in it or below, so that the image's folder can move between a cut-short
// write and its recovery.
void append_name(std::vector<uint8_t> &out, const std::string &journal, const std::string &track_file) {
    const std::string folder = folder_prefix_of(journal);
    const bool relative = track_file.compare(0, folder.size(), folder) == 0 && track_file.size() > folder.size();
    const std::string name = relative ? track_file.substr(folder.size()) : track_file;
    out.push_back(relative ? 1 : 0);
    append_le(out, name.size(), 2);
    out.insert(out.end(), name.begin(), name.end());
}

std::string read_name(JournalReader &r, const std::string &journal) {
    const bool relative = r.number(1) == 1;
    const uint64_t length = r.number(2);
    const uint8_t *name = r.take(length);
    if (name == nullptr) return "";
    const std::string stored(reinterpret_cast<const char *>(name), length);
    return relative ? folder_prefix_of(journal) + stored : stored;
}

struct JournalEntry {
    size_t file = 0;  // index into ParsedJournal::files
    uint64_t offset = 0;
    // Points into the buffer given to parse_journal, which must outlive the entry and stay
    // unchanged.
    const uint8_t *bytes = nullptr;
    uint32_t size = 0;
};

struct ParsedJournal {
    enum State { incomplete, other_version, complete } state = incomplete;
    uint32_t version = 0;
    std::vector<std::string> files;     // resolved
    std::vector<uint64_t> lengths;      // each file's length at the write; none in version 1
    std::vector<JournalEntry> entries;
};

size_t file_index(std::vector<std::string> &files, const std::string &name) {
    const auto at = std::find(files.begin(), files.end(), name);
    if (at != files.end()) return static_cast<size_t>(at - files.begin());
    files.push_back(name);
    return files.size() - 1;
}

bool read_first_release_entries(JournalReader &r, const std::string &journal, ParsedJournal &parsed) {
    const uint64_t count = r.number(4);
    for (uint64_t i = 0; i < count && r.ok; i++) {
        const size_t entry_start = r.at;
        const std::string name = read_name(r, journal);
        JournalEntry e;
        e.offset = r.number(8);
        e.size = static_cast<uint32_t>(r.number(4));
        e.bytes = r.take(e.size);
        const size_t entry_end = r.at;
        const uint64_t check = r.number(4);
        if (!r.ok || check != checksum_of(r.bytes.data() + entry_start, entry_end - entry_start)) return false;
        e.file = file_index(parsed.files, name);
        parsed.entries.push_back(e);
    }
    return r.ok;
}

bool read_entries(JournalReader &r, const std::string &journal, ParsedJournal &parsed) {
    const uint64_t file_count = r.number(4);
    for (uint64_t i = 0; i < file_count && r.ok; i++) {
        parsed.files.push_back(read_name(r, journal));
        parsed.lengths.push_back(r.number(8));
    }
    const uint64_t count = r.number(4);
    for (uint64_t i = 0; i < count && r.ok; i++) {
        JournalEntry e;
        e.file = static_cast<size_t>(r.number(4));
        e.offset = r.number(8);
        e.size = static_cast<uint32_t>(r.number(4));
        e.bytes = r.take(e.size);
        if (e.file >= parsed.files.size()) return false;
        parsed.entries.push_back(e);
    }
    return r.ok;
}

ParsedJournal parse_journal(const std::string &journal, const std::vector<uint8_t> &bytes) {
    ParsedJournal parsed;
    JournalReader r{bytes};
    const uint8_t *magic = r.take(magic_size);
    const uint64_t version = r.number(4);
    if (!r.ok || std::memcmp(magic, journal_magic, magic_size) != 0) return parsed;
    parsed.version = static_cast<uint32_t>(version);
    if (version != journal_version && version != first_release_version) {
        parsed.state = ParsedJournal::other_version;
        return parsed;
    }
    const bool read = version == journal_version ? read_entries(r, journal, parsed)
                                                 : read_first_release_entries(r, journal, parsed);
    const size_t body_length = r.at;
    const uint8_t *trailer = r.take(4);
    if (!read || trailer == nullptr || std::memcmp(trailer, trailer_magic, 4) != 0 || r.number(8) != body_length)
        return parsed;
    const uint64_t check = r.number(4);
    if (r.ok && r.at == bytes.size() && check == checksum_of(bytes.data(), body_length))
        parsed.state = ParsedJournal::complete;
    return parsed;
}

bool write_journal_bytes(FILE *f, const std::string &path, const std::vector<uint8_t> &bytes, std::string &error) {
    if (fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return fail(error, path + ": cannot write", errno_reason());
    if (flush_to_disk(f, error)) return true;
    error.insert(0, path + ": ");
    return false;
}

// The journal created (never over a file that is there), written and on
// the disk with its name; what this made is removed again on a failure,
// and by an interrupt until then: nothing of the image is written yet.
// Once it returns true, the caller stops the interrupt's removal.
bool write_journal_file(const std::string &path, const std::vector<uint8_t> &bytes, std::string &error) {
    FILE *created = nullptr;
    bool existed = false;
    hold_interrupts();
    const bool made = create_new_file(path, created, existed, error);
    if (made) remove_on_interrupt(path);
    release_interrupts();
    if (!made) {
        if (existed) error = path + " is there from a write that was cut short: recover it first";
        return false;
    }
    bool ok = write_journal_bytes(created, path, bytes, error);
    if (fclose(created) != 0 && ok) ok = fail(error, path + ": cannot write", errno_reason());
    if (ok && sync_folder_of(path, error)) return true;
    remove_on_interrupt("");
    remove_file(path);
    error += "; nothing was written";
    return false;
}

// The track files open for update, one stream each, in the list's order
// (null for those no write names).
struct OpenFiles {
    std::vector<File> files;
};

bool open_track_files(const std::vector<std::string> &names, const std::vector<bool> &wanted, OpenFiles &open,
                      std::vector<uint64_t> &lengths, std::string &error) {
    for (size_t i = 0; i < names.size(); i++) {
        open.files.emplace_back(nullptr, fclose);
        lengths.push_back(0);
        if (!wanted[i])
            continue;
        errno = 0;
        open.files.back() = open_file(names[i], "r+b");
        if (!open.files.back()) return fail(error, "cannot open " + names[i] + " for writing", errno_reason());
        if (!file_length(open.files.back().get(), lengths.back(), error)) {
            error.insert(0, names[i] + ": ");
            return false;
        }
    }
    return true;
}

bool put_sector(FILE *f, const std::string &name, uint64_t offset, const uint8_t *bytes, size_t size,
                std::string &error) {
    errno = 0;
    std::string reason;
    if (!seek_to(f, offset, reason) || fwrite(bytes, 1, size, f) != size)
        return fail(error, name + ": cannot write the sector at byte " + std::to_string(offset),
                    reason.empty() ? errno_reason() : reason);
    return true;
}

bool flush_all(const std::vector<std::string> &names, OpenFiles &open, std::string &error) {
    for (size_t i = 0; i < open.files.size(); i++)
        if (open.files[i] && !flush_to_disk(open.files[i].get(), error)) {
            error.insert(0, names[i] + ": ");
            return false;
        }
    return true;
}

// Which of the image's files `path` is; -1 for none.
int image_file_of(const JournalImage &image, const std::string &path) {
    for (size_t i = 0; i < image.files.size(); i++)
        if (image.files[i].path == path || same_file(image.files[i].path, path)) return static_cast<int>(i);
    return -1;
}

// Why `size` bytes at `offset` are no whole sector of the file's data
// track, or "".
std::string sector_place_refusal(const JournalFile &file, uint64_t offset, size_t size) {
    const bool inside = file.sector_size != 0 && size == file.sector_size && offset >= file.data_begin &&
                        offset <= file.data_end && file.data_end - offset >= size &&
                        (offset - file.data_begin) % file.sector_size == 0;
    if (inside) return "";
    return file.path + ": no sector at byte " + std::to_string(offset) + " for " + std::to_string(size) +
           " bytes: its data track has sectors of " + std::to_string(file.sector_size) + " bytes from byte " +
           std::to_string(file.data_begin) + " to byte " + std::to_string(file.data_end);
}

std::vector<std::string> paths_of(const JournalImage &image, const std::vector<size_t> &files) {
    std::vector<std::string> paths(files.size());
    std::transform(files.begin(), files.end(), paths.begin(), [&image](size_t f) { return image.files[f].path; });
    return paths;
}

std::vector<std::string> paths_of(const JournalImage &image) {
    std::vector<size_t> all(image.files.size());
    for (size_t f = 0; f < all.size(); f++) all[f] = f;
    return paths_of(image, all);
}

std::string write_refusal(const JournalImage &image, const std::vector<SectorWrite> &writes) {
    std::string refusal = sector_writes_refusal(paths_of(image), writes);
    // Whether a file may be written is asked of the system once per file,
    // not once per sector.
    std::vector<bool> asked(image.files.size(), false);
    for (auto w = writes.begin(); w != writes.end() && refusal.empty(); ++w) {
        const JournalFile &file = image.files[w->file];
        if (file.path.size() > 0xFFFF) return "a track file's name is too long for the journal";
        refusal = sector_place_refusal(file, w->offset, w->bytes.size());
        if (refusal.empty() && !asked[w->file]) {
            refusal = track_write_refusal(file.path);
            asked[w->file] = true;
        }
    }
    return refusal;
}

// The folder is synced after the removal, so that the deletion itself reaches the disk and a
// finished write is not rolled back later.
bool remove_journal(const std::string &journal, std::string &error) {
    return remove_file(journal, error) && sync_folder_of(journal, error);
}

std::string journal_refusal(const std::string &journal, const std::string &why) {
    return journal + " " + why + ": nothing was put back, and it is kept";
}

std::string version_refusal(const std::string &journal, const ParsedJournal &parsed) {
    return journal_refusal(journal, "is of version " + std::to_string(parsed.version) +
                                        ", which this paco does not know (a later one wrote it)");
}

// The image's file for each of the journal's, its length and place
// checked; "" when the journal may be applied.
std::string parsed_journal_refusal(const JournalImage &image, const std::string &journal, const ParsedJournal &parsed,
                                   std::vector<size_t> &image_files) {
    image_files.assign(parsed.files.size(), 0);
    for (size_t i = 0; i < parsed.files.size(); i++) {
        const int found = image_file_of(image, parsed.files[i]);
        if (found < 0)
            return journal_refusal(journal, "names " + parsed.files[i] + ", which is none of the image's track files");
        const JournalFile &file = image.files[static_cast<size_t>(found)];
        if (!parsed.lengths.empty() && parsed.lengths[i] != file.length)
            return journal_refusal(journal, "was written for " + file.path + " of " + thousands(parsed.lengths[i]) +
                                                " bytes, which has " + thousands(file.length) + " now");
        const std::string refusal = track_write_refusal(file.path);
        if (!refusal.empty()) return journal_refusal(journal, "cannot be applied: " + refusal);
        image_files[i] = static_cast<size_t>(found);
    }
    for (const JournalEntry &e : parsed.entries) {
        const std::string refusal = sector_place_refusal(image.files[image_files[e.file]], e.offset, e.size);
        if (!refusal.empty()) return journal_refusal(journal, "puts back bytes that are no sector: " + refusal);
    }
    return "";
}

bool put_back(const JournalImage &image, const ParsedJournal &parsed, const std::vector<size_t> &image_files,
              std::string &error) {
    // Each track file opened once and flushed once, behind all its sectors:
    // the journal stays until then, so a second cut is rolled back again.
    const std::vector<std::string> names = paths_of(image, image_files);
    OpenFiles open;
    std::vector<uint64_t> lengths;
    if (!open_track_files(names, std::vector<bool>(names.size(), true), open, lengths, error)) return false;
    for (const JournalEntry &e : parsed.entries)
        if (!put_sector(open.files[e.file].get(), names[e.file], e.offset, e.bytes, e.size, error)) return false;
    return flush_all(names, open, error);
}

// A complete journal of the previous release at `path` that names one of
// the image's track files.
bool first_release_journal_of(const JournalImage &image, const std::string &path) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_whole_file(path, bytes, error)) return false;
    const ParsedJournal parsed = parse_journal(path, bytes);
    return parsed.state == ParsedJournal::complete && parsed.version == first_release_version &&
           std::any_of(parsed.files.begin(), parsed.files.end(),
                       [&image](const std::string &f) { return image_file_of(image, f) >= 0; });
}

void add_once(std::vector<std::string> &paths, const std::string &path) {
    if (std::none_of(paths.begin(), paths.end(), [&path](const std::string &p) { return p == path || same_file(p, path); }))
        paths.push_back(path);
}

}  // namespace

std::string journal_path_of(const std::string &data_track_file) { return data_track_file + journal_suffix; }

JournalImage journal_image_of(const DiscImage &tracks) {
    JournalImage image;
    image.image = tracks.path;
    for (const TrackFile &f : tracks.files) image.files.push_back({f.path, f.length, 0, 0, 0});
    const Track &data = tracks.tracks[tracks.data_track];
    JournalFile &file = image.files[data.file];
    file.data_begin = data.file_offset;
    file.data_end = data.file_offset + static_cast<uint64_t>(data.sector_count) * data.sector_size();
    file.sector_size = data.sector_size();
    image.journal = journal_path_of(file.path);
    return image;
}

std::string track_write_refusal(const std::string &path) {
    if (is_link(path)) return path + " is a link; paco writes only into the file itself";
    if (is_read_only(path)) return path + " is read-only; paco does not write into a file it may not write";
    return "";
}

std::vector<std::string> journals_of(const JournalImage &image, const std::string &opened) {
    std::vector<std::string> found;
    const auto add_if_there = [&found](const std::string &path) {
        if (path_exists(path)) add_once(found, path);
    };
    const std::string data_file = image.journal.substr(0, image.journal.size() - std::strlen(journal_suffix));
    add_if_there(image.journal);
    add_if_there(journal_path_of(final_path(data_file)));
    add_if_there(journal_path_of(opened));  // the previous release's name for a sheet
    // The previous release's journals of other sheets naming the same files.
    std::vector<std::string> prefixes = {folder_prefix_of(data_file)};
    if (folder_prefix_of(opened) != prefixes[0]) prefixes.push_back(folder_prefix_of(opened));
    for (const std::string &prefix : prefixes) {
        std::vector<FolderItem> items;
        std::string ignored;
        if (!read_folder(prefix.empty() ? "." : prefix, items, ignored)) continue;
        for (const FolderItem &item : items)
            if (!item.is_folder && ends_with_any_case(item.name, std::string(".cue") + journal_suffix) &&
                first_release_journal_of(image, prefix + item.name))
                add_once(found, prefix + item.name);
    }
    return found;
}

std::vector<uint8_t> journal_bytes(const JournalImage &image, const std::vector<SectorWrite> &old_sectors) {
    std::vector<size_t> listed;  // the image's files the journal names, in its order
    for (const SectorWrite &w : old_sectors)
        if (std::find(listed.begin(), listed.end(), w.file) == listed.end()) listed.push_back(w.file);
    std::vector<uint8_t> out(journal_magic, journal_magic + magic_size);
    append_le(out, journal_version, 4);
    append_le(out, listed.size(), 4);
    for (size_t f : listed) {
        append_name(out, image.journal, image.files[f].path);
        append_le(out, image.files[f].length, 8);
    }
    append_le(out, old_sectors.size(), 4);
    for (const SectorWrite &w : old_sectors) {
        append_le(out, static_cast<uint64_t>(std::find(listed.begin(), listed.end(), w.file) - listed.begin()), 4);
        append_le(out, w.offset, 8);
        append_le(out, w.bytes.size(), 4);
        out.insert(out.end(), w.bytes.begin(), w.bytes.end());
    }
    const size_t body_length = out.size();
    const uint32_t check = checksum_of(out.data(), body_length);
    out.insert(out.end(), trailer_magic, trailer_magic + 4);
    append_le(out, body_length, 8);
    append_le(out, check, 4);
    return out;
}

bool write_sectors_journaled(const JournalImage &image, const std::vector<SectorWrite> &writes, std::string &error,
                             const JournalSteps &steps) {
    error = write_refusal(image, writes);
    if (!error.empty()) return false;
    if (writes.empty()) return true;

    std::vector<bool> wanted(image.files.size(), false);
    for (const SectorWrite &w : writes) wanted[w.file] = true;
    const std::vector<std::string> names = paths_of(image);
    OpenFiles open;
    std::vector<uint64_t> lengths;
    if (!open_track_files(names, wanted, open, lengths, error)) return false;
    for (size_t f = 0; f < names.size(); f++)
        if (wanted[f] && lengths[f] != image.files[f].length) {
            error = names[f] + " has " + thousands(lengths[f]) + " bytes, not the " + thousands(image.files[f].length) +
                    " it had when the image was opened: nothing was written";
            return false;
        }

    // The sectors as they are now.
    std::vector<SectorWrite> old = writes;
    for (SectorWrite &w : old) {
        errno = 0;
        std::string reason;
        FILE *f = open.files[w.file].get();
        if (!seek_to(f, w.offset, reason) || fread(w.bytes.data(), 1, w.bytes.size(), f) != w.bytes.size()) {
            error = names[w.file] + ": cannot read the sector at byte " + std::to_string(w.offset) + ": " +
                    (reason.empty() ? errno_reason() : reason);
            return false;
        }
    }

    if (!write_journal_file(image.journal, journal_bytes(image, old), error)) return false;
    // From here an interrupt leaves the journal, and says so.
    hold_interrupts();
    remove_on_interrupt("");
    if (steps) steps(JournalStep::journal_on_disk);
    release_interrupts();

    // From here on the image changes; on a failure the old sectors go back.
    bool written = true;
    for (const SectorWrite &w : writes) {
        written = put_sector(open.files[w.file].get(), names[w.file], w.offset, w.bytes.data(), w.bytes.size(), error);
        if (!written) break;
    }
    if (written && flush_all(names, open, error)) {
        open.files.clear();
        // An interrupt waits until the step is told, so that what it says
        // is never behind the journal's removal.
        hold_interrupts();
        const bool removed = remove_file(image.journal, error);
        if (removed && steps) steps(JournalStep::journal_removed);
        release_interrupts();
        if (!removed) {
            error = "the new sectors are written, but " + error +
                    ": the next paco command that opens the image puts the old sectors back";
            return false;
        }
        if (sync_folder_of(image.journal, error)) return true;
        error = "the change is complete, but the removal of " + image.journal +
                " could not be confirmed on the disk: " + error +
                "; should the system stop before it writes the folder, the next paco command that opens the image "
                "puts the old sectors back";
        return false;
    }
    open.files.clear();
    JournalRecovery recovery;
    std::string recover_error;
    if (recover_interrupted_write(image, image.journal, recovery, recover_error)) error += "; the old sectors were put back";
    else error += "; putting the old sectors back failed too (" + recover_error + ")";
    return false;
}

bool recover_interrupted_write(const JournalImage &image, const std::string &journal, JournalRecovery &recovery,
                               std::string &error) {
    recovery = JournalRecovery{};
    if (!path_exists(journal)) return true;
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!read_whole_file(journal, bytes, reason)) {
        error = reason + ": nothing was put back, and it is kept";  // the reason names the journal
        return false;
    }
    const ParsedJournal parsed = parse_journal(journal, bytes);
    if (parsed.state == ParsedJournal::other_version) {
        error = version_refusal(journal, parsed);
        return false;
    }
    if (parsed.state == ParsedJournal::incomplete) {
        if (!remove_journal(journal, error)) return false;
        recovery.outcome = JournalRecovery::incomplete_removed;
        recovery.message = image.image + ": a write was cut short before it began; its incomplete journal " +
                           journal + " was removed, the image is as it was";
        return true;
    }
    std::vector<size_t> image_files;
    error = parsed_journal_refusal(image, journal, parsed, image_files);
    if (!error.empty() || !put_back(image, parsed, image_files, error)) return false;
    if (!remove_journal(journal, error)) {
        error = "the old sectors are back, but " + error;
        return false;
    }
    recovery.outcome = JournalRecovery::rolled_back;
    recovery.sectors = parsed.entries.size();
    recovery.message = image.image + ": a write was cut short; its " + std::to_string(parsed.entries.size()) +
                       " sectors were put back as they were from " + journal + ", which was removed";
    return true;
}

void inspect_journal(const JournalImage &image, const std::string &journal, JournalState &state) {
    state = JournalState{};
    state.journal = journal;
    if (!path_exists(journal)) return;
    state.outcome = JournalState::would_refuse;
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!read_whole_file(journal, bytes, reason)) {
        state.refusal = journal_refusal(journal, "cannot be read: " + reason);
        return;
    }
    const ParsedJournal parsed = parse_journal(journal, bytes);
    if (parsed.state == ParsedJournal::other_version) {
        state.refusal = version_refusal(journal, parsed);
        return;
    }
    if (parsed.state == ParsedJournal::incomplete) {
        state.outcome = JournalState::would_remove_incomplete;
        return;
    }
    std::vector<size_t> image_files;
    state.refusal = parsed_journal_refusal(image, journal, parsed, image_files);
    if (!state.refusal.empty()) return;
    state.outcome = JournalState::would_roll_back;
    state.sectors = parsed.entries.size();
}
