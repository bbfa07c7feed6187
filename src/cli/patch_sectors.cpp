/*
 * Turns a patch's changes into whole-sector writes for an image patched in place. Two routes fill
 * the same pair of lists in SectorChanges: one lays PPF records over sectors read from the image,
 * the other takes the result as a stream of bytes beside the image's own. Both drop sectors that
 * come out equal. The stream route needs its end check before the write, since only there do a
 * short result or a leftover part sector show.
 */
#include "patch_sectors.h"

#include <algorithm>

#include "disc_write.h"
#include "paco_common.h"
#include "patch_files.h"

namespace {

std::string cannot_grow(const SectorChanges &c) {
    return c.path + ": the result is longer than the image, which cannot grow in place: write it with -o";
}

// The whole sector `index` of the image as it is.
bool read_sector(const SectorChanges &c, uint64_t index, std::vector<uint8_t> &bytes, std::string &error) {
    const uint64_t offset = index * c.sector_size;
    if (offset + c.sector_size > c.length) return fail(error, cannot_grow(c));
    bytes.resize(c.sector_size);
    return read_at(c.in, c.path, offset, bytes.data(), bytes.size(), error);
}

// Both lists grow together, so the same position in each names one sector's new and old bytes.
void keep_if_changed(SectorChanges &c, uint64_t index, const std::vector<uint8_t> &before,
                     const std::vector<uint8_t> &after) {
    if (before == after) return;
    c.writes.push_back(SectorWrite{0, index * c.sector_size, after});
    c.old.push_back(SectorWrite{0, index * c.sector_size, before});
}

}  // namespace

bool gather_ppf_sectors(SectorChanges &c, const PpfPatch &patch, bool undo, std::string &error) {
    const std::vector<const PpfRecord *> sorted = ppf_records_by_offset(patch);
    uint64_t current = UINT64_MAX;
    std::vector<uint8_t> before, after;
    for (const PpfRecord *r : sorted) {
        const uint8_t *bytes = ppf_record_bytes(patch, *r, undo);
        // A record may cross sectors: with 2352-byte sectors, 4 bytes at offset 2350 change the
        // last two of sector 0 and the first two of sector 1.
        for (uint64_t at = r->offset; at < r->offset + r->length; at++) {
            const uint64_t index = at / c.sector_size;
            if (index != current) {
                if (current != UINT64_MAX) keep_if_changed(c, current, before, after);
                if (!read_sector(c, index, before, error)) return false;
                after = before;
                current = index;
            }
            after[static_cast<size_t>(at - index * c.sector_size)] = bytes[at - r->offset];
        }
    }
    // The loop stores a sector only on moving to another, so the last one is still pending here;
    // with no records there is none.
    if (current != UINT64_MAX) keep_if_changed(c, current, before, after);
    return true;
}

bool gather_result_bytes(SectorChanges &c, uint64_t offset, const uint8_t *before, size_t here, const uint8_t *after,
                         size_t n, std::string &error) {
    if (here < n || offset != c.gathered) return fail(error, cannot_grow(c));
    for (size_t i = 0; i < n;) {
        const size_t room = c.sector_size - c.after.size();
        const size_t take = std::min(room, n - i);
        c.before.insert(c.before.end(), before + i, before + i + take);
        c.after.insert(c.after.end(), after + i, after + i + take);
        i += take;
        c.gathered += take;
        if (c.after.size() == c.sector_size) {
            // The count already includes this sector's last byte, hence the minus one: 4704 / 2352
            // - 1 gives sector 1.
            keep_if_changed(c, c.gathered / c.sector_size - 1, c.before, c.after);
            c.before.clear();
            c.after.clear();
        }
    }
    return true;
}

bool end_result_bytes(SectorChanges &c, std::string &error) {
    if (c.gathered != c.length)
        return fail(error, c.path + ": the result has " + thousands(c.gathered) + " bytes, the image " +
                               thousands(c.length) + ": in place it cannot change its length, write it with -o");
    if (!c.after.empty()) return fail(error, c.path + ": its length is no whole number of sectors");
    return true;
}

bool write_changed_sectors(SectorChanges &c, const std::function<bool(std::string &)> &read_back, std::string &error) {
    // With nothing to change, the read-back is not run either.
    if (c.writes.empty()) return true;
    const std::string command = "paco patch apply";
    handle_disc_write_interrupts(command, true, "");
    const auto check = [&read_back](std::string &why) { return read_back(why) || fail(why, "read back: " + why); };
    return write_sectors_read_back(*c.image, c.writes, c.old, command, c.path, check, error);
}
