// The reading side of disc images: a CUE sheet with its track files, a BIN
// of raw 2,352-byte sectors or a plain ISO of 2,048-byte sectors, and the
// ISO 9660 file system on its first data track.
//
// Every function returns false with one line in `error` that names the file
// and, where there is one, the sector: "game.bin: sector 22: header address
// 00:02:21 where 00:02:22 belongs". Nothing exits, nothing is read outside
// the image's files. Sector numbers are disc addresses (LBA, the header's
// MSF less 150).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "free_space.h"    // SectorSpan
#include "host_lock.h"
#include "sector_codes.h"  // raw_sector_size and the sector layout

constexpr uint32_t iso_sector_size = 2048;
constexpr uint32_t form2_payload_size = 2336;  // Mode 2 subheader onwards: what a Form 2 file yields

enum class TrackMode : uint8_t { audio, mode1_2048, mode1_2352, mode2_2352 };
const char *track_mode_name(TrackMode mode);  // as a CUE sheet writes it: "MODE2/2352"

// An open track file, shared by the tracks it holds.
struct TrackFile {
    std::string path;  // as opened: the CUE's folder joined with the FILE name
    uint64_t length = 0;
    std::unique_ptr<FILE, int (*)(FILE *)> stream{nullptr, fclose};
};

struct Track {
    int number = 1;
    TrackMode mode = TrackMode::mode2_2352;
    size_t file = 0;           // index into DiscImage::files
    uint64_t file_offset = 0;  // byte offset of the first stored sector (INDEX 00, else 01)
    uint32_t first_lba = 0;    // disc address of that sector
    uint32_t start_lba = 0;    // INDEX 01: where the track's data begins
    uint32_t sector_count = 0; // sectors stored in the file from first_lba on
    uint32_t sector_size() const { return mode == TrackMode::mode1_2048 ? iso_sector_size : raw_sector_size; }
    uint32_t end_lba() const { return first_lba + sector_count; }
    bool is_data() const { return mode != TrackMode::audio; }
};

// How a file's sectors are recorded, from its XA attributes (Form 1 when it
// has none).
enum class SectorForm : uint8_t { form1, form2, mixed };
const char *sector_form_name(SectorForm form);  // "1", "2", "mixed"

// XA attribute bits of a directory record's system-use field.
constexpr uint16_t xa_form1 = 0x0800;
constexpr uint16_t xa_form2 = 0x1000;
constexpr uint16_t xa_interleaved = 0x2000;
constexpr uint16_t xa_cdda = 0x4000;
constexpr uint16_t xa_directory = 0x8000;

// Where a directory record lies: its sector, its byte offset within the
// sector's 2,048 data bytes, its length.
struct RecordPlace {
    uint32_t lba = 0;
    uint16_t offset = 0;
    uint8_t length = 0;
};

struct DiscEntry {
    std::string path;  // names joined with '/': "DATA/MAP00.PKG"
    std::string name;  // the last name, its ";1" and a bare trailing '.' dropped
    bool is_folder = false;
    uint32_t lba = 0;      // first sector of the extent
    uint32_t size = 0;     // data length as recorded, in bytes
    uint32_t sectors = 0;  // sectors of the extent: size rounded up to 2,048
    bool has_xa = false;
    uint16_t xa_attributes = 0;
    uint8_t xa_file_number = 0;
    SectorForm form = SectorForm::form1;
    // Where this entry's own directory record lies, for a writer that
    // changes its size or extent: the sector, the byte offset within the
    // sector's 2,048 data bytes, and the record's length.
    uint32_t record_lba = 0;
    uint16_t record_offset = 0;
    uint8_t record_length = 0;
    int parent = -1;  // index of the containing folder in DiscImage::entries, -1 for the root's
    // A file's records in the other trees (a Joliet or other supplementary
    // descriptor's) that name its extent as it is: a writer changes them
    // with its own record.
    std::vector<RecordPlace> other_records;
    // Why a writer cannot change every record that names this file's
    // sectors (another tree names them another way, another file of the
    // tree shares them), as one line beginning with the path; "" when it can.
    std::string write_refusal;
};

