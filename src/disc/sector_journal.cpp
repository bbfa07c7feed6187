#include "sector_journal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "host_durable.h"
#include "host_files.h"
#include "host_positions.h"
#include "paco_common.h"
#include "sector_codes.h"

// The journal, all numbers little-endian:
//   "PACO-JOURNAL" and the format's version (u32, 1), the entry count (u32);
//   per entry: how its file is named (u8: 1 relative to the journal's
//   folder, 0 as given), the name's length (u16) and bytes, the offset
//   (u64), the sector's size (u32) and old bytes, and the entry's
//   checksum (u32);
//   then "DONE", the length of everything before it (u64) and its
//   checksum (u32).
// A checksum is the EDC's CRC started from all ones and inverted, so that a
// run of zero bytes (what a cut-short write often leaves) never checks.

namespace {

constexpr char journal_magic[] = "PACO-JOURNAL";
constexpr size_t magic_size = 12;
constexpr uint32_t journal_version = 1;
constexpr char trailer_magic[] = "DONE";

using File = std::unique_ptr<FILE, int (*)(FILE *)>;

File open_file(const std::string &path, const char *mode) { return File(fopen(path.c_str(), mode), fclose); }

uint32_t checksum_of(const uint8_t *bytes, size_t length) { return ~edc_of(bytes, length, 0xFFFFFFFFu); }

// Reads numbers and bytes off the journal; once past its end it stays
// failed, and everything it gives is zero.
struct JournalReader {
    const std::vector<uint8_t> &bytes;
    size_t at = 0;
    bool ok = true;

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
struct StoredName {
    bool relative;
    std::string name;
};

StoredName stored_name(const std::string &journal, const std::string &track_file) {
    const std::string folder = folder_prefix_of(journal);
    if (track_file.compare(0, folder.size(), folder) == 0 && track_file.size() > folder.size())
        return {true, track_file.substr(folder.size())};
    return {false, track_file};
}

std::string resolved_name(const std::string &journal, const StoredName &stored) {
    return stored.relative ? folder_prefix_of(journal) + stored.name : stored.name;
}

struct JournalEntry {
    std::string file;  // resolved
    uint64_t offset = 0;
    const uint8_t *bytes = nullptr;
    uint32_t size = 0;
};

// The entries of a complete journal; false when it is incomplete.
bool parse_journal(const std::string &journal, const std::vector<uint8_t> &bytes, std::vector<JournalEntry> &entries) {
    JournalReader r{bytes};
    const uint8_t *magic = r.take(magic_size);
    if (magic == nullptr || std::memcmp(magic, journal_magic, magic_size) != 0 || r.number(4) != journal_version)
        return false;
    const uint64_t count = r.number(4);
    for (uint64_t i = 0; i < count && r.ok; i++) {
        const size_t entry_start = r.at;
        StoredName stored{r.number(1) == 1, ""};
        const uint64_t name_length = r.number(2);
        const uint8_t *name = r.take(name_length);
        JournalEntry e;
        e.offset = r.number(8);
        e.size = static_cast<uint32_t>(r.number(4));
        e.bytes = r.take(e.size);
        const size_t entry_end = r.at;
        const uint64_t check = r.number(4);
        if (!r.ok || check != checksum_of(bytes.data() + entry_start, entry_end - entry_start))
            return false;
        stored.name.assign(reinterpret_cast<const char *>(name), name_length);
        e.file = resolved_name(journal, stored);
        entries.push_back(e);
    }
    const size_t body_length = r.at;
    const uint8_t *trailer = r.take(4);
    if (trailer == nullptr || std::memcmp(trailer, trailer_magic, 4) != 0 || r.number(8) != body_length)
        return false;
    const uint64_t check = r.number(4);
    return r.ok && r.at == bytes.size() && check == checksum_of(bytes.data(), body_length);
}

// "what: error", for an error that does not name its file yet.
void name_in_error(const std::string &what, std::string &error) {
    std::string named = what;
    named += ": ";
    named += error;
    error = std::move(named);
}

bool write_whole_file(const std::string &path, const std::vector<uint8_t> &bytes, std::string &error) {
    errno = 0;
    const File f = open_file(path, "wb");
    if (!f) return fail(error, "cannot create " + path, errno_reason());
    if (fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
        return fail(error, "cannot write " + path, errno_reason());
    if (flush_to_disk(f.get(), error)) return true;
    name_in_error(path, error);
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
            name_in_error(names[i], error);
            return false;
        }
    }
    return true;
}

bool put_sector(FILE *f, const std::string &name, uint64_t offset, const uint8_t *bytes, size_t size,
                std::string &error) {
    if (!seek_to(f, offset, error) || fwrite(bytes, 1, size, f) != size)
        return fail(error, name + ": cannot write the sector at byte " + std::to_string(offset),
                    error.empty() ? errno_reason() : error);
    return true;
}

bool flush_all(const std::vector<std::string> &names, OpenFiles &open, std::string &error) {
    for (size_t i = 0; i < open.files.size(); i++)
        if (open.files[i] && !flush_to_disk(open.files[i].get(), error)) {
            name_in_error(names[i], error);
            return false;
        }
    return true;
}

bool is_track_file(const std::string &path, const std::vector<std::string> &track_files) {
    return std::any_of(track_files.begin(), track_files.end(), [&path](const std::string &t) {
        return t == path || same_file(t, path);
    });
}

bool remove_journal(const std::string &journal, std::string &error) {
    return remove_file(journal, error) && sync_folder_of(journal, error);
}

}  // namespace

