// Image back to record: the record conversion read backwards. Every colour
// is compared at 5 bits per channel, as the extractor widened it; a pixel
// that still shows what it showed keeps the record's value exactly, so that
// the two blacks of the colour words (0x0000 transparent, 0x8000 opaque)
// survive wherever the user left them.
#include "rebuild_record.h"

#include <algorithm>
#include <cstdio>

#include "colour_word.h"
#include "formats.h"

namespace {

constexpr uint16_t opaque_black = 0x8000;
constexpr uint16_t colour_bits = 0x7FFF;

uint32_t le16_at(const std::vector<uint8_t> &r, size_t at) { return load_le16(r.data() + at); }

void store_le16(std::vector<uint8_t> &r, size_t at, uint16_t v) {
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A word whose colour the user changed: the new colour with the old word's
// bit 15, except that black becomes opaque black, never a hole.
uint16_t changed_word(uint16_t old_word, uint16_t colour) {
    if (colour == 0) return opaque_black;
    return static_cast<uint16_t>(colour | (old_word & opaque_black));
}

uint16_t kept_or_changed(uint16_t old_word, uint16_t colour) {
    return (old_word & colour_bits) == colour ? old_word : changed_word(old_word, colour);
}

// PNG and TIM files: what a pixel shows is its colour and its alpha class.
// A pixel with alpha 0 is a hole whatever colour it keeps underneath.
struct Shown {
    uint16_t colour;
    AlphaClass alpha;
};

Shown shown_by_pixel(uint32_t argb) {
    const AlphaClass alpha = alpha_class(static_cast<uint8_t>(argb >> 24));
    return {alpha == AlphaClass::hole ? uint16_t{0} : colour15_of(argb), alpha};
}

Shown shown_by_word(uint16_t word) { return {static_cast<uint16_t>(word & colour_bits), word_alpha_class(word)}; }

bool same(const Shown &a, const Shown &b) { return a.colour == b.colour && a.alpha == b.alpha; }

// A changed word from what the pixel shows: alpha 0 the hole, 1 to 254 the
// colour with bit 15, 255 the colour without it (black: opaque black).
uint16_t word_showing(const Shown &s) {
    if (s.alpha == AlphaClass::hole) return 0;
    if (s.alpha == AlphaClass::semi) return static_cast<uint16_t>(s.colour | opaque_black);
    return s.colour == 0 ? opaque_black : s.colour;
}

uint16_t kept_or_shown(uint16_t old_word, const Shown &s) {
    return same(shown_by_word(old_word), s) ? old_word : word_showing(s);
}

std::string rgb_text(uint32_t rgb) {
    char text[16];
    snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
    return text;
}

// Changed pixels the record cannot hold: how many, and the first of them.
struct Misfits {
    int64_t count = 0;
    int32_t x = 0, y = 0;
    uint32_t rgb = 0;
    int32_t index = -1;
    void add(int32_t px, int32_t py, uint32_t colour, int32_t idx) {
        if (count++ > 0) return;
        x = px;
        y = py;
        rgb = colour;
        index = idx;
    }
};

std::string misfit_text(const Misfits &m, int32_t table_words) {
    const bool one = m.count == 1;
    const std::string pixels = std::to_string(m.count) + (one ? " pixel" : " pixels");
    const std::string at = "(" + std::to_string(m.x) + ", " + std::to_string(m.y) + ")";
    const std::string first = one ? "it is at " + at : "the first is at " + at;
    if (m.index >= 0)
        return pixels + (one ? " uses a palette index" : " use palette indices") + " that the entry's table of " +
               std::to_string(table_words) + " colours lacks; " + first + ", index " + std::to_string(m.index) +
               " (" + rgb_text(m.rgb) + ")";
    return pixels + (one ? " has a colour" : " have colours") +
           " that the entry's table lacks (none is matched to a near colour); " + first + ", " + rgb_text(m.rgb);
}

void rebuild_direct(const BmpImage &image, std::vector<uint8_t> &record) {
    const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    for (size_t i = 0; i < pixels; i++) {
        const size_t at = record_head_size + 2 * i;
        const auto old_word = static_cast<uint16_t>(le16_at(record, at));
        const uint32_t px = image.pixels[i];
        if (image.alpha_classes) {
            store_le16(record, at, kept_or_shown(old_word, shown_by_pixel(px)));
            continue;
        }
        const bool transparent = image.has_alpha && (px >> 24) == 0;
        store_le16(record, at, transparent ? 0 : kept_or_changed(old_word, colour15_of(px)));
    }
}

// Where an indexed record keeps its pixel rows.
struct IndexedRows {
    size_t first = 0;      // offset of the top row
    size_t row_bytes = 0;  // bytes a row
    bool four_bit = false;
};

IndexedRows indexed_rows(const std::vector<uint8_t> &record, int32_t mode) {
    const size_t block = 8 + size_t{load_le24(record.data() + 8)};
    return {block + pixel_block_head_size, 2 * size_t{le16_at(record, block + 8)}, mode == mode_indexed4};
}

// Mode 8 keeps the left pixel of a pair in the low nibble.
uint8_t index_at(const std::vector<uint8_t> &r, const IndexedRows &rows, int32_t x, int32_t y) {
    const size_t line = rows.first + static_cast<size_t>(y) * rows.row_bytes;
    if (!rows.four_bit) return r[line + static_cast<size_t>(x)];
    const uint8_t pair = r[line + static_cast<size_t>(x) / 2];
    return static_cast<uint8_t>(x % 2 == 0 ? pair & 0x0F : pair >> 4);
}

void set_index(std::vector<uint8_t> &r, const IndexedRows &rows, int32_t x, int32_t y, uint8_t index) {
    const size_t line = rows.first + static_cast<size_t>(y) * rows.row_bytes;
    if (!rows.four_bit) {
        r[line + static_cast<size_t>(x)] = index;
        return;
    }
    uint8_t &pair = r[line + static_cast<size_t>(x) / 2];
    pair = static_cast<uint8_t>(x % 2 == 0 ? (pair & 0xF0) | index : (pair & 0x0F) | index << 4);
}

uint16_t table_word(const std::vector<uint8_t> &record, int32_t i) {
    return static_cast<uint16_t>(le16_at(record, record_head_size + 2 * static_cast<size_t>(i)));
}

// An indexed image's palette agrees with the table wherever both have an
// entry: its indices mean what the record's mean.
bool palette_agrees(const std::vector<uint8_t> &record, const RecordView &view, const BmpImage &image) {
    const size_t common = std::min(image.palette.size(), static_cast<size_t>(view.table_words));
    for (size_t i = 0; i < common; i++)
        if (colour15_of(image.palette[i]) != (table_word(record, static_cast<int32_t>(i)) & colour_bits))
            return false;
    return true;
}

// What a pixel and a word are compared by: the colour at 5 bits, and for
// PNG and TIM files with alpha the alpha class too.
struct Comparison {
    bool classes;

    size_t pixel_key(uint32_t argb) const { return classes ? shown_key(shown_by_pixel(argb)) : colour15_of(argb); }
    size_t word_key(uint16_t word) const { return classes ? shown_key(shown_by_word(word)) : word & colour_bits; }
    bool same_shown(uint32_t argb, uint16_t word) const { return pixel_key(argb) == word_key(word); }

    static size_t shown_key(const Shown &s) {
        return size_t{s.colour} + (size_t{colour_bits} + 1) * static_cast<size_t>(s.alpha);
    }
    // The lowest table index of every key, -1 where none holds it.
    std::vector<int16_t> lowest_indices(const std::vector<uint8_t> &record, int32_t table_words) const {
        std::vector<int16_t> lowest((classes ? 3 : 1) * (size_t{colour_bits} + 1), -1);
        for (int32_t i = table_words - 1; i >= 0; i--) lowest[word_key(table_word(record, i))] = static_cast<int16_t>(i);
        return lowest;
    }
};

// The image's indices as they stand, except that a pixel whose new index
// shows the colour its old one showed keeps the old one (an editor may map
// every pixel to the first palette entry of its colour, and the two blacks
// differ in bit 15 only; a file with alpha tells them apart). An index
// behind the table is matched by its colour; one whose colour the table
// lacks is a misfit. With `keep_shown` false (--palette) every index inside
// the table is taken as it stands.
Misfits take_indices(const BmpImage &image, const RecordView &view, const IndexedRows &rows, bool keep_shown,
                     std::vector<uint8_t> &record) {
    const Comparison by{image.alpha_classes};
    const std::vector<int16_t> lowest = by.lowest_indices(record, view.table_words);
    Misfits misfits;
    for (int32_t y = 0; y < image.height; y++)
        for (int32_t x = 0; x < image.width; x++) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x);
            const uint8_t index = image.indices[i];
            const uint8_t old_index = index_at(record, rows, x, y);
            if (index == old_index) continue;
            const uint32_t px = image.pixels[i];
            if (keep_shown && by.same_shown(px, view.palette[old_index])) continue;
            const int16_t lowest_index = lowest[by.pixel_key(px)];
            if (index < view.table_words) set_index(record, rows, x, y, index);
            else if (lowest_index >= 0) set_index(record, rows, x, y, static_cast<uint8_t>(lowest_index));
            else misfits.add(x, y, px, index);
        }
    return misfits;
}

