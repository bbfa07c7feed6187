// Opening an image and reading its sectors: which kind of image it is, told
// by its bytes, and each sector's sync, header address and mode checked
// against where it stands before its data is used.
#include "disc_image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "host_positions.h"
#include "paco_common.h"

// The names are spelled as parse_mode takes them from a TRACK line, so a message shows a mode the
// way a sheet writes it.
const char *track_mode_name(TrackMode mode) {
    switch (mode) {
    case TrackMode::audio: return "AUDIO";
    case TrackMode::mode1_2048: return "MODE1/2048";
    case TrackMode::mode1_2352: return "MODE1/2352";
    case TrackMode::mode2_2352: return "MODE2/2352";
    }
    return "?";
}

const char *sector_form_name(SectorForm form) {
    switch (form) {
    case SectorForm::form1: return "1";
    case SectorForm::form2: return "2";
    case SectorForm::mixed: return "mixed";
    }
    return "?";
}

// For a sector already known not to be whole in the file. The first test also keeps the unsigned
// subtraction from wrapping. With 25,000 bytes in the file, offset 24,576 and size 2,048, the text
// says "424 of 2048 bytes".
std::string cut_text(const TrackFile &file, uint64_t offset, uint32_t size) {
    if (offset >= file.length) return "the track file ends before it";
    return "the track file ends within it (" + std::to_string(file.length - offset) + " of " + std::to_string(size) +
           " bytes)";
}

// The result is false whatever the input, so a caller can set the message and leave in one return
// statement.
bool sector_fail(const std::string &file, uint32_t lba, const std::string &what, std::string &error) {
    error = file + ": sector " + std::to_string(lba) + ": " + what;
    return false;
}

namespace {

std::string hex2(uint8_t v) {
    // Two hex digits and the closing NUL; a uint8_t never needs more.
    char text[3];
    snprintf(text, sizeof text, "%02X", v);
    return text;
}

// Header addresses are stored as BCD, so printing the bytes in hex gives the decimal digits: 00 02
// 16 becomes "00:02:16". A damaged byte such as FF still shows as it is stored.
std::string msf_text(const uint8_t *h) { return hex2(h[0]) + ":" + hex2(h[1]) + ":" + hex2(h[2]); }

// Null for an address in no track, such as one in a gap that no file stores. The pointer leads
// into image.tracks and holds only while that vector is unchanged.
const Track *track_of(const DiscImage &image, uint32_t lba) {
    const auto t = std::find_if(image.tracks.begin(), image.tracks.end(),
                                [lba](const Track &track) { return lba >= track.first_lba && lba < track.end_lba(); });
    return t == image.tracks.end() ? nullptr : &*t;
}

// The stored bytes of one sector of a data track, whole.
bool read_stored(const DiscImage &image, const Track &track, uint32_t lba, uint8_t *sector, std::string &error) {
    const TrackFile &file = image.files[track.file];
    const uint32_t size = track.sector_size();
    // The caller found `track` by this lba, so the subtraction cannot wrap. The cast makes the
    // product 64 bits wide: at 2,352 bytes a sector, 32 bits would overflow from sector 1,826,092
    // on.
    const uint64_t offset = track.file_offset + static_cast<uint64_t>(lba - track.first_lba) * size;
    if (offset + size > file.length) return sector_fail(file.path, lba, cut_text(file, offset, size), error);
    // A short fread may leave errno at 0, whose text would speak of success; EIO stands in then.
    if (!seek_to(file.stream.get(), offset) || fread(sector, 1, size, file.stream.get()) != size)
        return sector_fail(file.path, lba, std::string("cannot be read: ") + strerror(errno ? errno : EIO), error);
    return true;
}

// Sync, header address and mode of a raw sector.
bool check_raw_header(const std::string &file, const Track &track, uint32_t lba, const uint8_t *sector,
                      std::string &error) {
    if (memcmp(sector, sync_pattern, sizeof sync_pattern) != 0)
        return sector_fail(file, lba, "no sync pattern: not a data sector", error);
    uint8_t want[3];
    // Disc addresses in headers run 150 frames ahead of the sector number, so sector 16 carries
    // 00:02:16. A sector number too high for such an address is refused before `want` is compared.
    if (!header_address_of(lba, want)) return sector_fail(file, lba, "past the last address of a disc", error);
    if (memcmp(sector + header_offset, want, 3) != 0)
        return sector_fail(file, lba, "header address " + msf_text(sector + 12) + " where " + msf_text(want) + " belongs",
                           error);
    // Every mode but mode1_2352 counts as Mode 2 here, so callers must keep audio and 2,048-byte
    // tracks away: those have no header to check.
    const uint8_t mode = track.mode == TrackMode::mode1_2352 ? 1 : 2;
    if (sector[15] != mode)
        return sector_fail(file, lba, "mode " + std::to_string(sector[15]) + " in a " + track_mode_name(track.mode) + " track",
                           error);
    return true;
}

}  // namespace

