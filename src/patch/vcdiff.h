// VCDIFF patches (RFC 3284) as xdelta3 writes and reads them: written
// window by window from two files' pieces, read window by window against
// the source file's bytes. Bytes in, bytes out, errors returned as one line.
//
// The layout, numbers as 7-bit groups, high group first, the top bit set
// on every byte but the last ("varint"):
//   header: D6 C3 C4 00, an indicator (1: a secondary compressor's ID
//     follows, 2: a code table follows, 4: xdelta's application header,
//     a varint length and its bytes, follows)
//   window: an indicator (1: a source segment of the source file, 2: of
//     the target, 4: xdelta's Adler-32 of the target window), the
//     segment's size and position, the delta's length, the target
//     window's length, a delta indicator (1, 2, 4: the data, instruction
//     and address sections compressed by the secondary compressor), the
//     three sections' lengths, the Adler-32 (4 bytes, high byte first),
//     and the three sections. A compressed section is its plain length
//     (varint) and the next piece of one lzma stream per kind of section,
//     kept from window to window: an .xz stream without a check, flushed
//     (not ended) at each window's end.
//   Instructions come from the default code table; addresses through the
//   cache of 4 near and 3 same slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "change_count.h"
#include "patch_access.h"

// xdelta's IDs of its secondary compressors.
constexpr uint8_t vcdiff_djw = 1;
constexpr uint8_t vcdiff_lzma = 2;
constexpr uint8_t vcdiff_fgk = 16;

// The largest target window read: xdelta3 writes at most 16 MiB.
constexpr uint64_t vcdiff_window_max = uint64_t{64} << 20;

bool looks_like_vcdiff(const uint8_t *data, size_t size);

uint32_t adler32(uint32_t adler, const uint8_t *data, size_t n);

// --- reading ------------------------------------------------------------------

struct VcdiffWindow {
    size_t number = 0;  // from 1
    bool has_source = false;
    uint64_t source_size = 0, source_position = 0;
    uint64_t target_size = 0;
    bool has_checksum = false;
    uint32_t checksum = 0;
    // the three sections, decompressed
    std::vector<uint8_t> data, instructions, addresses;
};

// One lzma stream of xdelta's secondary compression, kept from window to
// window (vcdiff_lzma.cpp, liblzma).
struct LzmaCoder;
struct LzmaCoderEnd {
    void operator()(LzmaCoder *coder) const;
};
using LzmaCoderPtr = std::unique_ptr<LzmaCoder, LzmaCoderEnd>;

struct VcdiffReader {
    const uint8_t *patch = nullptr;
    size_t size = 0;
    size_t at = 0;  // where the next window begins
    uint8_t secondary = 0;
    size_t windows = 0;
    LzmaCoderPtr coders[3];  // data, instructions, addresses
};

// Reads the file's header; refuses a code table of its own and the djw
// and fgk compressors by name.
bool vcdiff_begin(VcdiffReader &reader, const uint8_t *patch, size_t size, std::string &error);
// The next window, or `done` at the patch's end.
bool vcdiff_next_window(VcdiffReader &reader, VcdiffWindow &window, bool &done, std::string &error);
// The target window from the window's instructions and its source
// segment's bytes (window.source_size of them), checked against the
// window's checksum.
bool vcdiff_decode_window(const VcdiffWindow &window, const uint8_t *source, std::vector<uint8_t> &target,
                          std::string &error);

// The whole patch applied: each window's source segment read from the
// image (`source_length` bytes) through `read`, its target bytes handed to
// `sink` in order; `windows` counted. A window whose source segment lies
// past the image's end, whose checksum does not match, or that is damaged
// stops it.
bool vcdiff_apply(const uint8_t *patch, size_t size, uint64_t source_length, const ReadBytesAt &read,
                  const TargetSink &sink, size_t &windows, std::string &error);

// --- writing ------------------------------------------------------------------

// The target window size paco writes: xdelta3's own.
constexpr size_t vcdiff_window_size = size_t{8} << 20;

// The windows are written twice, with plain sections and with every
// (non-empty) section lzma-compressed; the smaller is the patch.
struct VcdiffWriter {
    std::vector<uint8_t> plain, compressed;  // the windows written so far
    bool try_lzma = true;
    LzmaCoderPtr coders[3];
    ChangeCount counts;
};

// One target window at `position` of the target file: `target` (n bytes)
// against the source file's bytes at the same position (`source`,
// source_n bytes, fewer past the source's end). Unchanged spans are copied
// from the source, the rest added (runs of one byte as runs).
bool vcdiff_write_window(VcdiffWriter &writer, const uint8_t *source, size_t source_n, const uint8_t *target, size_t n,
                         uint64_t position, std::string &error);
// Both files whole in memory, written in windows of `window` bytes.
bool vcdiff_write_in_windows(VcdiffWriter &writer, const uint8_t *source, size_t source_size, const uint8_t *target,
                             size_t target_size, size_t window, std::string &error);

// The whole patch: the header and the windows, plain or compressed,
// whichever is smaller.
std::vector<uint8_t> vcdiff_file_bytes(const VcdiffWriter &writer);

// --- secondary compression (vcdiff_lzma.cpp, liblzma) ---------------------------

// The section's plain bytes (at most `limit`) from its length and the
// stream's next piece; the coder is made on first use.
bool lzma_section_decode(LzmaCoderPtr &coder, const uint8_t *data, size_t size, uint64_t limit,
                         std::vector<uint8_t> &out, std::string &error);
// The section's length and its bytes through the stream, flushed; `data`
// for the data section's stream (the largest dictionary).
bool lzma_section_encode(LzmaCoderPtr &coder, bool data, const std::vector<uint8_t> &plain, std::vector<uint8_t> &out,
                         std::string &error);
// Whether a section looks worth compressing: a large one whose first
// 64 KiB a quick trial cannot shrink by a tenth (packed or random bytes)
// is not, and would only cost the slow compressor's time.
bool lzma_worth_trying(const std::vector<uint8_t> &plain);