// Pixels by their colours (and alpha classes): one that shows what it
// showed keeps its index, any other takes the lowest index that shows it.
Misfits match_colours(const BmpImage &image, const RecordView &view, const IndexedRows &rows,
                      std::vector<uint8_t> &record) {
    const Comparison by{image.alpha_classes};
    const std::vector<int16_t> lowest = by.lowest_indices(record, view.table_words);
    Misfits misfits;
    for (int32_t y = 0; y < image.height; y++)
        for (int32_t x = 0; x < image.width; x++) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x);
            const uint32_t px = image.pixels[i];
            const uint8_t old_index = index_at(record, rows, x, y);
            if (by.same_shown(px, view.palette[old_index])) continue;
            const int16_t index = lowest[by.pixel_key(px)];
            if (index < 0) misfits.add(x, y, px, -1);
            else set_index(record, rows, x, y, static_cast<uint8_t>(index));
        }
    return misfits;
}

// --palette: the image's palette becomes the table's colours. Entries behind
// the table showed what earlier records left there; the record cannot keep
// a change to those.
bool take_palette_colours(const BmpImage &image, const RecordView &view, std::vector<uint8_t> &record,
                          std::string &error) {
    const size_t shown = std::min(image.palette.size(), view.mode == mode_indexed4 ? size_t{16} : size_t{256});
    for (size_t i = 0; i < shown; i++) {
        const uint16_t colour = colour15_of(image.palette[i]);
        const auto index = static_cast<int32_t>(i);
        if (index < view.table_words) {
            const size_t at = record_head_size + 2 * i;
            const uint16_t old_word = table_word(record, index);
            if (image.alpha_classes && i < image.palette_alpha.size()) {
                const Shown entry = shown_by_pixel(uint32_t{image.palette_alpha[i]} << 24 | image.palette[i]);
                store_le16(record, at, kept_or_shown(old_word, entry));
            } else {
                store_le16(record, at, kept_or_changed(old_word, colour));
            }
        } else if (colour != (view.palette[i] & colour_bits)) {
            error = "palette entry " + std::to_string(i) + " is changed, but the entry's table has only " +
                    std::to_string(view.table_words) + " colours";
            return false;
        }
    }
    return true;
}