struct DiscImage {
    std::string path;  // what was opened: the CUE, BIN or ISO
    std::vector<TrackFile> files;
    std::vector<Track> tracks;
    size_t data_track = 0;  // index into tracks of the track holding the file system
    std::string volume_id;  // trailing blanks dropped
    uint32_t volume_sectors = 0;
    // Every file and folder, each folder before what it holds, in the order
    // of its directory's records.
    std::vector<DiscEntry> entries;
    // Sectors some tree names, sorted and merged: the system area, the
    // volume descriptors through the terminator, and of the primary
    // descriptor and every supplementary one (Joliet included) the path
    // tables (L and M, and their optional copies), the directories and the
    // files' extents.
    std::vector<SectorSpan> used;
    // Why a writer cannot follow the image's other trees (one that cannot be
    // read), as one line; "" when it can. The primary tree's entries are
    // read all the same.
    std::string trees_refusal;
    // The locks a command holds on the track files as long as it has the
    // image open (see open_settled_image in paco's disc_write.h); none
    // for open_disc_image itself.
    std::vector<FileLock> locks;
    bool raw() const { return tracks[data_track].mode != TrackMode::mode1_2048; }
};

// Opens a CUE sheet (a file named .cue, or one whose text begins with a
// command a sheet begins with: see cue_sheet_refusal), a raw BIN (the 12-byte
// sync pattern) or an ISO ("CD001" at sector 16), and reads its file system.
// A file that is none of them is refused with the reason: "GAME.cue: not a
// CUE sheet: line 1 is not a CUE command", "GAME.bin: not a disc image: no
// volume descriptor at sector 16".
bool open_disc_image(const std::string &path, DiscImage &image, std::string &error);

// open_disc_image without the file system: the sheet read (or the single
// track found) and the track files opened, so that a journal left by a
// cut-short write can be settled even when a directory sector was torn.
bool open_disc_tracks(const std::string &path, DiscImage &image, std::string &error);
// open_disc_image of a sheet held as text, as if it were the file at
// `sheet_path` (its FILE names taken from that folder): a new image read
// back before its sheet is in place.
bool open_disc_sheet_text(const std::string &text, const std::string &sheet_path, DiscImage &image,
                          std::string &error);
// The paths of the image's track files, in the order of DiscImage::files.
std::vector<std::string> track_file_paths(const DiscImage &image);
// Whether the image was opened from a CUE sheet (its track files are others).
inline bool opened_from_sheet(const DiscImage &image) {
    return image.files.empty() || image.files[0].path != image.path;
}

// Where a stored sector's Form 1 (or Mode 1) data begins in a track of
// `mode`: 24 for Mode 2, 16 for raw Mode 1, 0 for 2,048-byte sectors.
size_t data_offset_of(TrackMode mode);

// The stored bytes of a data track's sector as they are (2,352 or 2,048),
// nothing checked, for a writer that changes a sector and keeps the rest.
bool read_stored_sector(const DiscImage &image, uint32_t lba, uint8_t *sector, std::string &error);
// read_stored_sector with a raw sector's sync, header address and mode
// checked, for a writer that builds on a sector's bytes: a damaged sector
// is refused, naming it.
bool read_sound_stored_sector(const DiscImage &image, uint32_t lba, uint8_t *sector, std::string &error);
// Why the sector at `offset` of the track file is not all there: the file
// ends before it, or within it.
std::string cut_text(const TrackFile &file, uint64_t offset, uint32_t size);
// "FILE: sector LBA: what" in `error`, and false: how a fault of one
// sector is told.
bool sector_fail(const std::string &file, uint32_t lba, const std::string &what, std::string &error);
// Where a sector of the data track lies in its track file.
uint64_t stored_sector_offset(const DiscImage &image, uint32_t lba);
// Where the data track's sectors would end were its track file whole: up
// to the volume's recorded size when the track runs to its file's end and
// no other track follows sooner, else the track's end. The sectors between
// the two are missing (the file was cut short): a file there reads as
// damaged, the image is read all the same.
uint64_t data_track_reach(const DiscImage &image);

// Whether a file is to be read as a disc image, for commands that take
// packages and images alike: by its name (.cue, .bin, .img or .iso, in any
// letter case), else by its bytes: a CUE sheet, raw sectors (the sync
// pattern at the first two sectors) or an ISO ("CD001" at sector 16). False
// for a file that cannot be opened. A file named as an image that is none
// is refused by open_disc_image with the reason, never read as a package.
bool is_disc_image_file(const std::string &path);
bool has_disc_image_name(const std::string &path);

// --- pieces, for tools and tests that need them apart ---------------------

// Parses a CUE sheet's bytes (cue_sheet_text) into tracks; FILE names are
// resolved against `folder` (with its separator) and opened. `cue_name`
// names the sheet in errors.
bool read_cue_sheet(const std::string &bytes, const std::string &cue_name, const std::string &folder,
                    DiscImage &image, std::string &error);