// True for a Form 2 or mixed file on a raw Mode 2 track. All its sectors, Form 1 ones among them,
// then go out as payloads of one fixed length, and entry.size no longer decides how much is
// written.
bool entry_gives_payloads(const DiscImage &image, const DiscEntry &entry) {
    return !entry.is_folder && entry.form != SectorForm::form1 && image.tracks[image.data_track].mode == TrackMode::mode2_2352;
}

// Must agree with what read_entry_bytes hands to its sink; both ask entry_gives_payloads, so a
// change to that choice reaches the two together.
uint64_t entry_output_size(const DiscImage &image, const DiscEntry &entry) {
    return entry_gives_payloads(image, entry) ? static_cast<uint64_t>(entry.sectors) * form2_payload_size : entry.size;
}

namespace {

constexpr uint32_t run_sectors = 32;  // read at once, so that a file is not read one seek at a time

// Up to run_sectors sectors from `lba` on, within its track, read in one go
// and each checked: in a data track, read whole, and a raw sector's sync,
// header address and mode right; `count` is set to how many.
// `bytes` holds run_sectors raw sectors.
bool read_checked_run(const DiscImage &image, uint32_t lba, uint32_t wanted, uint8_t *bytes,
                      const Track *&track, uint32_t &count, std::string &error) {
    // Set before any check, so after a failure the caller's pointer may be null.
    track = track_of(image, lba);
    const Track &data = image.tracks[image.data_track];
    // An address behind the data track that the volume still counts as its own means a file cut
    // short, and the message says so. With a track end of 900 and a reach of 1,000, sector 950
    // gets this text, and sector 1,000 the next one.
    if (track == nullptr && lba >= data.end_lba() && lba < data_track_reach(image))
        return sector_fail(image.files[data.file].path, lba, "the track file ends before it", error);
    if (track == nullptr) return sector_fail(image.path, lba, "lies in no track of the image", error);
    const TrackFile &file = image.files[track->file];
    if (!track->is_data()) return sector_fail(file.path, lba, "lies in audio track " + std::to_string(track->number), error);
    const uint32_t size = track->sector_size();
    // At least 1 when `wanted` is, since lba lies inside the track; the callers' loops rely on
    // that to move on. With 40 wanted at sector 100 of a track that ends at 120, count is 20, and
    // the caller's next round looks up the track anew.
    count = std::min({wanted, run_sectors, track->end_lba() - lba});
    const uint64_t offset = track->file_offset + static_cast<uint64_t>(lba - track->first_lba) * size;
    if (offset + static_cast<uint64_t>(count) * size > file.length) {
        // One missing sector fails the whole run, and the message names the first that is not
        // whole. For 2,048-byte sectors, offset 20,480 and a file of 25,000 bytes, 4,520 bytes
        // remain: two whole sectors, so lba + 2 is named.
        const uint64_t whole = file.length > offset ? (file.length - offset) / size : 0;
        return sector_fail(file.path, lba + static_cast<uint32_t>(whole), cut_text(file, offset + whole * size, size),
                           error);
    }
    const size_t length = static_cast<size_t>(count) * size;
    if (!seek_to(file.stream.get(), offset) || fread(bytes, 1, length, file.stream.get()) != length)
        return sector_fail(file.path, lba, std::string("cannot be read: ") + strerror(errno ? errno : EIO), error);
    // These sectors are data from the first byte to the last, with no sync or header to compare.
    if (track->mode == TrackMode::mode1_2048) return true;
    for (uint32_t k = 0; k < count; k++)
        if (!check_raw_header(file.path, *track, lba + k, bytes + static_cast<size_t>(k) * size, error)) return false;
    return true;
}

// The stored sector's Form 1 (or Mode 1) data; null for a Form 2 sector.
const uint8_t *form1_data_of(const Track &track, const uint8_t *sector) {
    // The mode is tested first because only Mode 2 sectors have a subheader; in a Mode 1 sector
    // the same byte is file data and could have the Form 2 bit set by chance.
    if (track.mode == TrackMode::mode2_2352 && (sector[subheader_offset + 2] & submode_form2)) return nullptr;
    return sector + data_offset_of(track.mode);
}

bool fail_form2(const DiscImage &image, const Track &track, uint32_t lba, std::string &error) {
    return sector_fail(image.files[track.file].path, lba, "a Form 2 sector where Form 1 data belongs", error);
}

}  // namespace