std::string journal_path_of(const std::string &image_path) { return image_path + ".paco-journal"; }

std::vector<uint8_t> journal_bytes(const std::string &image_path, const std::vector<std::string> &track_files,
                                   const std::vector<SectorWrite> &old_sectors) {
    const std::string journal = journal_path_of(image_path);
    std::vector<uint8_t> out(journal_magic, journal_magic + magic_size);
    append_le(out, journal_version, 4);
    append_le(out, old_sectors.size(), 4);
    for (const SectorWrite &w : old_sectors) {
        const size_t start = out.size();
        const StoredName name = stored_name(journal, track_files[w.file]);
        out.push_back(name.relative ? 1 : 0);
        append_le(out, name.name.size(), 2);
        out.insert(out.end(), name.name.begin(), name.name.end());
        append_le(out, w.offset, 8);
        append_le(out, w.bytes.size(), 4);
        out.insert(out.end(), w.bytes.begin(), w.bytes.end());
        append_le(out, checksum_of(out.data() + start, out.size() - start), 4);
    }
    const size_t body_length = out.size();
    const uint32_t check = checksum_of(out.data(), body_length);
    out.insert(out.end(), trailer_magic, trailer_magic + 4);
    append_le(out, body_length, 8);
    append_le(out, check, 4);
    return out;
}