// A sheet's bytes as UTF-8 text: a UTF-8 byte-order mark dropped, the text
// behind a UTF-16 one (either byte order) converted, anything else as it is.
std::string cue_sheet_text(const std::string &bytes);
// Why the text is no CUE sheet ("line 3 is not a CUE command", "it holds no
// CUE command"), or "" when its first line other than blanks and comments
// (';' first) begins with FILE, REM, CATALOG, CDTEXTFILE, TITLE, PERFORMER
// or SONGWRITER. Lines end with LF or CR LF.
std::string cue_sheet_refusal(const std::string &text);

// Reads the ISO 9660 volume on image.tracks[image.data_track].
bool read_file_system(DiscImage &image, std::string &error);

// The 2,048 data bytes of a Form 1 (or Mode 1, or ISO) sector, its sync,
// header address and mode checked.
bool read_data_sector(const DiscImage &image, uint32_t lba, uint8_t *data, std::string &error);

// A file's bytes as `disc get` copies them out, handed to `sink` in pieces:
// a Form 1 file's data, its recorded size; a Form 2 or interleaved file's
// 2,336-byte sector payloads, whole sectors (on an ISO of 2,048-byte
// sectors, whose sectors keep no payloads, its data as stored). The sink
// returns false to stop, with its reason in `error`.
using ByteSink = std::function<bool(const uint8_t *bytes, size_t length, std::string &error)>;
bool read_entry_bytes(const DiscImage &image, const DiscEntry &entry, const ByteSink &sink, std::string &error);
// Whether read_entry_bytes gives the raw sector payloads for this entry.
bool entry_gives_payloads(const DiscImage &image, const DiscEntry &entry);
// The byte count read_entry_bytes gives.
uint64_t entry_output_size(const DiscImage &image, const DiscEntry &entry);

// Whether a name ends in .PKG or .TMZ, in any case.
bool is_package_name(const std::string &name);
// A package's entry count from its first bytes ("PACO", then the count at
// byte 8); -1 when the file is no package (too short, another magic, or not
// Form 1 data).
bool package_entry_count(const DiscImage &image, const DiscEntry &entry, int &count, std::string &error);

// The entry at a path ('/' or '\' between names, case as on the disc, a
// leading separator allowed); -1 when there is none.
int find_entry(const DiscImage &image, const std::string &path);
// For a path find_entry finds nothing at: " (DATA/MAP.PKG differs only in
// letter case)" when an entry's path differs from it only in the case of
// ASCII letters, else "".
std::string letter_case_hint(const DiscImage &image, const std::string &path);
// Whether two names differ at most in the letter case of ASCII letters.
bool same_name_any_case(const std::string &a, const std::string &b);
// The code point `c` (at most U+10FFFF) put after `out` in UTF-8.
void append_utf8(std::string &out, uint32_t c);

// Why a name from the disc or a CUE sheet cannot become a file name, or ""
// when it can: a separator, a drive, "." or "..", a control character, or
// nothing at all.
std::string name_refusal(const std::string &name);

// Whether the sector is in DiscImage::used.
bool sector_in_use(const DiscImage &image, uint32_t lba);

// What a sector of the data track holds, for a writer that takes only
// sectors proven free and a listing of what no tree names: zero when it is
// a sound data sector (sync, header address and mode right) whose user
// data is all zero (the 2,048 bytes of a Form 1, Mode 1 or ISO sector, the
// 2,324 of a Form 2 one); data when that data is not all zero; unsound
// when the sector is no sound data sector.
enum class SectorContent : uint8_t { zero, data, unsound };
// The content of each sector of `span`, read in runs; false with the
// reason when the track file cannot be read there.
bool sector_contents(const DiscImage &image, const SectorSpan &span, std::vector<SectorContent> &contents,
                     std::string &error);

// The runs of sectors inside the volume (the data track, no further than
// the volume's recorded size) that no tree names (not in `used`) and whose
// sectors hold data or are unsound: what the disc keeps outside its
// folders, which a game may read by its sector address.
bool unnamed_data_runs(const DiscImage &image, const std::vector<SectorSpan> &used, std::vector<SectorSpan> &runs,
                       std::string &error);
// The sectors of the volume, from the data track's start, as free-space
// maps take them: the track, no longer than the volume's recorded size.
SectorMap volume_map(const DiscImage &image, const std::vector<SectorSpan> &used);