// Asking for one sector caps the run at one, so `sector` needs room for a single raw sector, not
// for run_sectors of them. A 2,048-byte track fills only the front of it.
bool read_sound_stored_sector(const DiscImage &image, uint32_t lba, uint8_t *sector, std::string &error) {
    const Track *track = nullptr;
    uint32_t count = 0;
    return read_checked_run(image, lba, 1, sector, track, count, error);
}

size_t data_offset_of(TrackMode mode) {
    return mode == TrackMode::mode2_2352 ? mode2_data_offset : mode == TrackMode::mode1_2352 ? mode1_data_offset : 0;
}

// `data` takes iso_sector_size bytes and is written only once every check has passed, so a failure
// leaves it as it was.
bool read_data_sector(const DiscImage &image, uint32_t lba, uint8_t *data, std::string &error) {
    uint8_t sector[raw_sector_size];
    const Track *track = nullptr;
    uint32_t count = 0;
    if (!read_checked_run(image, lba, 1, sector, track, count, error)) return false;
    const uint8_t *from = form1_data_of(*track, sector);
    if (from == nullptr) return fail_form2(image, *track, lba, error);
    memcpy(data, from, iso_sector_size);
    return true;
}

bool read_entry_bytes(const DiscImage &image, const DiscEntry &entry, const ByteSink &sink, std::string &error) {
    const bool payloads = entry_gives_payloads(image, entry);
    // Counts down only for Form 1 data; payloads go out whole and do not touch it.
    uint64_t left = entry.size;
    // Not cleared first: every byte given on is read into it before.
    const std::unique_ptr<uint8_t[]> bytes(new uint8_t[size_t{run_sectors} * raw_sector_size]);
    // k moves on by the length of each run, at the loop's end. An entry of no sectors succeeds
    // without a call to the sink.
    for (uint32_t k = 0; k < entry.sectors;) {
        const Track *track = nullptr;
        uint32_t count = 0;
        if (!read_checked_run(image, entry.lba + k, entry.sectors - k, bytes.get(), track, count, error)) return false;
        const uint32_t size = track->sector_size();
        // Each sector's data moved down to follow the one before, so that the
        // run goes to the sink in one piece (the data never lies below where
        // it goes: a sector's data begins at or after its place in the run).
        size_t gathered = 0;
        for (uint32_t i = 0; i < count; i++) {
            const uint8_t *sector = bytes.get() + static_cast<size_t>(i) * size;
            const uint32_t lba = entry.lba + k + i;
            if (payloads) {
                // Byte 16 follows the 12 sync bytes and the 4 of the header. Source and target may
                // overlap within the one buffer, hence memmove and not memcpy.
                memmove(bytes.get() + gathered, sector + 16, form2_payload_size);
                gathered += form2_payload_size;
                continue;
            }
            const uint8_t *data = form1_data_of(*track, sector);
            if (data == nullptr) {
                // The good data in front of the Form 2 sector is passed on before the failure is
                // told. If the sink itself fails, its own message stands.
                if (gathered > 0 && !sink(bytes.get(), gathered, error)) return false;
                return fail_form2(image, *track, lba, error);
            }
            // The last sector gives only what the size leaves: 5,000 bytes go out as 2,048, 2,048
            // and 904. Sectors beyond the size are still read and checked but add nothing.
            const size_t take = static_cast<size_t>(std::min<uint64_t>(left, iso_sector_size));
            memmove(bytes.get() + gathered, data, take);
            gathered += take;
            left -= take;
        }
        // A run wholly behind the entry's size gathers nothing, and the sink is not called with an
        // empty piece.
        if (gathered > 0 && !sink(bytes.get(), gathered, error)) return false;
        k += count;
    }
    return true;
}

