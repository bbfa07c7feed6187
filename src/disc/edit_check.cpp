#include "edit_check.h"

#include <algorithm>

#include "sector_check.h"

namespace {

const Track &data_track_of(const DiscImage &image) { return image.tracks[image.data_track]; }

}  // namespace

bool file_digests(const DiscImage &image, std::vector<FileDigest> &digests, std::string &error) {
    digests.clear();
    for (const DiscEntry &e : image.entries) {
        if (e.is_folder) continue;
        FileDigest d{e.path, 0, 0};
        const ByteSink sink = [&d](const uint8_t *bytes, size_t length, std::string &) {
            d.crc = bytes_digest(bytes, length, d.crc);
            d.length += length;
            return true;
        };
        if (!read_entry_bytes(image, e, sink, error)) return false;
        digests.push_back(d);
    }
    return true;
}

bool verify_disc_edit(const std::string &result_path, const DiscEdit &edit, const std::vector<FileDigest> &before,
                      std::string &error) {
    DiscImage result;
    if (!open_disc_image(result_path, result, error)) {
        error = "read back: " + error;
        return false;
    }
    const bool raw = result.raw();
    std::vector<uint8_t> sector(data_track_of(result).sector_size());
    for (const auto &s : edit.sectors) {
        if (!read_stored_sector(result, s.first, sector.data(), error)) return false;
        if (sector != s.second) {
            error = "read back: sector " + std::to_string(s.first) + " is not as written";
            return false;
        }
        if (!raw) continue;
        const SectorCheck check = check_sector(sector.data(), s.first);
        if (!sector_is_sound(check)) {
            error = "read back: sector " + std::to_string(s.first) + ": " + describe_faults(check);
            return false;
        }
    }
    std::vector<FileDigest> after;
    if (!file_digests(result, after, error)) {
        error = "read back: " + error;
        return false;
    }
    if (after.size() != before.size()) {
        error = "read back: the file system holds " + std::to_string(after.size()) + " files, not " +
                std::to_string(before.size());
        return false;
    }
    for (size_t k = 0; k < before.size(); k++) {
        const FileDigest &b = before[k], &a = after[k];
        const auto r = std::find_if(edit.replaced.begin(), edit.replaced.end(),
                                    [&b](const ReplacedFile &f) { return f.path == b.path; });
        const bool same = r == edit.replaced.end()
                              ? a.path == b.path && a.length == b.length && a.crc == b.crc
                              : a.path == b.path && a.length == r->new_size && a.crc == r->digest &&
                                    result.entries[static_cast<size_t>(find_entry(result, a.path))].lba == r->new_lba;
        if (!same) {
            error = "read back: " + b.path + " does not give the bytes " +
                    (r == edit.replaced.end() ? "it gave before" : "put there");
            return false;
        }
    }
    return true;
}
