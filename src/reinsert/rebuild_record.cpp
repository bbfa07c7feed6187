// Image back to record: the record conversion read backwards. Every colour
// is compared at 5 bits per channel, as the extractor widened it; a pixel
// that still shows what it showed keeps the record's value exactly, so that
// the two blacks of the colour words (0x0000 transparent, 0x8000 opaque)
// survive wherever the user left them.
#include "rebuild_record.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "colour_word.h"
#include "formats.h"
#include "paco_common.h"

namespace {

constexpr uint16_t opaque_black = 0x8000;
constexpr uint16_t colour_bits = 0x7FFF;

uint32_t le16_at(const std::vector<uint8_t> &r, size_t at) { return load_le16(r.data() + at); }

void store_le16(std::vector<uint8_t> &r, size_t at, uint16_t v) {
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
}

// What a pixel of the file shows, as far as the file's transparency tells:
// its colour at 5 bits and its alpha class. A file without transparency
// shows every pixel opaque; a hole shows no colour.
struct Shown {
    uint16_t colour;
    AlphaClass alpha;
};

// How a file's pixels are read: its transparency, and whether the hole
// showed black in the file as it was extracted (a BMP file: opaque black
// over the hole is then what the hole showed).
struct Reading {
    Transparency t;
    bool hole_shows_black;
};

Reading reading_of(const BmpImage &image) { return {image.transparency, image.hole_shows_black}; }

Shown shown_by_pixel(uint32_t argb, Transparency t) {
    if (t == Transparency::none) return {colour15_of(argb), AlphaClass::opaque};
    const AlphaClass alpha = alpha_class(static_cast<uint8_t>(argb >> 24));
    return {alpha == AlphaClass::hole ? uint16_t{0} : colour15_of(argb), alpha};
}

// Whether `word` still shows what the pixel shows: then the pixel is
// unchanged and keeps its word. Without transparency the hole shows black;
// with holes only, alpha 255 is any visible word of the colour.
bool shows(uint16_t word, const Shown &s, const Reading &r) {
    const auto colour = static_cast<uint16_t>(word & colour_bits);
    const Transparency t = r.t;
    if (t == Transparency::none || (r.hole_shows_black && word == 0 && s.alpha == AlphaClass::opaque))
        return colour == s.colour;
    if (t == Transparency::holes) return s.alpha == AlphaClass::hole ? word == 0 : word != 0 && colour == s.colour;
    return word_alpha_class(word) == s.alpha && colour == s.colour;
}

// What a changed pixel's word may be, best first, and what the user is told
// when it takes the second.
enum class Note : uint8_t { none, black_hole, other_class };
struct Choice {
    uint16_t word;
    Note note;
};
struct Choices {
    Choice best, second;
    bool has_second;
};

// The hole for alpha 0; black is opaque black (no word shows a
// semi-transparent black), and only a file that cannot tell makes it the
// hole where the table has nothing else; any other colour its word of the
// pixel's class, else of the other visible class.
Choices choices_for(const Shown &s, Transparency t) {
    if (s.alpha == AlphaClass::hole) return {{0, Note::none}, {}, false};
    if (s.colour == 0) return {{opaque_black, Note::none}, {0, Note::black_hole}, t == Transparency::none};
    const uint16_t plain = s.colour, semi = static_cast<uint16_t>(s.colour | opaque_black);
    if (s.alpha == AlphaClass::semi) return {{semi, Note::none}, {plain, Note::other_class}, true};
    return {{plain, Note::none}, {semi, Note::other_class}, true};
}

uint16_t kept_or_shown(uint16_t old_word, const Shown &s, const Reading &r) {
    return shows(old_word, s, r) ? old_word : choices_for(s, r.t).best.word;
}

// A table colour changed with the file saying nothing of its transparency:
// the new colour with the old word's bit 15, black opaque black.
uint16_t kept_or_changed(uint16_t old_word, uint16_t colour) {
    if ((old_word & colour_bits) == colour) return old_word;
    if (colour == 0) return opaque_black;
    return static_cast<uint16_t>(colour | (old_word & opaque_black));
}

std::string rgb_text(uint32_t rgb) {
    char text[16];
    snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
    return text;
}

// The larger of a channel's differences between two colours at 5 bits.
int steps_between(uint16_t a, uint16_t b) {
    int most = 0;
    for (int shift = 0; shift < 15; shift += 5) {
        const int d = (a >> shift & 0x1F) - (b >> shift & 0x1F);
        most = std::max(most, d < 0 ? -d : d);
    }
    return most;
}

// Changed pixels the record cannot hold: how many, and the first of them.
struct Misfits {
    int64_t count = 0;
    int32_t x = 0, y = 0;
    uint32_t argb = 0;
    int32_t index = -1;
    void add(int32_t px, int32_t py, uint32_t pixel, int32_t idx) {
        if (count++ > 0) return;
        x = px;
        y = py;
        argb = pixel;
        index = idx;
    }
};

std::string at_text(int32_t x, int32_t y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

// What the table holds near a colour it lacks: the fewest steps, and among
// those a word of the pixel's class (semi-transparent or not) first.
std::string nearest_text(uint16_t colour, bool semi, const std::vector<uint16_t> &table) {
    if (colour == 0 && std::find(table.begin(), table.end(), uint16_t{0}) != table.end())
        return "the table's only black is the transparent 0x0000";
    int best = -1, best_steps = 64;
    for (size_t i = 0; i < table.size(); i++) {
        if (table[i] == 0) continue;
        // Twice the steps, one more for the other class.
        const int steps = 2 * steps_between(colour, table[i] & colour_bits) +
                          ((word_alpha_class(table[i]) == AlphaClass::semi) != semi ? 1 : 0);
        if (steps < best_steps) best = static_cast<int>(i), best_steps = steps;
    }
    if (best < 0) return "the table has no visible colour";
    const uint16_t w = table[static_cast<size_t>(best)];
    best_steps /= 2;
    return "the nearest table colour is " + rgb_text(rgb_of_word(w)) +
           (word_alpha_class(w) == AlphaClass::semi ? " semi-transparent" : "") + " (index " + std::to_string(best) +
           "), " + (best_steps == 1 ? std::string("one step") : std::to_string(best_steps) + " steps") + " away";
}

std::string misfit_text(const Misfits &m, const std::vector<uint16_t> &table) {
    const bool one = m.count == 1;
    const std::string pixels = std::to_string(m.count) + (one ? " pixel" : " pixels");
    const std::string first = (one ? "it is at " : "the first is at ") + at_text(m.x, m.y);
    const auto alpha = static_cast<uint8_t>(m.argb >> 24);
    const std::string colour = rgb_text(m.argb) + " alpha " + std::to_string(alpha) + ": " +
                               nearest_text(colour15_of(m.argb), alpha_class(alpha) == AlphaClass::semi, table);
    if (m.index >= 0)
        return pixels + (one ? " uses a palette index" : " use palette indices") + " that the entry's table of " +
               std::to_string(table.size()) + " colours lacks; " + first + ", index " + std::to_string(m.index) +
               " (" + colour + ")";
    return pixels + (one ? " has a colour" : " have colours") + " that the entry's table lacks; " + first + ", " +
           colour;
}

std::string hole_misfit_text(const Misfits &m) {
    const std::string more =
        m.count == 1 ? "" : " and " + count_of(static_cast<size_t>(m.count - 1), "more pixel", "more pixels");
    return "alpha 0 at " + at_text(m.x, m.y) + more + ": the table has no transparent colour";
}

void rebuild_direct(const BmpImage &image, std::vector<uint8_t> &record) {
    const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    for (size_t i = 0; i < pixels; i++) {
        const size_t at = record_head_size + 2 * i;
        const auto old_word = static_cast<uint16_t>(le16_at(record, at));
        const Shown shown = shown_by_pixel(image.pixels[i], image.transparency);
        store_le16(record, at, kept_or_shown(old_word, shown, reading_of(image)));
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

std::vector<uint16_t> table_of(const std::vector<uint8_t> &record, int32_t table_words) {
    std::vector<uint16_t> table(static_cast<size_t>(std::max(table_words, 0)));
    for (size_t i = 0; i < table.size(); i++) table[i] = table_word(record, static_cast<int32_t>(i));
    return table;
}

// How the pixels of an indexed image go back: by their indices (`indices`,
// the palette agreeing or --palette), and then with `keep_shown` a pixel
// whose new index shows what its old one showed keeps the old one (an
// editor may map every pixel to the first palette entry of its colour).
// With `keep_shown` false (--palette) every index inside the table is
// taken as it stands.
struct IndexedWay {
    bool indices;
    bool keep_shown;
};

// Chooses each changed pixel's index by the word rules (choices_for): the
// index the pixel has when its word is the one chosen, else the lowest
// index of that word.
struct IndexChooser {
    const BmpImage &image;
    std::vector<uint16_t> table;
    std::vector<int16_t> lowest = std::vector<int16_t>(size_t{1} << 16, -1);
    RebuildCounts &notes;
    Misfits colours, holes;

    IndexChooser(const BmpImage &im, std::vector<uint16_t> words, RebuildCounts &counts)
        : image(im), table(std::move(words)), notes(counts) {
        for (size_t i = table.size(); i-- > 0;) lowest[table[i]] = static_cast<int16_t>(i);
    }

    int32_t index_of(uint16_t word, int32_t hint) const {
        if (hint >= 0 && table[static_cast<size_t>(hint)] == word) return hint;
        return lowest[word];
    }

    void note(const Choice &c) {
        if (c.note == Note::black_hole) notes.black_holes++;
        if (c.note != Note::other_class) return;
        if (notes.other_class++ == 0) notes.other_class_word = c.word;
        else if (notes.other_class_word != c.word) notes.other_class_mixed = true;
    }

    // The new index, or -1 with the pixel counted as a misfit.
    int32_t choose(const Shown &s, int32_t hint, int32_t x, int32_t y, uint32_t argb, int32_t file_index) {
        const Choices c = choices_for(s, image.transparency);
        int32_t index = index_of(c.best.word, hint);
        if (index >= 0) return index;
        if (c.has_second && (index = index_of(c.second.word, hint)) >= 0) {
            note(c.second);
            return index;
        }
        if (s.alpha == AlphaClass::hole) holes.add(x, y, argb, -1);
        else colours.add(x, y, argb, file_index);
        return -1;
    }
};

bool take_pixels(const BmpImage &image, const RecordView &view, const IndexedRows &rows, IndexedWay way,
                 std::vector<uint8_t> &record, RebuildCounts &notes, std::string &error) {
    IndexChooser chooser(image, table_of(record, view.table_words), notes);
    for (int32_t y = 0; y < image.height; y++)
        for (int32_t x = 0; x < image.width; x++) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x);
            const uint8_t old_index = index_at(record, rows, x, y);
            const int32_t index = way.indices ? image.indices[i] : -1;
            if (index == old_index) continue;
            const bool inside = index >= 0 && index < view.table_words;
            if (!way.keep_shown && inside) {
                set_index(record, rows, x, y, static_cast<uint8_t>(index));
                continue;
            }
            const uint32_t px = image.pixels[i];
            const Shown shown = shown_by_pixel(px, image.transparency);
            if (way.keep_shown && shows(view.palette[old_index], shown, reading_of(image))) continue;
            const int32_t chosen = chooser.choose(shown, inside ? index : -1, x, y, px, index);
            if (chosen >= 0) set_index(record, rows, x, y, static_cast<uint8_t>(chosen));
        }
    if (chooser.colours.count > 0) error = misfit_text(chooser.colours, chooser.table);
    else if (chooser.holes.count > 0) error = hole_misfit_text(chooser.holes);
    return error.empty();
}

// --palette on an editor's reordering: changed entries whose colours the
// table shows at other positions (a sort, a shift by an inserted entry, a
// quantiser's order), for more than half of the palette. A few of them
// among other changes are an edit.
bool palette_reordered(const BmpImage &image, const RecordView &view, size_t shown, std::string &error) {
    size_t moved = 0;
    const auto begin = view.palette.begin(), end = begin + static_cast<long>(shown);
    for (size_t i = 0; i < shown; i++) {
        const uint16_t colour = colour15_of(image.palette[i]);
        if (colour == (view.palette[i] & colour_bits)) continue;
        moved += std::any_of(begin, end, [colour](uint16_t w) { return (w & colour_bits) == colour; }) ? 1 : 0;
    }
    if (moved < 3 || 2 * moved <= shown) return false;
    error = "the palette is the entry's table reordered (" + std::to_string(moved) + " of " + std::to_string(shown) +
            " colours at other positions); --palette takes positions as table entries, so this would rewrite the "
            "table; import without --palette to match colours";
    return true;
}

// A table word from its palette entry with --palette: a graded file's alpha
// says everything; with holes only, alpha 0 makes the hole and alpha 255
// makes it visible, its bit 15 as it was; an entry the file gives no alpha
// for keeps its bit 15.
uint16_t palette_entry_word(const BmpImage &image, size_t i, uint16_t old_word) {
    const uint16_t colour = colour15_of(image.palette[i]);
    if (image.transparency == Transparency::none || i >= image.palette_alpha_given)
        return kept_or_changed(old_word, colour);
    const uint8_t alpha = image.palette_alpha[i];
    const Shown entry = shown_by_pixel(uint32_t{alpha} << 24 | image.palette[i], image.transparency);
    if (image.transparency == Transparency::graded) return kept_or_shown(old_word, entry, {Transparency::graded, false});
    if (alpha == 0) return 0;
    return old_word == 0 ? choices_for(entry, Transparency::holes).best.word : kept_or_changed(old_word, colour);
}

// --palette: the image's palette becomes the table's colours. Entries behind
// the table showed what earlier records left there; the record cannot keep
// a change to those.
bool take_palette_colours(const BmpImage &image, const RecordView &view, std::vector<uint8_t> &record,
                          std::string &error) {
    const size_t shown = std::min(image.palette.size(), view.mode == mode_indexed4 ? size_t{16} : size_t{256});
    if (palette_reordered(image, view, shown, error)) return false;
    for (size_t i = 0; i < shown; i++) {
        const auto index = static_cast<int32_t>(i);
        if (index < view.table_words) {
            store_le16(record, record_head_size + 2 * i, palette_entry_word(image, i, table_word(record, index)));
        } else if (colour15_of(image.palette[i]) != (view.palette[i] & colour_bits)) {
            error = "palette entry " + std::to_string(i) + " is changed, but the entry's table has only " +
                    std::to_string(view.table_words) + " colours";
            return false;
        }
    }
    return true;
}

bool rebuild_indexed(const BmpImage &image, const RecordView &view, bool take_palette,
                     std::vector<uint8_t> &record, RebuildCounts &notes, std::string &error) {
    const IndexedRows rows = indexed_rows(record, view.mode);
    if (image.indexed && take_palette) {
        if (!take_palette_colours(image, view, record, error)) return false;
        return take_pixels(image, view, rows, {true, false}, record, notes, error);
    }
    const bool by_index = image.indexed && palette_agrees(record, view, image);
    return take_pixels(image, view, rows, {by_index, true}, record, notes, error);
}

// The word a pixel of index `index` shows: the table's, or behind it what
// earlier records left.
uint16_t shown_word(const std::vector<uint8_t> &record, const RecordView &view, uint8_t index) {
    return index < view.table_words ? table_word(record, index) : view.palette[index];
}

bool only_transparency(uint16_t a, uint16_t b) { return a != b && (a & colour_bits) == (b & colour_bits); }

// The old and the new record compared: the rules above decide, this only
// counts what they did.
void count_changes(const std::vector<uint8_t> &old_record, const std::vector<uint8_t> &new_record,
                   const RecordView &view, RebuildCounts &counts) {
    if (view.mode == mode_direct15) {
        const size_t pixels = static_cast<size_t>(view.width) * static_cast<size_t>(view.height);
        for (size_t i = 0; i < pixels; i++) {
            const auto a = static_cast<uint16_t>(le16_at(old_record, record_head_size + 2 * i));
            const auto b = static_cast<uint16_t>(le16_at(new_record, record_head_size + 2 * i));
            if (a == b) continue;
            counts.pixels++;
            counts.transparency_only += only_transparency(a, b) ? 1 : 0;
            const bool one_step = word_alpha_class(a) == word_alpha_class(b) &&
                                  steps_between(a & colour_bits, b & colour_bits) == 1;
            counts.one_step += one_step ? 1 : 0;
        }
        return;
    }
    const IndexedRows rows = indexed_rows(old_record, view.mode);
    for (int32_t y = 0; y < view.height; y++)
        for (int32_t x = 0; x < view.width; x++) {
            const uint8_t a = index_at(old_record, rows, x, y), b = index_at(new_record, rows, x, y);
            if (a == b) continue;
            counts.pixels++;
            counts.transparency_only +=
                only_transparency(shown_word(old_record, view, a), shown_word(new_record, view, b)) ? 1 : 0;
        }
    for (int32_t i = 0; i < view.table_words; i++) {
        const uint16_t a = table_word(old_record, i), b = table_word(new_record, i);
        counts.table_colours += a != b ? 1 : 0;
        counts.table_bit15_only += only_transparency(a, b) ? 1 : 0;
    }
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
    RebuildCounts found;
    error.clear();
    if (view.mode == mode_direct15) rebuild_direct(image, candidate);
    else if (!rebuild_indexed(image, view, take_palette, candidate, found, error)) return RebuildResult::failed;
    if (candidate == record) return RebuildResult::unchanged;
    count_changes(record, candidate, view, found);
    if (counts != nullptr) *counts = found;
    rebuilt.swap(candidate);
    return RebuildResult::changed;
}

std::string rebuild_notes(const RebuildCounts &c) {
    std::string notes;
    const auto pixels = [](int64_t n) { return count_of(static_cast<size_t>(n), "pixel", "pixels"); };
    if (c.black_holes > 0)
        notes += "; " + pixels(c.black_holes) + " painted black " + (c.black_holes == 1 ? "is" : "are") +
                 " transparent: the table has no opaque black";
    if (c.other_class > 0) {
        const bool semi = (c.other_class_word & word_stp_bit) != 0;
        const std::string colour = rgb_text(rgb_of_word(c.other_class_word));
        notes += "; " + pixels(c.other_class) + " took " +
                 (c.other_class_mixed ? "table colours of the other class, the first " : "") + colour +
                 (semi ? " semi-transparent: the table has no opaque " : " opaque: the table has no semi-transparent ") +
                 colour;
    }
    if (c.pixels > 0 && 2 * c.one_step > c.pixels) {
        const std::string how_many =
            c.one_step == c.pixels ? "all " + std::to_string(c.pixels) : std::to_string(c.one_step) + " of them";
        notes += "; " + how_many + " by one step: a save at 5 bits a channel rounds this way; export 24-bit or PNG";
    }
    return notes;
}