namespace {

// What one stored sector of `track` holds (see SectorContent).
SectorContent content_of(const std::string &file, const Track &track, uint32_t lba, const uint8_t *sector) {
    // Filled by the header check and then dropped: here a bad header is an answer, not an error.
    std::string unsound;
    if (track.mode != TrackMode::mode1_2048 && !check_raw_header(file, track, lba, sector, unsound))
        return SectorContent::unsound;
    // Read only after the header has passed. The form decides how many bytes count as data, since
    // a Form 2 sector holds more of them from the same offset.
    const bool form2 = track.mode == TrackMode::mode2_2352 && (sector[subheader_offset + 2] & submode_form2) != 0;
    const uint8_t *data = sector + data_offset_of(track.mode);
    const size_t length = form2 ? form2_data_size : form1_data_size;
    return std::all_of(data, data + length, [](uint8_t b) { return b == 0; }) ? SectorContent::zero : SectorContent::data;
}

}  // namespace

bool sector_contents(const DiscImage &image, const SectorSpan &span, std::vector<SectorContent> &contents,
                     std::string &error) {
    // On success `contents` has one item for each sector of the span, in order; after a failed
    // read it may hold only the first runs.
    contents.clear();
    const Track &track = image.tracks[image.data_track];
    // Also keeps stored_sector_offset from subtracting past zero, as it does not test the address
    // itself.
    if (span.first < track.first_lba || span.end() > track.end_lba())
        return sector_fail(image.path, span.first, "lies outside the data track", error);
    const TrackFile &file = image.files[track.file];
    const uint32_t size = track.sector_size();
    const std::unique_ptr<uint8_t[]> bytes(new uint8_t[size_t{run_sectors} * raw_sector_size]);
    for (uint32_t k = 0; k < span.count;) {
        const uint32_t lba = span.first + k;
        const uint64_t offset = stored_sector_offset(image, lba);
        // Sectors the file holds not all of (it was cut short) are unsound.
        const uint64_t whole = offset < file.length ? (file.length - offset) / size : 0;
        // A cut file shortens the run here instead of failing it. For 50 sectors of which the file
        // holds 40 whole, the rounds take 32 and 8, and the last 10 are then marked unsound
        // together.
        const auto count = static_cast<uint32_t>(std::min<uint64_t>({run_sectors, span.count - k, whole}));
        if (count == 0) {
            contents.insert(contents.end(), span.count - k, SectorContent::unsound);
            break;
        }
        const size_t length = size_t{count} * size;
        if (!seek_to(file.stream.get(), offset) || fread(bytes.get(), 1, length, file.stream.get()) != length)
            return sector_fail(file.path, lba, std::string("cannot be read: ") + strerror(errno ? errno : EIO), error);
        for (uint32_t i = 0; i < count; i++)
            contents.push_back(content_of(file.path, track, lba + i, bytes.get() + size_t{i} * size));
        k += count;
    }
    return true;
}

bool is_package_name(const std::string &name) {
    return ends_with_any_case(name, ".pkg") || ends_with_any_case(name, ".tmz");
}

// False means only that the sector could not be read. An entry that is no package gives true with
// count at -1, which a real count, 0 to 65,535, cannot equal.
bool package_entry_count(const DiscImage &image, const DiscEntry &entry, int &count, std::string &error) {
    count = -1;
    // Such entries are settled without a read. A Form 2 or mixed file must stay out, as
    // read_data_sector would turn a Form 2 sector into an error.
    if (entry.is_folder || entry.form != SectorForm::form1 || entry.size < 28) return true;
    uint8_t data[iso_sector_size];
    if (!read_data_sector(image, entry.lba, data, error)) return false;
    if (memcmp(data, "PACO", 4) != 0) return true;
    // Low byte first: 05 01 gives 261.
    count = data[8] | data[9] << 8;
    return true;
}

