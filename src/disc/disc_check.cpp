// The pass of paco disc check: the data tracks read in large pieces in
// order, each piece checked on a worker thread while the next is read.
#include "disc_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <thread>

#include "host_positions.h"
#include "sector_check.h"

namespace {

uint32_t le32_at(const uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The P and Q parity (P, then Q, to the sector's end) the sector's bytes
// ask for against those stored.
bool parity_right(const uint8_t *sector, bool zero_header) {
    uint8_t again[raw_sector_size];
    memcpy(again, sector, raw_sector_size);
    write_pq_parity(again, zero_header);
    return memcmp(again + p_parity_offset, sector + p_parity_offset, raw_sector_size - p_parity_offset) == 0;
}

bool zero_bytes(const uint8_t *bytes, size_t length) {
    return std::all_of(bytes, bytes + length, [](uint8_t b) { return b == 0; });
}

// The codes of a sector whose header is right, computed again by the encoder.
bool codes_right(const uint8_t *s) {
    if (s[mode_offset] == 1)
        return edc_of(s, mode1_edc_offset) == le32_at(s + mode1_edc_offset) && zero_bytes(s + 0x814, 8) &&
               parity_right(s, false);
    if (memcmp(s + subheader_offset, s + subheader_copy_offset, 4) != 0) return false;
    if (s[subheader_offset + 2] & submode_form2) {
        const uint32_t stored = le32_at(s + form2_edc_offset);
        return stored == 0 || edc_of(s + subheader_offset, form2_edc_offset - subheader_offset) == stored;
    }
    return edc_of(s + subheader_offset, form1_edc_offset - subheader_offset) == le32_at(s + form1_edc_offset) &&
           parity_right(s, true);
}

uint8_t mode_of(TrackMode mode) { return mode == TrackMode::mode1_2352 ? 1 : 2; }

}  // namespace

std::string raw_sector_faults(TrackMode mode, uint32_t lba, const uint8_t *sector) {
    uint8_t address[3] = {0, 0, 0};
    const bool addressed = header_address_of(lba, address);
    if (addressed && memcmp(sector, sync_pattern, sizeof sync_pattern) == 0 &&
        memcmp(sector + header_offset, address, 3) == 0 && sector[mode_offset] == mode_of(mode) && codes_right(sector))
        return "";
    std::string faults = describe_faults(check_sector(sector, addressed ? lba : -1));
    if (sector[mode_offset] != mode_of(mode) && sector[mode_offset] <= 2) {
        const std::string wrong = "mode " + std::to_string(sector[mode_offset]) + " in a " + track_mode_name(mode) + " track";
        faults = faults.empty() ? wrong : wrong + ", " + faults;
    }
    if (!addressed) faults = faults.empty() ? "past the last address of a disc" : faults;
    return faults;
}

namespace {

constexpr uint32_t piece_sectors = 1024;  // 2.3 MiB of raw sectors read at once

struct Fault {
    uint32_t lba;
    std::string faults;
};

struct Piece {
    std::vector<uint8_t> bytes;
    std::vector<Fault> faults;
};

Piece check_piece(Piece piece, TrackMode mode, uint32_t first, uint32_t count) {
    piece.faults.clear();
    for (uint32_t k = 0; k < count; k++) {
        Fault fault{first + k, raw_sector_faults(mode, first + k, piece.bytes.data() + size_t{k} * raw_sector_size)};
        if (!fault.faults.empty()) piece.faults.push_back(std::move(fault));
    }
    return piece;
}

void add_bad(DiscCheck &check, uint32_t lba, uint32_t count, const std::string &faults, bool missing) {
    if (!check.bad.empty()) {
        BadRun &last = check.bad.back();
        if (last.end() == lba && last.faults == faults && last.missing == missing) {
            last.count += count;
            return;
        }
    }
    check.bad.push_back({lba, count, faults, missing});
}

// The sectors of a track its file holds not, or not whole.
void add_missing(DiscCheck &check, const TrackFile &file, uint64_t offset, uint32_t size, uint32_t lba, uint64_t end) {
    if (lba >= end) return;
    if (offset < file.length) {
        add_bad(check, lba, 1, cut_text(file, offset, size), true);
        lba++;
        offset += size;
    }
    if (lba < end) add_bad(check, lba, static_cast<uint32_t>(end - lba), cut_text(file, offset, size), true);
}

// One data track: its stored sectors read in pieces, the raw ones checked
// on the workers; the sectors past its file's end (up to `end`) missing.
bool check_track(const DiscImage &image, const Track &track, uint64_t end, unsigned threads, DiscCheck &check,
                 std::string &error) {
    const TrackFile &file = image.files[track.file];
    const uint32_t size = track.sector_size();
    const uint64_t held = file.length > track.file_offset ? (file.length - track.file_offset) / size : 0;
    const auto whole = static_cast<uint32_t>(std::min<uint64_t>(held, track.sector_count));
    const bool raw = track.mode != TrackMode::mode1_2048;
    std::deque<std::future<Piece>> running;
    std::vector<Piece> spare;
    auto finish_oldest = [&check, &running, &spare] {
        Piece done = running.front().get();
        running.pop_front();
        for (const Fault &f : done.faults) add_bad(check, f.lba, 1, f.faults, false);
        spare.push_back(std::move(done));
    };
    if (!seek_to(file.stream.get(), track.file_offset)) {
        error = file.path + ": cannot be read: " + strerror(errno ? errno : EIO);
        return false;
    }
    for (uint32_t k = 0; k < whole;) {
        const uint32_t count = std::min(piece_sectors, whole - k);
        Piece piece;
        if (!spare.empty()) {
            piece = std::move(spare.back());
            spare.pop_back();
        }
        piece.bytes.resize(size_t{piece_sectors} * size);
        const size_t length = size_t{count} * size;
        if (fread(piece.bytes.data(), 1, length, file.stream.get()) != length) {
            while (!running.empty()) running.pop_front();
            error = file.path + ": sector " + std::to_string(track.first_lba + k) + ": cannot be read: " +
                    strerror(errno ? errno : EIO);
            return false;
        }
        const uint32_t first = track.first_lba + k;
        k += count;
        if (!raw) {  // 2,048-byte sectors keep no codes: read, nothing more
            spare.push_back(std::move(piece));
            continue;
        }
        if (running.size() >= threads) finish_oldest();
        // On a thread of its own; where none can be started, when its result is asked for.
        running.push_back(std::async(std::launch::async | std::launch::deferred, check_piece, std::move(piece),
                                     track.mode, first, count));
    }
    while (!running.empty()) finish_oldest();
    check.data_sectors += end - track.first_lba;
    add_missing(check, file, track.file_offset + uint64_t{whole} * size, size, track.first_lba + whole, end);
    return true;
}

}  // namespace

bool check_disc_sectors(const DiscImage &image, unsigned threads, DiscCheck &check, std::string &error) {
    check = DiscCheck{};
    if (threads == 0) threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    for (const Track &track : image.tracks) {
        check.sectors += track.sector_count;
        if (!track.is_data()) continue;
        const bool data = &track == &image.tracks[image.data_track];
        const uint64_t end = data ? data_track_reach(image) : track.end_lba();
        if (data) check.sectors += end - track.end_lba();
        if (!check_track(image, track, end, threads, check, error)) return false;
    }
    return true;
}

namespace {

// Whether some sector of `span` lies in none of `spans` (sorted, merged).
bool has_sector_outside(const SectorSpan &span, const std::vector<SectorSpan> &spans) {
    uint64_t at = span.first;
    for (const SectorSpan &s : spans) {
        if (s.end() <= at) continue;
        if (s.first > at) return true;
        at = s.end();
        if (at >= span.end()) return false;
    }
    return at < span.end();
}

bool meet(const SectorSpan &a, const SectorSpan &b) {
    return a.count > 0 && b.count > 0 && a.first < b.end() && b.first < a.end();
}

}  // namespace

std::vector<std::string> sector_owners(const DiscImage &image, const SectorSpan &span) {
    std::vector<std::string> owners;
    if (image.used.empty()) return owners;
    const Track &track = image.tracks[image.data_track];
    std::vector<SectorSpan> named = {{track.start_lba, system_area_sectors}};
    for (const DiscEntry &e : image.entries) {
        named.push_back({e.lba, e.sectors});
        if (meet(span, {e.lba, e.sectors})) owners.push_back(e.path + (e.is_folder ? "/" : ""));
    }
    if (meet(span, {track.start_lba, system_area_sectors})) owners.insert(owners.begin(), "the system area");
    merge_spans(named);
    const bool other_used = std::any_of(image.used.begin(), image.used.end(), [&](const SectorSpan &u) {
        if (!meet(span, u)) return false;
        const uint64_t first = std::max<uint64_t>(span.first, u.first), end = std::min(span.end(), u.end());
        return has_sector_outside({static_cast<uint32_t>(first), static_cast<uint32_t>(end - first)}, named);
    });
    if (other_used) owners.push_back("the volume descriptors and path tables");
    if (has_sector_outside(span, image.used)) owners.push_back("(unnamed)");
    return owners;
}