bool rebuild_indexed(const BmpImage &image, const RecordView &view, bool take_palette,
                     std::vector<uint8_t> &record, std::string &error) {
    const IndexedRows rows = indexed_rows(record, view.mode);
    Misfits misfits;
    if (image.indexed && take_palette) {
        if (!take_palette_colours(image, view, record, error)) return false;
        misfits = take_indices(image, view, rows, false, record);
    } else if (image.indexed && palette_agrees(record, view, image)) {
        misfits = take_indices(image, view, rows, true, record);
    } else {
        misfits = match_colours(image, view, rows, record);
    }
    if (misfits.count == 0) return true;
    error = misfit_text(misfits, view.table_words);
    return false;
}

// The old and the new record compared: the rules above decide, this only
// counts what they did.
RebuildCounts changes_between(const std::vector<uint8_t> &old_record, const std::vector<uint8_t> &new_record,
                              const RecordView &view) {
    RebuildCounts counts;
    if (view.mode == mode_direct15) {
        const size_t pixels = static_cast<size_t>(view.width) * static_cast<size_t>(view.height);
        for (size_t i = 0; i < pixels; i++)
            counts.pixels += le16_at(old_record, record_head_size + 2 * i) != le16_at(new_record, record_head_size + 2 * i);
        return counts;
    }
    const IndexedRows rows = indexed_rows(old_record, view.mode);
    for (int32_t y = 0; y < view.height; y++)
        for (int32_t x = 0; x < view.width; x++)
            counts.pixels += index_at(old_record, rows, x, y) != index_at(new_record, rows, x, y);
    for (int32_t i = 0; i < view.table_words; i++)
        counts.table_colours += table_word(old_record, i) != table_word(new_record, i);
    return counts;
}

}  // namespace

uint16_t colour15_of(uint32_t rgb) {
    const uint32_t red = (rgb >> 16 & 0xFF) >> 3;
    const uint32_t green = (rgb >> 8 & 0xFF) >> 3;
    const uint32_t blue = (rgb & 0xFF) >> 3;
    return static_cast<uint16_t>(red | green << 5 | blue << 10);
}

RebuildResult rebuild_record(const std::vector<uint8_t> &record, const RecordView &view,
                             const BmpImage &image, bool take_palette,
                             std::vector<uint8_t> &rebuilt, std::string &error, RebuildCounts *counts) {
    rebuilt.clear();
    if (counts != nullptr) *counts = RebuildCounts{};
    if (image.width != view.width || image.height != view.height) {
        error = "the image is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " pixels, the entry's is " + std::to_string(view.width) + " x " + std::to_string(view.height);
        return RebuildResult::failed;
    }
    std::vector<uint8_t> candidate = record;
    if (view.mode == mode_direct15) rebuild_direct(image, candidate);
    else if (!rebuild_indexed(image, view, take_palette, candidate, error)) return RebuildResult::failed;
    if (candidate == record) return RebuildResult::unchanged;
    if (counts != nullptr) *counts = changes_between(record, candidate, view);
    rebuilt.swap(candidate);
    return RebuildResult::changed;
}