std::string name_refusal(const std::string &name) {
    if (name.empty()) return "an empty name";
    if (name == "." || name == "..") return "the name \"" + name + "\" means a folder, not a file";
    // Control characters first: the other refusals quote the name, and a
    // message must stay one line that does nothing to the terminal.
    for (char c : name)
        if (is_control_char(c)) return "the name holds the control character 0x" + hex2(static_cast<unsigned char>(c));
    // A second pass, not a test in the loop above: for a name with a '/' in front of an escape
    // character, a single loop would stop at the '/' and quote the escape in its message.
    for (char c : name) {
        if (c == '/' || c == '\\') return "the name \"" + name + "\" holds a folder separator";
        if (c == ':') return "the name \"" + name + "\" holds a drive colon";
    }
    return "";
}

namespace {

// The path as the entries hold theirs: '/' between names, none in front or
// behind.
std::string entry_path_of(const std::string &path) {
    std::string wanted = path;
    // Done before the trimming, so that backslashes at the ends go too: "\DATA\A.BIN\" becomes
    // "DATA/A.BIN". A path of separators alone becomes empty.
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    while (!wanted.empty() && wanted.front() == '/') wanted.erase(0, 1);
    while (!wanted.empty() && wanted.back() == '/') wanted.pop_back();
    return wanted;
}

}  // namespace

// With equal lengths, "ends with" means the whole name.
bool same_name_any_case(const std::string &a, const std::string &b) {
    return a.size() == b.size() && ends_with_any_case(a, lower_ascii(b));
}

// Letter case must match; the first entry with the path wins, and -1 means none has it.
int find_entry(const DiscImage &image, const std::string &path) {
    const std::string wanted = entry_path_of(path);
    for (size_t i = 0; i < image.entries.size(); i++)
        if (image.entries[i].path == wanted) return static_cast<int>(i);
    return -1;
}

// Meant for a path that find_entry did not find: an exact match would pass the comparison too and
// be reported as differing in case.
std::string letter_case_hint(const DiscImage &image, const std::string &path) {
    const std::string wanted = entry_path_of(path);
    const auto other = std::find_if(image.entries.begin(), image.entries.end(),
                                    [&wanted](const DiscEntry &e) { return same_name_any_case(e.path, wanted); });
    return other == image.entries.end() ? "" : " (" + other->path + " differs only in letter case)";
}

// Needs image.used sorted by first sector and free of overlaps, for only the last span that starts
// at or before lba is looked at. With spans of 4 sectors from 16 and 10 from 30, sector 25 lands
// on the first, and 25 - 16 = 9 is not below 4: not in use.
bool sector_in_use(const DiscImage &image, uint32_t lba) {
    auto after = std::upper_bound(image.used.begin(), image.used.end(), lba,
                                  [](uint32_t v, const SectorSpan &r) { return v < r.first; });
    if (after == image.used.begin()) return false;
    --after;
    return lba - after->first < after->count;
}

// --- telling images apart ---------------------------------------------------