bool write_sectors_journaled(const std::string &image_path, const std::vector<std::string> &track_files,
                             const std::vector<SectorWrite> &writes, std::string &error) {
    const std::string journal = journal_path_of(image_path);
    if (path_exists(journal)) {
        error = journal + " is there from a write that was cut short: recover it first";
        return false;
    }
    error = sector_writes_refusal(track_files, writes);
    if (!error.empty())
        return false;
    if (writes.empty())
        return true;
    if (std::any_of(writes.begin(), writes.end(),
                    [&track_files](const SectorWrite &w) { return track_files[w.file].size() > 0xFFFF; })) {
        error = "a track file's name is too long for the journal";
        return false;
    }

    std::vector<bool> wanted(track_files.size(), false);
    for (const SectorWrite &w : writes)
        wanted[w.file] = true;
    OpenFiles open;
    std::vector<uint64_t> lengths;
    if (!open_track_files(track_files, wanted, open, lengths, error))
        return false;

    // The sectors as they are now.
    std::vector<SectorWrite> old = writes;
    for (SectorWrite &w : old) {
        FILE *f = open.files[w.file].get();
        if (w.offset > lengths[w.file] || lengths[w.file] - w.offset < w.bytes.size()) {
            error = track_files[w.file] + ": no sector at byte " + std::to_string(w.offset) + " (the file has " +
                    std::to_string(lengths[w.file]) + " bytes)";
            return false;
        }
        if (!seek_to(f, w.offset, error) || fread(w.bytes.data(), 1, w.bytes.size(), f) != w.bytes.size())
            return fail(error, track_files[w.file] + ": cannot read the sector at byte " + std::to_string(w.offset),
                        error.empty() ? errno_reason() : error);
    }

    if (!write_whole_file(journal, journal_bytes(image_path, track_files, old), error) ||
        !sync_folder_of(journal, error)) {
        std::string ignored;
        remove_file(journal, ignored);
        return false;
    }

    // From here on the image changes; on a failure the old sectors go back.
    bool written = true;
    for (const SectorWrite &w : writes) {
        written = put_sector(open.files[w.file].get(), track_files[w.file], w.offset, w.bytes.data(),
                             w.bytes.size(), error);
        if (!written)
            break;
    }
    if (written && flush_all(track_files, open, error)) {
        open.files.clear();
        return remove_journal(journal, error);
    }
    open.files.clear();
    JournalRecovery recovery;
    std::string recover_error;
    if (!recover_interrupted_write(image_path, track_files, recovery, recover_error))
        error += "; putting the old sectors back failed too (" + recover_error + "): " + journal +
                 " is kept for the next try";
    return false;
}

bool recover_interrupted_write(const std::string &image_path, const std::vector<std::string> &track_files,
                               JournalRecovery &recovery, std::string &error) {
    recovery = JournalRecovery{};
    const std::string journal = journal_path_of(image_path);
    if (!path_exists(journal))
        return true;
    std::vector<uint8_t> bytes;
    if (!read_whole_file(journal, bytes, error))
        return false;
    std::vector<JournalEntry> entries;
    if (!parse_journal(journal, bytes, entries)) {
        if (!remove_journal(journal, error))
            return false;
        recovery.outcome = JournalRecovery::incomplete_removed;
        recovery.message = image_path + ": a write was cut short before it began; its incomplete journal " +
                           journal + " was removed, the image is as it was";
        return true;
    }

    const auto stranger = std::find_if(entries.begin(), entries.end(), [&track_files](const JournalEntry &e) {
        return !is_track_file(e.file, track_files);
    });
    if (stranger != entries.end()) {
        error = journal + " names " + stranger->file + ", which is none of the image's track files: nothing was put back";
        return false;
    }
    // Each track file opened once and flushed once, behind all its sectors:
    // the journal stays until then, so a second cut is rolled back again.
    std::vector<std::string> names;
    for (const JournalEntry &e : entries)
        if (std::find(names.begin(), names.end(), e.file) == names.end())
            names.push_back(e.file);
    OpenFiles open;
    std::vector<uint64_t> lengths;
    if (!open_track_files(names, std::vector<bool>(names.size(), true), open, lengths, error))
        return false;
    for (const JournalEntry &e : entries) {
        const size_t i = static_cast<size_t>(std::find(names.begin(), names.end(), e.file) - names.begin());
        if (e.offset > lengths[i] || lengths[i] - e.offset < e.size) {
            error = e.file + " is shorter than the journal " + journal + " says (" + std::to_string(lengths[i]) +
                    " bytes)";
            return false;
        }
        if (!put_sector(open.files[i].get(), e.file, e.offset, e.bytes, e.size, error))
            return false;
    }
    if (!flush_all(names, open, error))
        return false;
    if (!remove_journal(journal, error))
        return false;
    recovery.outcome = JournalRecovery::rolled_back;
    recovery.sectors = entries.size();
    recovery.message = image_path + ": a write was cut short; its " + std::to_string(entries.size()) +
                       " sectors were put back as they were from " + journal + ", which was removed";
    return true;
}
