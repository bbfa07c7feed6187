// From an edited image back to its image record. The entry's own record is
// the authority: only pixels change, and the colours of the entry's table
// only when asked; the record's length, every header field, the rest of its
// colour block and every byte the extractor does not read stay as they are.
//
// Pure functions of their arguments: any number of threads may run them at
// once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "read_bmp.h"

// How the extractor saw the entry: what its walk reported and the palette
// its BMP file was made from.
struct RecordView {
    int32_t mode = 0;    // 2, 8 or 9
    int32_t width = 0;   // image width in pixels
    int32_t height = 0;  // image height in rows
    // Colour words of the entry's own table: the first 16 (mode 8) or 256
    // (mode 9) words of its colour block, fewer when the block is shorter.
    int32_t table_words = 0;
    // The colour-table buffer's first 256 words at this entry, as the BMP
    // palette showed them (mode 8 uses 16): the table, then what earlier
    // records left behind it.
    std::vector<uint16_t> palette;
};

// What the edited image makes of the record.
enum class RebuildResult { unchanged, changed, failed };

// How much of the record a rebuild changed: pixels whose word or index
// differs, and words of the entry's own table (indexed records), with what
// a user needs told about them.
struct RebuildCounts {
    int64_t pixels = 0;
    int64_t transparency_only = 0;  // of `pixels`: the colour kept, only hole or bit 15 changed
    int64_t one_step = 0;           // of `pixels`, direct colour: each channel at most one step from the old
    int64_t table_colours = 0;
    int64_t table_bit15_only = 0;   // of `table_colours`: only bit 15 changed
    // Indexed records: changed pixels painted black from a file without
    // transparency that took the hole, the table having no opaque black.
    int64_t black_holes = 0;
    // Changed pixels that took their colour's word of the other visible
    // class (semi-transparent for opaque, or the reverse), the table having
    // none of theirs; the first one's word.
    int64_t other_class = 0;
    uint16_t other_class_word = 0;
    bool other_class_mixed = false;  // they took more than one word
};

// Builds the record that `image` shows, from `record` (the entry's record as
// it unpacks now) and `view`. `take_palette` lets an indexed image's palette
// replace the colours of the entry's table. On `failed`, `error` says why in
// a short phrase; on `unchanged` the new record equals the old one and
// `rebuilt` is left empty. `counts`, when given, receives how much changed
// (zero unless `changed`).
RebuildResult rebuild_record(const std::vector<uint8_t> &record, const RecordView &view,
                             const BmpImage &image, bool take_palette,
                             std::vector<uint8_t> &rebuilt, std::string &error,
                             RebuildCounts *counts = nullptr);

// What a user should know of how a rebuild took the changed pixels, for the
// end of the entry's line: each note "; ..." (pixels painted black that
// became the hole, pixels that took the other visible class, changes of
// one step as a save at 5 bits makes them), or empty.
std::string rebuild_notes(const RebuildCounts &counts);

// A colour at 5 bits per channel in a colour word's layout (red in bits
// 0-4, green 5-9, blue 10-14) from 0x??RRGGBB: the low 3 bits of each 8-bit
// channel dropped, the inverse of the extractor's shift.
uint16_t colour15_of(uint32_t rgb);
