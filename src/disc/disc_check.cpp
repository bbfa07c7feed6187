// The pass of paco disc check: each data track cut into pieces, which
// worker threads read and check, each its own, side by side.
#include "disc_check.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "host_positions.h"
#include "sector_check.h"

namespace {

bool zero_bytes(const uint8_t *bytes, size_t length) {
    return std::all_of(bytes, bytes + length, [](uint8_t b) { return b == 0; });
}

// The codes of a sector whose header is right, computed again by the encoder.
bool codes_right(const uint8_t *s) {
    if (s[mode_offset] == 1)
        return edc_of(s, mode1_edc_offset) == stored_edc_at(s + mode1_edc_offset) &&
               zero_bytes(s + mode1_edc_offset + 4, 8) && pq_parity_is_right(s, false);
    if (memcmp(s + subheader_offset, s + subheader_copy_offset, 4) != 0) return false;
    if (s[subheader_offset + 2] & submode_form2) {
        const uint32_t stored = stored_edc_at(s + form2_edc_offset);
        return stored == 0 || edc_of(s + subheader_offset, form2_edc_offset - subheader_offset) == stored;
    }
    return edc_of(s + subheader_offset, form1_edc_offset - subheader_offset) == stored_edc_at(s + form1_edc_offset) &&
           pq_parity_is_right(s, true);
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

// A piece small enough to stay in its worker's cache from its read to its
// check (150 KB of raw sectors).
constexpr uint32_t piece_sectors = 64;

struct Fault {
    uint32_t lba;
    std::string faults;
};

// One data track's stored sectors, cut into pieces that the workers take in
// turn: each reads its piece into a buffer of its own and checks it, while
// the others read and check theirs.
struct TrackPass {
    const Track &track;
    const TrackFile &file;
    uint32_t sector_size = 0;
    uint32_t whole = 0;  // sectors the file holds whole
    bool raw = true;     // 2,048-byte sectors keep no codes: read, nothing more
    std::atomic<uint32_t> next_piece{0};
    std::vector<std::vector<Fault>> faults{};  // by piece
    std::atomic<bool> failed{false};
    std::mutex failing{};
    uint32_t failed_lba = UINT32_MAX;  // the first sector that could not be read, under `failing`
    std::string error{};

    uint32_t pieces() const { return (whole + piece_sectors - 1) / piece_sectors; }
};

bool read_piece(TrackPass &pass, uint32_t first, uint32_t count, uint8_t *bytes) {
    const uint64_t offset = pass.track.file_offset + static_cast<uint64_t>(first) * pass.sector_size;
    if (read_at(pass.file.stream.get(), offset, bytes, static_cast<size_t>(count) * pass.sector_size)) return true;
    const int reason = errno ? errno : EIO;
    const std::lock_guard<std::mutex> hold(pass.failing);
    const uint32_t lba = pass.track.first_lba + first;
    if (lba < pass.failed_lba) {  // the lowest of the failures is told
        pass.failed_lba = lba;
        sector_fail(pass.file.path, lba, std::string("cannot be read: ") + strerror(reason), pass.error);
    }
    pass.failed = true;
    return false;
}

void check_pieces(TrackPass &pass) {
    std::vector<uint8_t> bytes(static_cast<size_t>(piece_sectors) * pass.sector_size);
    for (uint32_t piece = pass.next_piece++; piece < pass.pieces() && !pass.failed; piece = pass.next_piece++) {
        const uint32_t first = piece * piece_sectors, count = std::min(piece_sectors, pass.whole - first);
        if (!read_piece(pass, first, count, bytes.data()) || !pass.raw) continue;
        for (uint32_t k = 0; k < count; k++) {
            const uint32_t lba = pass.track.first_lba + first + k;
            const uint8_t *sector = bytes.data() + static_cast<size_t>(k) * pass.sector_size;
            std::string faults = raw_sector_faults(pass.track.mode, lba, sector);
            if (!faults.empty()) pass.faults[piece].push_back({lba, std::move(faults)});
        }
    }
}

// `check_pieces` on `threads` threads, this one among them; where no more
// can be started, on those there are.
void run_workers(TrackPass &pass, unsigned threads) {
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; t++) {
        try {
            workers.emplace_back(check_pieces, std::ref(pass));
        } catch (const std::system_error &) {
            break;
        }
    }
    check_pieces(pass);
    for (std::thread &w : workers) w.join();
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

// One data track: its stored sectors read and the raw ones checked on the
// workers; the sectors past its file's end (up to `end`) missing.
bool check_track(const DiscImage &image, const Track &track, uint64_t end, unsigned threads, DiscCheck &check,
                 std::string &error) {
    const TrackFile &file = image.files[track.file];
    const uint32_t size = track.sector_size();
    const uint64_t held = file.length > track.file_offset ? (file.length - track.file_offset) / size : 0;
    TrackPass pass{track, file, size, static_cast<uint32_t>(std::min<uint64_t>(held, track.sector_count)),
                   track.mode != TrackMode::mode1_2048};
    pass.faults.resize(pass.pieces());
    run_workers(pass, threads);
    if (pass.failed) {
        error = pass.error;
        return false;
    }
    for (const std::vector<Fault> &piece : pass.faults)
        for (const Fault &f : piece) add_bad(check, f.lba, 1, f.faults, false);
    check.data_sectors += end - track.first_lba;
    add_missing(check, file, track.file_offset + uint64_t{pass.whole} * size, size, track.first_lba + pass.whole, end);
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