namespace {

bool open_track_file(const std::string &path, TrackFile &file, std::string &error) {
    file.path = path;
    // Cleared so that a reason found after fopen comes from this call and not from an earlier one.
    errno = 0;
    file.stream.reset(fopen(path.c_str(), "rb"));
    if (!file.stream) {
        error = "cannot open " + path + ": " + (errno ? strerror(errno) : "unknown reason");
        return false;
    }
    if (!stream_length(file.stream.get(), file.length)) {
        error = path + ": cannot find its length";
        return false;
    }
    return true;
}

// A range beyond the file's end is false before any seek. No message is set: the callers either
// word their own or take false as "not this kind".
bool read_at(TrackFile &file, uint64_t offset, uint8_t *bytes, size_t length) {
    return offset + length <= file.length && seek_to(file.stream.get(), offset) &&
           fread(bytes, 1, length, file.stream.get()) == length;
}

// The separator stays on, because open_file puts a FILE name straight behind it: "discs/a.cue"
// gives "discs/". A bare name gives "", which leaves the track files relative to the current
// folder.
std::string folder_of(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The most of a file's head read to tell a sheet by its text: enough for
// any comment a ripper writes in front of the first command.
constexpr size_t sheet_head = 64 * 1024;

bool starts_with_sync(TrackFile &file) {
    uint8_t head[sizeof sync_pattern];
    return read_at(file, 0, head, sizeof head) && memcmp(head, sync_pattern, sizeof head) == 0;
}

// The first line that is neither blank nor a comment decides. If comments fill the whole head the
// answer is no, though open_disc_tracks still takes a file named .cue as a sheet.
bool looks_like_cue(TrackFile &file) {
    if (starts_with_sync(file)) return false;
    std::string head(static_cast<size_t>(std::min<uint64_t>(file.length, sheet_head)), '\0');
    return read_at(file, 0, reinterpret_cast<uint8_t *>(head.data()), head.size()) &&
           cue_sheet_refusal(cue_sheet_text(head)).empty();
}

bool has_iso_descriptor(TrackFile &file) {
    // The descriptor's first byte is its type, so the "CD001" mark is compared from the second on.
    // The offset suits 2,048-byte sectors only; raw images are told by their sync pattern.
    uint8_t mark[6] = {};
    return read_at(file, 16 * static_cast<uint64_t>(iso_sector_size), mark, sizeof mark) &&
           memcmp(mark + 1, "CD001", 5) == 0;
}

bool open_cue(TrackFile &file, DiscImage &image, std::string &error) {
    constexpr uint64_t longest_sheet = 1 << 20;
    // Tested before the string is made, so a huge file named .cue is not loaded into memory. A
    // sheet of exactly 1 MiB still passes.
    if (file.length > longest_sheet) {
        error = file.path + ": a CUE sheet of more than 1 MiB";
        return false;
    }
    std::string text(static_cast<size_t>(file.length), '\0');
    if (!read_at(file, 0, reinterpret_cast<uint8_t *>(text.data()), text.size())) {
        error = file.path + ": cannot be read";
        return false;
    }
    // The sheet's own file is not added to image.files, which holds only the files its FILE lines
    // name.
    return read_cue_sheet(text, file.path, folder_of(file.path), image, error);
}

// One track over the whole file, of the mode its sector 16 says.
bool open_single_track(TrackFile &file, DiscImage &image, std::string &error) {
    uint8_t head[16];
    Track track;
    if (starts_with_sync(file)) {
        if (!read_at(file, 16 * static_cast<uint64_t>(raw_sector_size), head, 16)) {
            error = file.path + ": sector 16: the file ends before it";
            return false;
        }
        // Any mode byte but 1 is taken as Mode 2 for now; a wrong one is reported by
        // check_raw_header when the sector is read for its data.
        track.mode = head[15] == 1 ? TrackMode::mode1_2352 : TrackMode::mode2_2352;
    } else if (has_iso_descriptor(file)) {
        track.mode = TrackMode::mode1_2048;
    } else {
        error = file.path + ": not a disc image: no volume descriptor at sector 16";
        return false;
    }
    // Depends on the mode just set. The count below rounds up: 5,000 bytes at 2,048 a sector make
    // 3 sectors, the last with 904 bytes.
    const uint32_t size = track.sector_size();
    // A file cut within a sector keeps that sector, which reads as damaged.
    const uint64_t sectors = (file.length + size - 1) / size;
    if (sectors > UINT32_MAX) {
        error = file.path + ": too long for a disc";
        return false;
    }
    track.sector_count = static_cast<uint32_t>(sectors);
    // Hands the open stream to the image; the caller's `file` must not be used after this, so its
    // length is read above.
    image.files.push_back(std::move(file));
    image.tracks.push_back(track);
    return true;
}

}  // namespace

bool has_disc_image_name(const std::string &path) {
    return ends_with_any_case(path, ".cue") || ends_with_any_case(path, ".bin") || ends_with_any_case(path, ".img") ||
           ends_with_any_case(path, ".iso");
}

// The file must open, but after that a known ending is enough and the content is not looked at.
// Other names need a sync pattern at both of the first two raw sectors, an ISO descriptor or the
// text of a sheet.
bool is_disc_image_file(const std::string &path) {
    TrackFile file;
    std::string error;
    if (!open_track_file(path, file, error)) return false;
    if (has_disc_image_name(path)) return true;
    uint8_t second[sizeof sync_pattern];
    if (starts_with_sync(file) && read_at(file, raw_sector_size, second, sizeof second) &&
        memcmp(second, sync_pattern, sizeof second) == 0)
        return true;
    return has_iso_descriptor(file) || looks_like_cue(file);
}

// Gives the bytes as stored, with no look at sync, address or mode, so damaged sectors can be had
// too; read_sound_stored_sector is the one that refuses them.
bool read_stored_sector(const DiscImage &image, uint32_t lba, uint8_t *sector, std::string &error) {
    const Track *track = track_of(image, lba);
    if (track == nullptr || !track->is_data())
        return sector_fail(image.path, lba, "not in a data track of the image", error);
    return read_stored(image, *track, lba, sector, error);
}

// The end the data track should have, its file cut or not. With a track end of 900, a volume of
// 1,000 sectors from 0 and a next track in another file at 950, the reach is 950; with that track
// in the same file it is 900.
uint64_t data_track_reach(const DiscImage &image) {
    const Track &data = image.tracks[image.data_track];
    uint64_t reach = std::max<uint64_t>(data.end_lba(), uint64_t{data.start_lba} + image.volume_sectors);
    for (const Track &t : image.tracks) {
        // Tracks in front of the data track put no limit on it.
        if (&t == &data || t.first_lba < data.end_lba()) continue;
        if (t.file == data.file) return data.end_lba();  // the file goes on: it was not cut behind the track
        reach = std::min<uint64_t>(reach, t.first_lba);
    }
    return reach;
}

// For sectors of the data track only, and lba must not lie before its first; an address past the
// file's end is left for the caller to notice.
uint64_t stored_sector_offset(const DiscImage &image, uint32_t lba) {
    const Track &track = image.tracks[image.data_track];
    return track.file_offset + static_cast<uint64_t>(lba - track.first_lba) * track.sector_size();
}

namespace {

// The first data track in disc order is the one the file system and the entries are read from;
// later ones are not considered.
bool find_data_track(DiscImage &image, std::string &error) {
    auto data = std::find_if(image.tracks.begin(), image.tracks.end(), [](const Track &t) { return t.is_data(); });
    if (data == image.tracks.end()) {
        error = image.path + ": no data track";
        return false;
    }
    image.data_track = static_cast<size_t>(data - image.tracks.begin());
    return true;
}

}  // namespace

// In the order of image.files, so a track's `file` index fits this list as well.
std::vector<std::string> track_file_paths(const DiscImage &image) {
    std::vector<std::string> paths(image.files.size());
    std::transform(image.files.begin(), image.files.end(), paths.begin(), [](const TrackFile &f) { return f.path; });
    return paths;
}

bool open_disc_tracks(const std::string &path, DiscImage &image, std::string &error) {
    // Whatever the image held is dropped first, even if the opening then fails.
    image = DiscImage{};
    image.path = path;
    TrackFile file;
    if (!open_track_file(path, file, error)) return false;
    // The .cue ending alone makes it a sheet, so a bad one is refused with the line at fault and
    // not as "not a disc image".
    const bool is_cue = ends_with_any_case(path, ".cue") || looks_like_cue(file);
    if (!(is_cue ? open_cue(file, image, error) : open_single_track(file, image, error))) return false;
    return find_data_track(image, error);
}

// The order matters: the file system is read through data_track, which open_disc_tracks sets. Call
// that one alone for an image whose file system may be unreadable.
bool open_disc_image(const std::string &path, DiscImage &image, std::string &error) {
    return open_disc_tracks(path, image, error) && read_file_system(image, error);
}

bool open_disc_sheet_text(const std::string &text, const std::string &sheet_path, DiscImage &image,
                          std::string &error) {
    // The sheet comes from memory, and sheet_path is not opened here: it names the sheet in
    // messages and gives the folder in which the FILE names are looked up.
    image = DiscImage{};
    image.path = sheet_path;
    return read_cue_sheet(text, sheet_path, folder_of(sheet_path), image, error) && find_data_track(image, error) &&
           read_file_system(image, error);
}
