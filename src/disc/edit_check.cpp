/*
 * Checks a written disc image, opened again, against the edit that produced it. verify_disc_edit
 * runs the steps from the smallest unit up: stored sectors, then directory records, then the
 * replaced files' contents and, when earlier digests are given, the remaining files. The first
 * failing step ends the run and leaves its reason in the shared error string. File contents are
 * compared as a running CRC and a length, so no file is held in memory whole for it.
 */
#include "edit_check.h"

#include <algorithm>

#include "sector_check.h"

namespace {

const Track &data_track_of(const DiscImage &image) { return image.tracks[image.data_track]; }

// Returns false so that a check can set the reason and leave in one statement. Callers may pass
// error itself as what: the joined text is complete before it is assigned.
bool read_back_error(std::string &error, const std::string &what) {
    error = "read back: " + what;
    return false;
}

// The sink takes the file piece by piece, feeding the CRC so far into the next call, so the result
// does not depend on how the reader cuts the pieces. After a failed read, d holds only a partial
// digest and must not be compared.
bool digest_of(const DiscImage &image, const DiscEntry &e, FileDigest &d, std::string &error) {
    d = FileDigest{e.path, 0, 0};
    const ByteSink sink = [&d](const uint8_t *bytes, size_t length, std::string &) {
        d.crc = bytes_digest(bytes, length, d.crc);
        d.length += length;
        return true;
    };
    return read_entry_bytes(image, e, sink, error);
}

// Each written sector as built and, raw, sound at its own address.
bool written_sectors_hold(const DiscImage &result, const DiscEdit &edit, std::string &error) {
    std::vector<uint8_t> sector(data_track_of(result).sector_size());
    for (const auto &s : edit.sectors) {
        if (!read_stored_sector(result, s.first, sector.data(), error)) return read_back_error(error, error);
        // Comparing whole vectors also catches a built sector whose length is not the track's
        // sector size.
        if (sector != s.second)
            return read_back_error(error, "sector " + std::to_string(s.first) + " is not as written");
        if (!result.raw()) continue;
        const SectorCheck check = check_sector(sector.data(), s.first);
        if (!sector_is_sound(check))
            return read_back_error(error, "sector " + std::to_string(s.first) + ": " + describe_faults(check));
    }
    return true;
}

const ReplacedFile *replaced_as(const DiscEdit &edit, const std::string &path) {
    const auto r = std::find_if(edit.replaced.begin(), edit.replaced.end(),
                                [&path](const ReplacedFile &f) { return f.path == path; });
    return r == edit.replaced.end() ? nullptr : &*r;
}

// The file system read again names what it named before, each replaced
// file at its new place and size, every other one where it was.
bool records_hold(const DiscImage &result, const DiscEdit &edit, std::string &error) {
    const std::vector<DiscEntry> &before = edit.image->entries;
    // Equal counts make the index k below valid in both lists, which are paired by position.
    if (result.entries.size() != before.size())
        return read_back_error(error, "the file system holds " + std::to_string(result.entries.size()) +
                                          " files and folders, not " + std::to_string(before.size()));
    for (size_t k = 0; k < before.size(); k++) {
        const DiscEntry &b = before[k], &a = result.entries[k];
        const ReplacedFile *r = replaced_as(edit, b.path);
        const uint32_t lba = r != nullptr ? r->new_lba : b.lba, size = r != nullptr ? r->new_size : b.size;
        if (a.path != b.path || a.is_folder != b.is_folder || a.lba != lba || a.size != size)
            return read_back_error(error, b.path + "'s directory record is not as " +
                                              (r != nullptr ? "written" : "it was"));
    }
    return true;
}

bool replaced_files_hold(const DiscImage &result, const DiscEdit &edit, std::string &error) {
    for (const ReplacedFile &r : edit.replaced) {
        FileDigest d;
        // The index is used without a test for a missing entry, so records_hold must have passed
        // first: it shows that every path of the old listing is still there.
        const DiscEntry &e = result.entries[static_cast<size_t>(find_entry(result, r.path))];
        if (!digest_of(result, e, d, error)) return read_back_error(error, error);
        if (d.length != r.new_size || d.crc != r.digest)
            return read_back_error(error, r.path + " does not give the bytes put there");
    }
    return true;
}

bool every_file_holds(const DiscImage &result, const DiscEdit &edit, const std::vector<FileDigest> &before,
                      std::string &error) {
    const std::vector<FileDigest> after = file_digests(result);
    if (after.size() != before.size())
        return read_back_error(error, "the file system holds " + std::to_string(after.size()) + " files, not " +
                                          std::to_string(before.size()));
    for (size_t k = 0; k < before.size(); k++) {
        const FileDigest &b = before[k], &a = after[k];
        // Skipped only after the counts matched, so the positions of the files that follow still
        // line up.
        if (replaced_as(edit, b.path) != nullptr) continue;  // checked against its new bytes
        if (a.path != b.path || a.damaged != b.damaged || a.length != b.length || a.crc != b.crc)
            return read_back_error(error, b.path + " does not give the bytes it gave before");
    }
    return true;
}

}  // namespace

std::vector<FileDigest> file_digests(const DiscImage &image) {
    std::vector<FileDigest> digests;
    for (const DiscEntry &e : image.entries) {
        if (e.is_folder) continue;
        FileDigest d;
        std::string damage;
        // Drops whatever was digested before the read failed. Two damaged readings of a file then
        // compare equal, both with length 0 and CRC 0, wherever each one stopped.
        if (!digest_of(image, e, d, damage)) d = FileDigest{e.path, 0, 0, true};
        digests.push_back(d);
    }
    return digests;
}

bool verify_disc_edit(const DiscImage &result, const DiscEdit &edit, const std::vector<FileDigest> *whole_before,
                      std::string &error) {
    // The order matters: replaced_files_hold looks up entries that records_hold has confirmed.
    return written_sectors_hold(result, edit, error) && records_hold(result, edit, error) &&
           replaced_files_hold(result, edit, error) &&
           (whole_before == nullptr || every_file_holds(result, edit, *whole_before, error));
}
