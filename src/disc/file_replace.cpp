#include "file_replace.h"

#include <algorithm>
#include <cstring>

#include "paco_common.h"
#include "sector_codes.h"

namespace {

// New stored sectors by LBA, as DiscEdit::sectors holds them.
using BuiltSectors = std::map<uint32_t, std::vector<uint8_t>>;

const Track &data_track_of(const DiscImage &image) { return image.tracks[image.data_track]; }

// The free-space map over the data track, no further than the volume's
// recorded size, so that the volume never grows.
SectorMap map_of(const DiscEdit &edit) { return volume_map(*edit.image, edit.used); }

bool is_zero(SectorContent c) { return c == SectorContent::zero; }

// The free sectors right behind the extent, up to `wanted`: in the map's
// free run behind it, each proven free (its user data all zero). A sector
// no tree names that is not free stops them: `problem` then names it.
bool free_behind(const DiscEdit &edit, const SectorMap &map, const SectorSpan &extent, uint32_t wanted, uint32_t &free,
                 FitProblem &problem, std::string &error) {
    const SectorSpan run = free_run_after(map, extent);
    const SectorSpan look{run.first, std::min(run.count, wanted)};
    std::vector<SectorContent> contents;
    if (!sector_contents(*edit.image, look, contents, error)) return false;
    const auto stop = std::find_if_not(contents.begin(), contents.end(), is_zero);
    free = static_cast<uint32_t>(stop - contents.begin());
    problem.stopped_by_unnamed = stop != contents.end();
    problem.stop_unsound = problem.stopped_by_unnamed && *stop == SectorContent::unsound;
    if (problem.stopped_by_unnamed) problem.stop_lba = look.first + free;
    return true;
}

// The first run of `count` sectors that no tree names and whose every
// sector is proven free; found.count is 0 when there is none.
bool first_proven_run(const DiscEdit &edit, const SectorMap &map, uint32_t count, SectorSpan &found, std::string &error) {
    found = {0, 0};
    std::vector<SectorContent> contents;
    for (const SectorSpan &run : free_runs(map)) {
        uint64_t from = run.first;
        while (count > 0 && run.end() - from >= count) {
            if (!sector_contents(*edit.image, {static_cast<uint32_t>(from), count}, contents, error)) return false;
            const auto held = std::find_if_not(contents.rbegin(), contents.rend(), is_zero);
            if (held == contents.rend()) {
                found = {static_cast<uint32_t>(from), count};
                return true;
            }
            from += static_cast<uint64_t>(contents.rend() - held);  // past the last sector that is not free
        }
    }
    return true;
}

// Spans less the sectors [span.first, span.end()).
void subtract_span(std::vector<SectorSpan> &spans, const SectorSpan &span) {
    std::vector<SectorSpan> kept;
    for (const SectorSpan &s : spans) {
        if (s.end() <= span.first || s.first >= span.end()) {
            kept.push_back(s);
            continue;
        }
        // Up to two pieces are left: {100, 10} less {103, 4} gives {100, 3} and {107, 3}. A span
        // wholly inside the hole leaves none.
        if (s.first < span.first) kept.push_back({s.first, span.first - s.first});
        if (s.end() > span.end()) kept.push_back({static_cast<uint32_t>(span.end()), static_cast<uint32_t>(s.end() - span.end())});
    }
    spans = std::move(kept);
}

// A sector as the edit leaves it: its new bytes when it is written, else
// those stored.
bool current_sector(const DiscEdit &edit, uint32_t lba, std::vector<uint8_t> &sector, std::string &error) {
    const auto written = edit.sectors.find(lba);
    if (written != edit.sectors.end()) {
        sector = written->second;
        return true;
    }
    sector.assign(data_track_of(*edit.image).sector_size(), 0);
    return read_sound_stored_sector(*edit.image, lba, sector.data(), error);
}

Subheader subheader_of(const std::vector<uint8_t> &sector) {
    return {sector[subheader_offset], sector[subheader_offset + 1], sector[subheader_offset + 2],
            sector[subheader_offset + 3]};
}

// A whole sector of the data track's mode holding `data`.
bool build_stored(const DiscImage &image, uint32_t lba, const Subheader &subheader, const uint8_t *data,
                  std::vector<uint8_t> &out, std::string &error) {
    const TrackMode mode = data_track_of(image).mode;
    if (mode == TrackMode::mode1_2048) {
        out.assign(data, data + form1_data_size);
        return true;
    }
    out.assign(raw_sector_size, 0);
    const bool built = mode == TrackMode::mode2_2352 ? build_form1_sector(out.data(), lba, subheader, data)
                                                     : build_mode1_sector(out.data(), lba, data);
    return built || sector_fail(image.path, lba, "has no header address", error);
}

// Little-endian in the first four bytes, big-endian in the last four: 0x00012345 becomes 45 23 01
// 00 00 01 23 45.
void put_u32_both(uint8_t *field, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        field[i] = static_cast<uint8_t>(value >> (8 * i));
        field[7 - i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The file's sectors built from the new bytes at `lba` on. The subheader
// at each position is the one the file's sector had there (past the old
// end: the old last sector's), with end of file and record on the new
// last sector only. A sector whose data comes out as stored, and which
// stays the last or not the last, is not written. The sectors go into
// `built`, not yet into the edit.
bool build_file_sectors(const DiscEdit &edit, const DiscEntry &e, uint32_t lba, const std::vector<uint8_t> &bytes,
                        uint32_t count, BuiltSectors &built, std::string &error) {
    const DiscImage &image = *edit.image;
    const TrackMode mode = data_track_of(image).mode;
    const bool has_subheaders = mode == TrackMode::mode2_2352;
    Subheader old_sub{0, 0, submode_data, 0};  // the file's at this place; past its old end, its old last one's
    std::vector<uint8_t> old_sector, sector;    // each of the file's old sectors read once
    for (uint32_t k = 0; k < count; k++) {
        // The old sector is needed for its subheader, or to compare with when the file stays in
        // place. A moved file without subheaders needs neither, so nothing is read.
        if (k < e.sectors && (has_subheaders || lba == e.lba)) {
            if (!current_sector(edit, e.lba + k, old_sector, error)) return false;
            if (has_subheaders) old_sub = subheader_of(old_sector);
        }
        Subheader sub = old_sub;
        // Growing from 3 sectors to 5, k = 2 and 3 lose the last-sector marks and k = 4 gets them,
        // while k = 0 and 1 keep their submode. Shrinking from 5 to 3, k = 2 gets them and the two
        // sectors behind are not written.
        const bool was_last = k + 1 >= e.sectors;  // the old last, or copied from it
        if (k + 1 == count) sub.submode |= submode_last_sector;
        else if (was_last) sub.submode &= static_cast<uint8_t>(~submode_last_sector);
        uint8_t data[form1_data_size] = {};
        const size_t from = size_t{k} * form1_data_size;
        // The rest of the last sector stays zero: of 5000 bytes, the third sector takes the
        // remaining 904. As k < count, `from` is below bytes.size() and the subtraction cannot
        // wrap.
        std::memcpy(data, bytes.data() + from, std::min<size_t>(form1_data_size, bytes.size() - from));
        // The file's own sector at its place with its data as it was is
        // kept, unless it becomes or stops being the last: a sector not
        // rewritten keeps its bytes, marks and codes as pressed.
        const bool at_old_place = lba + k >= e.lba && lba + k < e.lba + e.sectors;
        if (at_old_place) {
            const std::vector<uint8_t> *now = &old_sector;
            // old_sector holds the sector at e.lba + k, which is the one to be overwritten only
            // while the file stays in place.
            if (lba != e.lba) {
                if (!current_sector(edit, lba + k, sector, error)) return false;
                now = &sector;
            }
            const bool same_data = memcmp(now->data() + data_offset_of(mode), data, form1_data_size) == 0;
            // Both stored copies of the subheader must match. Where they differ from each other,
            // same_role can still keep the sector as it is. Without subheaders this is true and
            // the data alone decides.
            const bool same_sub = !has_subheaders || (memcmp(now->data() + subheader_offset, &sub, 4) == 0 &&
                                                      memcmp(now->data() + subheader_copy_offset, &sub, 4) == 0);
            const bool same_role = (k + 1 == e.sectors) == (k + 1 == count);
            if (same_data && (same_sub || same_role)) continue;
        }
        if (!build_stored(image, lba + k, sub, data, built[lba + k], error)) return false;
    }
    return true;
}

// A directory record's size (and extent) in both byte orders, its sector
// as the edit and `built` leave it; the new sector goes into `built` only
// when a byte changes.
bool update_record(const DiscEdit &edit, const RecordPlace &place, const std::string &path, uint32_t lba,
                   uint32_t size, bool &changed, BuiltSectors &built, std::string &error) {
    const DiscImage &image = *edit.image;
    const TrackMode mode = data_track_of(image).mode;
    std::vector<uint8_t> sector;
    const auto in_built = built.find(place.lba);
    if (in_built != built.end()) sector = in_built->second;
    else if (!current_sector(edit, place.lba, sector, error)) return false;
    std::vector<uint8_t> data(sector.begin() + static_cast<long>(data_offset_of(mode)),
                              sector.begin() + static_cast<long>(data_offset_of(mode) + form1_data_size));
    if (place.offset + 18u > form1_data_size)
        return sector_fail(image.path, place.lba, path + "'s record lies past its end", error);
    uint8_t *record = data.data() + place.offset;
    put_u32_both(record + 2, lba);
    put_u32_both(record + 10, size);
    changed = memcmp(data.data(), sector.data() + data_offset_of(mode), form1_data_size) != 0;
    if (!changed) return true;
    const Subheader sub = mode == TrackMode::mode2_2352 ? subheader_of(sector) : Subheader{};
    return build_stored(image, place.lba, sub, data.data(), built[place.lba], error);
}

// Why no writer may change the file: a tree of the image cannot be read,
// or some tree names the file in a way no writer can follow; "" when it may.
const std::string &write_refusal_of(const DiscImage &image, const DiscEntry &e) {
    return !image.trees_refusal.empty() ? image.trees_refusal : e.write_refusal;
}

// Every record of the file: its own, then the other trees'. A file that
// may not be changed is refused here, before anything of it counts, unless
// nothing of it changes.
bool update_records(const DiscEdit &edit, const DiscEntry &e, ReplacedFile &r, BuiltSectors &built, std::string &error) {
    const RecordPlace own{e.record_lba, e.record_offset, e.record_length};
    if (!update_record(edit, own, e.path, r.new_lba, r.new_size, r.record_changed, built, error)) return false;
    if (built.empty()) return true;
    if (!write_refusal_of(*edit.image, e).empty()) {
        error = write_refusal_of(*edit.image, e);
        return false;
    }
    for (const RecordPlace &place : e.other_records) {
        bool changed = false;
        if (!update_record(edit, place, e.path, r.new_lba, r.new_size, changed, built, error)) return false;
        if (changed) r.other_record_lbas.push_back(place.lba);
    }
    return true;
}

// Why the file does not fit where it is, as problem says.
std::string fit_message(const DiscEntry &e, const FitProblem &problem) {
    const std::string need = e.path + ": the new bytes";
    if (!problem.stopped_by_unnamed)
        return need + " (" + thousands(problem.bytes_needed) + ") need " + thousands(problem.sectors_needed) +
               " sectors; it has " + thousands(problem.sectors_available) + " (" + thousands(e.sectors) + " of its own, " +
               thousands(problem.sectors_available - e.sectors) + " free behind them)";
    return need + " need " + thousands(problem.sectors_needed) + " sectors from sector " + std::to_string(e.lba) +
           ", but sector " + std::to_string(problem.stop_lba) +
           (problem.stop_unsound ? ", which no file names, is no sound data sector (its sync, header address or mode is "
                                   "wrong), so what it holds is not known"
                                 : " holds data that no file names (a game may read it by its address)");
}

// Where the file's `count` sectors go: from its own first sector when the
// sectors behind it are proven free, else, allowed to move, the first run
// proven free. With allow_move false the file never moves.
ReplaceResult place_file(const DiscEdit &edit, const DiscEntry &e, uint64_t length, uint32_t count, bool allow_move,
                         uint32_t &lba, FitProblem &problem, std::string &error) {
    problem = FitProblem{};
    lba = e.lba;
    if (count <= e.sectors) return ReplaceResult::replaced;
    const SectorMap map = map_of(edit);
    uint32_t free = 0;
    if (!free_behind(edit, map, {e.lba, e.sectors}, count - e.sectors, free, problem, error)) return ReplaceResult::failed;
    if (free == count - e.sectors) return ReplaceResult::replaced;
    problem.bytes_needed = length;
    problem.sectors_needed = count;
    problem.sectors_available = e.sectors + free;
    error = fit_message(e, problem);
    if (!allow_move) return ReplaceResult::does_not_fit;
    SectorSpan run;
    if (!first_proven_run(edit, map, count, run, error)) return ReplaceResult::failed;
    if (run.count == 0) {
        problem.no_free_run = true;
        error = e.path + ": the new bytes (" + thousands(length) + ") need " + thousands(count) +
                " sectors, and the data track has no free run of that many (sectors no file names, all zero)";
        return ReplaceResult::does_not_fit;
    }
    lba = run.first;
    return ReplaceResult::replaced;
}

}  // namespace

// Only the image's address is kept, so the image must outlive the edit and stay where it is.
// Whatever the edit held before is dropped.
void begin_disc_edit(const DiscImage &image, DiscEdit &edit) {
    edit = DiscEdit{};
    edit.image = &image;
    edit.used = image.used;
}

ReplaceResult replace_disc_file(DiscEdit &edit, const std::string &path, const std::vector<uint8_t> &bytes,
                                bool allow_move, ReplacedFile &done, FitProblem &problem, std::string &error) {
    const DiscImage &image = *edit.image;
    const int at = find_entry(image, path);
    if (at < 0) {
        error = "no file \"" + path + "\" on the disc" + letter_case_hint(image, path);
        return ReplaceResult::failed;
    }
    const DiscEntry &e = image.entries[static_cast<size_t>(at)];
    if (e.is_folder) {
        error = e.path + " is a folder";
        return ReplaceResult::failed;
    }
    if (e.form != SectorForm::form1) {
        error = e.path + " is a Form " + sector_form_name(e.form) + " file: only Form 1 files are replaced";
        return ReplaceResult::failed;
    }
    if (std::any_of(edit.replaced.begin(), edit.replaced.end(), [&e](const ReplacedFile &r) { return r.path == e.path; })) {
        error = e.path + " is replaced twice";
        return ReplaceResult::failed;
    }
    if (bytes.size() > UINT32_MAX) {
        error = "the new " + e.path + " is longer than a disc's file can be";
        return ReplaceResult::failed;
    }
    if (bytes.size() != e.size && !write_refusal_of(image, e).empty()) {  // its record changes
        error = write_refusal_of(image, e);
        return ReplaceResult::failed;
    }
    const auto count = static_cast<uint32_t>((bytes.size() + form1_data_size - 1) / form1_data_size);
    uint32_t lba = e.lba;
    const ReplaceResult placed = place_file(edit, e, bytes.size(), count, allow_move, lba, problem, error);
    if (placed != ReplaceResult::replaced) return placed;
    ReplacedFile r;
    r.path = e.path;
    r.old_lba = e.lba;
    r.new_lba = count == 0 ? e.lba : lba;
    r.old_size = e.size;
    r.new_size = static_cast<uint32_t>(bytes.size());
    r.old_sectors = e.sectors;
    r.new_sectors = count;
    r.moved = r.new_lba != e.lba;
    r.record_lba = e.record_lba;
    r.digest = bytes_digest(bytes.data(), bytes.size());
    // The edit changes only once every sector is built.
    BuiltSectors built;
    if (!build_file_sectors(edit, e, r.new_lba, bytes, count, built, error)) return ReplaceResult::failed;
    r.sectors_written = built.size();
    if (!update_records(edit, e, r, built, error)) return ReplaceResult::failed;
    for (auto &b : built) edit.sectors[b.first] = std::move(b.second);
    subtract_span(edit.used, {e.lba, e.sectors});
    if (count > 0) edit.used.push_back({r.new_lba, count});
    edit.replaced.push_back(r);
    done = r;
    return ReplaceResult::replaced;
}

std::vector<SectorWrite> edit_writes(const DiscEdit &edit) {
    std::vector<SectorWrite> writes(edit.sectors.size());
    const size_t file = data_track_of(*edit.image).file;
    std::transform(edit.sectors.begin(), edit.sectors.end(), writes.begin(), [&edit, file](const auto &s) {
        return SectorWrite{file, stored_sector_offset(*edit.image, s.first), s.second};
    });
    return writes;
}

bool edit_old_sectors(const DiscEdit &edit, std::vector<SectorWrite> &old, std::string &error) {
    old.clear();
    const size_t file = data_track_of(*edit.image).file;
    for (const auto &s : edit.sectors) {
        SectorWrite w{file, stored_sector_offset(*edit.image, s.first), std::vector<uint8_t>(s.second.size())};
        // This reads the image, not edit.sectors, so it has to run before the writes go into the
        // same track files. On failure `old` is left partly filled.
        if (!read_stored_sector(*edit.image, s.first, w.bytes.data(), error)) return false;
        old.push_back(std::move(w));
    }
    return true;
}

// Passing the previous result as `crc` continues it over the next piece. Verifying relies on this:
// a replaced file's new bytes are digested in one go but read back through a sink, and both values
// must agree.
uint32_t bytes_digest(const uint8_t *bytes, size_t length, uint32_t crc) { return edc_of(bytes, length, crc); }
