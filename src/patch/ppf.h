// PPF patches: version 3.0 written, versions 1.0, 2.0 and 3.0 read, and
// what an applier checks before it writes. Bytes in, bytes out: the files
// are the caller's, and every function returns false with one line in
// `error` (no file name in it: the caller puts the patch's in front).
//
// The layout, all numbers little-endian:
//   0   5     "PPF10", "PPF20" or "PPF30"
//   5   1     encoding method: 0, 1 or 2 for the three versions
//   6   50    description, padded (with blanks, by some tools with zeros)
//   1.0: records from 56.
//   2.0: 56 4 the original file's size; 60 1024 the validation block (the
//        original's bytes from 0x9320); records from 1084.
//   3.0: 56 image type (0 BIN, 1 GI), 57 validation block there (0/1),
//        58 undo data there (0/1), 59 unused; the block at 60 when there
//        (the original's bytes from 0x9320, for GI from 0x80A0); records
//        from 60 or 1084.
//   A record: its offset (4 bytes in 1.0 and 2.0, 8 in 3.0), its length N
//   (1 byte), N new bytes, and in 3.0 with undo data N old bytes. In 1.0 a
//   length of 0 is followed by a byte and its repeat count.
//   2.0 and 3.0 may end in a text: "@BEGIN_FILE_ID.DIZ", the text,
//   "@END_FILE_ID.DIZ" and the text's length (4 bytes in 2.0, 2 in 3.0).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "change_count.h"
#include "patch_access.h"

constexpr size_t ppf_description_size = 50;
constexpr size_t ppf_block_size = 1024;
constexpr uint64_t ppf_block_offset_bin = 0x9320;
constexpr uint64_t ppf_block_offset_gi = 0x80A0;
constexpr size_t ppf_record_max = 255;
// The markers around a FILE_ID.DIZ at a patch's end.
constexpr char ppf_diz_begin[] = "@BEGIN_FILE_ID.DIZ";
constexpr char ppf_diz_end[] = "@END_FILE_ID.DIZ";
// The longest run of unchanged bytes one record carries rather than end.
constexpr size_t ppf_bridge_max = 8;

struct PpfRecord {
    uint64_t offset = 0;
    size_t data = 0;    // where its new bytes begin in PpfPatch::bytes; the old ones follow
    uint32_t length = 0;  // up to 255; a 1.0 repeat record up to 255 too
};

struct PpfPatch {
    int version = 3;          // 1, 2 or 3
    std::string description;  // its padding dropped
    uint8_t image_type = 0;   // 0 BIN, 1 GI
    bool has_block = false;
    std::array<uint8_t, ppf_block_size> block{};
    bool has_undo = false;
    bool has_file_size = false;  // 2.0
    uint32_t file_size = 0;
    std::vector<PpfRecord> records;  // in the patch's order
    std::vector<uint8_t> bytes;      // the records' new (and old) bytes
    std::string diz;                 // FILE_ID.DIZ, "" when there is none

    const uint8_t *new_bytes(const PpfRecord &r) const { return bytes.data() + r.data; }
    const uint8_t *old_bytes(const PpfRecord &r) const { return bytes.data() + r.data + r.length; }
    uint64_t block_offset() const { return image_type == 1 ? ppf_block_offset_gi : ppf_block_offset_bin; }
};

// Reads a PPF 1.0, 2.0 or 3.0 patch; refuses a damaged or cut-short one,
// a description with control characters, records that overlap or lie
// past 2^63.
bool read_ppf(const uint8_t *data, size_t size, PpfPatch &patch, std::string &error);

// Whether the bytes begin as a PPF patch does ("PPF10", "PPF20", "PPF30").
bool looks_like_ppf(const uint8_t *data, size_t size);

// Why a text cannot be a PPF description or FILE_ID.DIZ, or "": a
// description over 50 bytes or with control characters; a DIZ over 65,535
// bytes, or with control characters other than tab and line ends.
std::string ppf_description_refusal(const std::string &text);
std::string ppf_diz_refusal(const std::string &text);

// A description from a file's name: its first 50 bytes, control
// characters shown as '?'.
std::string ppf_description_of_name(const std::string &name);

// The records in the order of their offsets (the patch's order where two
// begin at one byte).
std::vector<const PpfRecord *> ppf_records_by_offset(const PpfPatch &patch);

// The patch as a PPF 3.0 file: its description, validation block, undo
// data, records and DIZ as they are in `patch` (version is not looked at).
std::vector<uint8_t> ppf_file_bytes(const PpfPatch &patch);

// --- making one -------------------------------------------------------------

// The differences of two files, fed in pieces from the start on, become
// the patch's records: each at most 255 bytes, beginning and ending on a
// byte that differs, one run of up to 8 unchanged bytes carried where that
// is shorter than a second record.
struct PpfDiff {
    PpfPatch *patch = nullptr;
    ChangeCount counts;  // the bytes that differ, and their sectors
    // the record being gathered
    bool open = false;
    PpfRecord current;
    std::vector<uint8_t> new_part, old_part;
    size_t gap = 0;  // unchanged bytes after its last differing one
    std::array<uint8_t, ppf_bridge_max> gap_bytes{};
};

void ppf_diff_begin(PpfDiff &diff, PpfPatch &patch, uint32_t sector_size);
// `n` bytes at `offset` of both files (offsets follow on from the last
// piece). `original` is null past the original's end: every byte there is
// written.
void ppf_diff_feed(PpfDiff &diff, uint64_t offset, const uint8_t *original, const uint8_t *edited, size_t n);
void ppf_diff_end(PpfDiff &diff);

// --- applying one -------------------------------------------------------------

// Whether the patch belongs to an image of `length` bytes read through
// `read`: its validation block (2.0's file size too) and, with undo data,
// every record's old bytes; for `undo`, every record's new bytes, and the
// validation block once the old bytes are back. Also refuses a record that
// begins past the end the records before it left. On "another image", the
// error says where it differs: "made from another image: its validation
// block differs at byte 37".
bool check_ppf_fits(const PpfPatch &patch, uint64_t length, const ReadBytesAt &read, bool undo, std::string &error);

// The length of the image once the patch is applied (records may make it
// longer; undo never does).
uint64_t ppf_result_length(const PpfPatch &patch, uint64_t length, bool undo);

// The bytes one record writes: its new ones, or for `undo` its old ones.
// A 1.0 repeat record's bytes are stored expanded.
inline const uint8_t *ppf_record_bytes(const PpfPatch &patch, const PpfRecord &r, bool undo) {
    return undo ? patch.old_bytes(r) : patch.new_bytes(r);
}
