/*
 * Builds the page as one string: picture_page writes the head, the styles and the totals, then
 * appends a section for each input, which holds a figure for each written entry and a list of the
 * skipped ones. A figure combines two reports of the same entry: the extract's own gives the size,
 * mode and name for the caption, the PNG walk's gives the image, the palette and the count of
 * marked pixels. Names and reasons pass through html_text, file names in links through
 * relative_url, before they are joined to the markup. No state is kept between calls.
 */
#include "picture_page.h"

#include <algorithm>
#include <cstdio>

#include "colour_word.h"
#include "host_files.h"
#include "host_names.h"
#include "paco_common.h"

namespace {

// Room for the longer side of a small image to grow to.
constexpr int scaled_side = 192;
constexpr int largest_scale = 8;

// The checker is the background of the img itself, so it shows through transparent pixels. The
// rule for .sw.hole.left names both gradients because a background-image replaces the one of a
// weaker rule instead of adding to it.
const char page_style[] = R"(body { font-family: sans-serif; margin: 1.5em; background: #f2f2f2; color: #202020; }
h1 { font-size: 1.3em; }
h2 { font-size: 1.05em; font-family: monospace; margin: 2em 0 0.3em; }
p { margin: 0.3em 0; }
.images { display: flex; flex-wrap: wrap; gap: 0.8em; align-items: flex-end; margin: 0.6em 0; }
figure { margin: 0; padding: 0.5em; background: #fff; border: 1px solid #c8c8c8; }
img { display: block; max-width: 100%; height: auto; image-rendering: crisp-edges; image-rendering: pixelated; }
.picture { position: relative; width: max-content; max-width: 100%; }
.checker, .sw.hole { background-color: #cccccc;
  background-image: repeating-conic-gradient(#999999 0 25%, #cccccc 0 50%); background-size: 16px 16px; }
img.marks { position: absolute; left: 0; top: 0; opacity: 0.5; }
figure:hover img.marks { opacity: 0; }
.swatches { display: grid; grid-template-columns: repeat(16, 10px); gap: 1px; margin-top: 0.4em; }
.sw { width: 10px; height: 10px; box-sizing: border-box; border: 1px solid #0003; }
.sw.hole { background-size: 8px 8px; }
.sw.semi { border: 2px solid #f800f8; }
.sw.left { background-image: linear-gradient(to top right, transparent 40%, #d00000 40% 60%, transparent 60%); }
.sw.hole.left { background-image: linear-gradient(to top right, transparent 40%, #d00000 40% 60%, transparent 60%),
  repeating-conic-gradient(#999999 0 25%, #cccccc 0 50%); background-size: auto, 8px 8px; }
.empty { width: 8em; height: 4em; line-height: 4em; text-align: center; color: #777; border: 1px dashed #aaa; }
figcaption { font: 0.8em/1.35 monospace; margin-top: 0.4em; }
.skipped { font: 0.85em/1.4 monospace; color: #7a2a2a; }
)";

// Converts to UTF-8 first, to match the page's charset. The switch can then go byte by byte, as
// the bytes of a longer UTF-8 character are all 0x80 or above. With the quotes replaced too, the
// result also fits inside an attribute value.
std::string html_text(const std::string &native) {
    std::string out;
    for (const char c : name_to_utf8(native)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

bool is_unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// A file's URL relative to the page: the folders with '/' between them,
// every byte but the unreserved ones percent-encoded. On POSIX the bytes are
// the name's own, so a browser opens exactly that file; on Windows they are
// the name's UTF-8, which is how a browser reads a file URL there.
std::string relative_url(const std::string &subfolder, const std::string &name) {
    const std::string bytes = name_in_file_url(subfolder + name);
    static const char hex[] = "0123456789ABCDEF";
    std::string url;
    for (const char c : bytes) {
        // Unsigned, so that a byte of 0x80 or above gives an index from 8 to 15 and not a negative
        // one: 0xC3 takes hex[12] and hex[3], "%C3".
        const auto b = static_cast<unsigned char>(c);
        if (c == folder_separator) url += '/';
        else if (is_unreserved(c)) url += c;
        else url += {'%', hex[b >> 4], hex[b & 15]};
    }
    return url;
}

const char *mode_text(int32_t mode) {
    switch (mode) {
    case 2: return "mode 2, 15-bit direct colour";
    case 8: return "mode 8, 4-bit indexed";
    case 9: return "mode 9, 8-bit indexed";
    default: return "mode ?";
    }
}

std::string hex_word(uint16_t w) {
    char text[8];
    snprintf(text, sizeof text, "0x%04X", w);
    return text;
}

std::string css_colour(uint16_t w) {
    // "#" and six digits fill the buffer exactly with the NUL, so a value wider than 24 bits would
    // lose its last digits.
    char text[8];
    snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb_of_word(w)));
    return text;
}

// One swatch a palette word: checkered when transparent, framed in magenta
// when a colour with bit 15 set, struck through
// when it lies beyond the entry's own table words (what earlier records
// left in the colour table buffer).
std::string swatch(uint16_t w, int index, bool left_over) {
    const AlphaClass alpha = word_alpha_class(w);
    std::string title = std::to_string(index) + ": " + hex_word(w);
    if (alpha == AlphaClass::hole) title += " transparent";
    if (alpha == AlphaClass::semi) title += " bit 15";
    if (left_over) title += ", left over";
    std::string s = "<span class=\"sw";
    if (alpha == AlphaClass::hole) s += " hole";
    if (alpha == AlphaClass::semi) s += " semi";
    if (left_over) s += " left";
    s += "\" title=\"" + title + "\"";
    if (alpha != AlphaClass::hole) s += " style=\"background-color: " + css_colour(w) + "\"";
    return s + "></span>";
}

std::string swatches(const EntryReport &picture, int32_t own_colours) {
    const auto count = static_cast<int>(picture.palette.size());
    // Holds the count within the palette: a negative one marks every swatch as left over, one
    // above the palette's size marks none. With 256 words and 200 of its own, swatches 200 to 255
    // are struck through.
    const int own = std::clamp(own_colours, 0, count);
    std::string s = "<div class=\"swatches\">";
    for (int i = 0; i < count; i++) s += swatch(picture.palette[static_cast<size_t>(i)], i, i >= own);
    s += "</div>";
    return s;
}

std::string table_note(const EntryReport &picture, int32_t own_colours) {
    const auto count = static_cast<int>(picture.palette.size());
    // The same clamp as in swatches, so that the numbers in the note agree with the squares struck
    // through.
    const int own = std::clamp(own_colours, 0, count);
    std::string note = "palette of " + std::to_string(count) + ": " + std::to_string(own) + " from this entry";
    if (own < count) note += ", " + std::to_string(count - own) + " left over (struck through)";
    return note;
}

std::string picture_of(const PageInput &input, const EntryReport &picture, int w, int h) {
    if (w <= 0 || h <= 0 || !picture.file_error.empty()) return "<div class=\"empty\">no pixels</div>";
    const int scale = page_scale(w, h);
    // Begins with the quote that closes the src value in front of it. Both layers use it, so they
    // cover each other pixel for pixel; 64 x 48 at scale 3 gives 192 x 144.
    const std::string size = "\" width=\"" + std::to_string(w * scale) + "\" height=\"" + std::to_string(h * scale) + "\"";
    std::string s = "<div class=\"picture\"><img class=\"checker\" src=\"" +
                    relative_url(input.pictures_folder, picture.name) + size + " alt=\"" + html_text(picture.name) + "\">";
    if (picture.marked_pixels > 0)
        s += "<img class=\"marks\" src=\"" + relative_url(input.marks_folder, picture.name) + size + " alt=\"\">";
    return s + "</div>";
}

std::string figure(const PageInput &input, const EntryReport &e, const EntryReport &picture) {
    const int w = e.outcome.width, h = e.outcome.height;
    std::string picture_html = picture_of(input, picture, w, h);
    if (!picture.palette.empty()) picture_html += swatches(picture, e.outcome.colours);
    // The + 1 steps past the extension's dot: ".PNG" is shown as "PNG".
    std::string caption = html_text(e.name) + " &middot; " + (format_extension(e.format) + 1);
    if (!e.suffix.empty()) caption += " &middot; entry " + html_text(e.suffix);
    caption += "<br>" + std::string(mode_text(e.outcome.mode));
    // Zero is shown, since a record can bring an empty colour table; only a negative count is left
    // out.
    if (e.outcome.colours >= 0) caption += ", " + std::to_string(e.outcome.colours) + " colours";
    caption += "<br>" + std::to_string(w) + " &times; " + std::to_string(h) + " pixels";
    // Tests both sides as picture_of does: for 0 x 10 page_scale would give 8, and the caption
    // would tell of an enlargement where nothing is drawn.
    const int scale = w > 0 && h > 0 ? page_scale(w, h) : 1;
    if (scale > 1) caption += ", shown &times;" + std::to_string(scale);
    if (picture.marked_pixels > 0)
        caption += "<br>" + count_of(static_cast<size_t>(picture.marked_pixels), "pixel", "pixels") +
                   " semi-transparent (bit 15): tinted magenta,<br>untinted while pointed at";
    if (!picture.palette.empty()) caption += "<br>" + table_note(picture, e.outcome.colours);
    const std::string note = cut_short_note(e);
    if (!note.empty()) caption += "<br>" + html_text(note);
    return "<figure>" + picture_html + "<figcaption>" + caption + "</figcaption></figure>\n";
}

std::string section(const PageInput &input) {
    const InputReport &r = input.report;
    std::string s = "<section>\n<h2>" + html_text(input.shown) + "</h2>\n<p>";
    s += r.is_package ? "package, " + count_of(r.entries.size(), "entry", "entries") : "single block";
    s += ": " + count_of(static_cast<size_t>(r.written_count()), "image", "images") + " written, " +
         std::to_string(r.skipped_count()) + " skipped</p>\n";
    if (r.written_count() > 0) {
        s += "<div class=\"images\">\n";
        // The two reports are matched by index, so both must list the same entries in the same
        // order. Where the PNG walk's list is shorter, the extract's entry serves as both
        // arguments.
        for (size_t i = 0; i < r.entries.size(); i++)
            if (r.entries[i].written())
                s += figure(input, r.entries[i], i < input.pictures.entries.size() ? input.pictures.entries[i] : r.entries[i]);
        s += "</div>\n";
    }
    if (r.skipped_count() > 0) {
        s += "<ul class=\"skipped\">\n";
        for (const EntryReport &e : r.entries) {
            if (e.written()) continue;
            const std::string where = e.suffix.empty() ? "the block" : "entry " + html_text(e.suffix);
            s += "<li>" + where + ": skipped, " + html_text(skipped_reason(e)) + "</li>\n";
        }
        s += "</ul>\n";
    }
    return s + "</section>\n";
}

}  // namespace

// The division rounds down, so an image that fits in 192 pixels still does once enlarged: a side
// of 50 gives 3 (150 pixels), 100 gives 1. A side of 4 gives 48, held to 8, and one above 192
// gives 0, raised to 1.
int page_scale(int width, int height) {
    const int side = std::max(width, height);
    if (side <= 0) return 1;
    return std::clamp(scaled_side / side, 1, largest_scale);
}

std::string picture_page(const std::vector<PageInput> &inputs) {
    // Added up in a pass of their own, because the summary stands in the title and under the
    // heading, ahead of the sections. It holds only numbers and fixed words and so needs no
    // html_text.
    size_t images = 0, skipped = 0;
    for (const PageInput &input : inputs) {
        images += static_cast<size_t>(input.report.written_count());
        skipped += static_cast<size_t>(input.report.skipped_count());
    }
    const std::string summary = count_of(inputs.size(), "input", "inputs") + ", " +
                                count_of(images, "image", "images") + ", " +
                                count_of(skipped, "entry", "entries") + " skipped";
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>Extracted images: " + summary + "</title>\n<style>\n";
    page += page_style;
    page += "</style>\n</head>\n<body>\n<h1>Extracted images</h1>\n<p>" + summary + "</p>\n";
    for (const PageInput &input : inputs) page += section(input);
    return page + "</body>\n</html>\n";
}
