// The BMP reader. A file is a 14-byte file header ("BM", file size, two
// reserved words, offset of the pixels), an information header whose first
// word is its own length, bit-field masks behind a 40- or 64-byte header,
// the palette, then the pixels at the offset the file header gives. Every
// offset is checked against the data's length before it is read.
#include "read_bmp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image_kind.h"

namespace {

uint32_t le16(const uint8_t *p) { return p[0] | uint32_t{p[1]} << 8; }
uint32_t le32(const uint8_t *p) { return le16(p) | le16(p + 2) << 16; }

constexpr size_t file_header_size = 14;

enum Compression : uint32_t {
    none = 0,
    rle8 = 1,
    rle4 = 2,
    bit_fields = 3,
    jpeg = 4,
    png = 5,
    alpha_bit_fields = 6,
};

// What the headers say, before any pixel is read.
struct Layout {
    size_t pixel_offset = 0;  // bfOffBits
    int64_t width = 0, height = 0;
    bool top_down = false;
    uint32_t header_size = 0, bits = 0, compression = none, colours_used = 0;
    uint32_t masks[4] = {};  // red, green, blue, alpha
    size_t palette_offset = 0;
    size_t palette_entry_size = 4;
};

// One channel of a bit-field pixel: where it sits and its largest value.
struct Channel {
    uint32_t mask = 0, shift = 0, max = 0;
};

std::string hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "0x%X", v);
    return text;
}

bool fail(std::string &error, const std::string &message) {
    error = message;
    return false;
}

bool known_header_size(uint32_t size) {
    switch (size) {
        case 12:
        case 16:
        case 40:
        case 52:
        case 56:
        case 64:
        case 108:
        case 124:
            return true;
        default:
            return false;
    }
}

// The 12-byte header has 16-bit unsigned sizes and nothing after the bit
// count; the 16-byte one stops after the bit count too. Every longer header
// begins with the 40-byte layout.
bool read_info_header(const uint8_t *data, Layout &layout, std::string &error) {
    const uint8_t *h = data + file_header_size;
    if (layout.header_size == 12) {
        layout.width = le16(h + 4);
        layout.height = le16(h + 6);
        layout.bits = le16(h + 10);
        layout.palette_entry_size = 3;
    } else {
        layout.width = static_cast<int32_t>(le32(h + 4));
        layout.height = static_cast<int32_t>(le32(h + 8));
        layout.bits = le16(h + 14);
        if (layout.header_size >= 40) {
            layout.compression = le32(h + 16);
            layout.colours_used = le32(h + 32);
        }
    }
    layout.palette_offset = file_header_size + layout.header_size;
    if (layout.width < 0) return fail(error, "negative width " + std::to_string(layout.width));
    if (layout.height < 0) {
        layout.top_down = true;
        layout.height = -layout.height;
    }
    if (layout.height > INT32_MAX) return fail(error, "height -2147483648 out of range");
    return true;
}

bool check_compression(const Layout &layout, std::string &error) {
    const uint32_t c = layout.compression;
    const uint32_t bits = layout.bits;
    // The 64-byte header is the long form of the 16-byte one, whose codes 3
    // and 4 are other methods than those of the Windows headers.
    if (layout.header_size == 64 && c == 3) return fail(error, "unsupported compression 3 (huffman)");
    if (layout.header_size == 64 && c == 4)
        return fail(error, "unsupported compression 4 (24-bit run-length)");
    if (c == jpeg) return fail(error, "jpeg image inside the bmp");
    if (c == png) return fail(error, "png image inside the bmp");
    if (c != none && c != rle8 && c != rle4 && c != bit_fields && c != alpha_bit_fields)
        return fail(error, "unknown compression " + std::to_string(c));
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return fail(error, "unsupported bit depth " + std::to_string(bits));
    const bool fits = c == none || (c == rle8 && bits == 8) || (c == rle4 && bits == 4) ||
                      ((c == bit_fields || c == alpha_bit_fields) && (bits == 16 || bits == 32));
    if (!fits)
        return fail(error,
                    "compression " + std::to_string(c) + " with " + std::to_string(bits) + " bits per pixel");
    return true;
}

// The masks of 16- and 32-bit pixels. Without bit fields they are 5-5-5 and
// 8-8-8 with no alpha (the fourth byte of a 32-bit pixel is unused); with
// them, headers of 52 bytes and more hold the masks (56 and more the alpha
// mask too), shorter ones are followed by them. Masks in a header whose
// compression is not bit fields mean nothing: some writers fill them in.
bool read_masks(const uint8_t *data, size_t size, Layout &layout, std::string &error) {
    uint32_t *m = layout.masks;
    if (layout.compression != bit_fields && layout.compression != alpha_bit_fields) {
        if (layout.bits == 16) m[0] = 0x7C00, m[1] = 0x03E0, m[2] = 0x001F;
        if (layout.bits >= 24) m[0] = 0xFF0000, m[1] = 0x00FF00, m[2] = 0x0000FF;
        return true;
    }
    const bool in_header = layout.header_size >= 52 && layout.header_size != 64;
    const size_t count =
        in_header ? (layout.header_size >= 56 ? 4 : 3) : (layout.compression == alpha_bit_fields ? 4 : 3);
    const size_t at = file_header_size + (in_header ? 40 : layout.header_size);
    if (size < at + 4 * count) return fail(error, "truncated file (bit-field masks)");
    for (size_t i = 0; i < count; i++) m[i] = le32(data + at + 4 * i);
    if (!in_header) layout.palette_offset = at + 4 * count;
    for (size_t i = 0; i < 4; i++) {
        const uint32_t mask = m[i];
        if (layout.bits == 16 && mask > 0xFFFF)
            return fail(error, "bit-field mask " + hex(mask) + " wider than 16 bits");
        uint32_t low = mask;
        while (low != 0 && (low & 1) == 0) low >>= 1;
        if ((low & (low + 1)) != 0) return fail(error, "bit-field mask " + hex(mask) + " not contiguous");
    }
    return true;
}

// Reads the file and information headers and the masks, and checks that
// they describe pixels this reader can read.
bool read_layout(const uint8_t *data, size_t size, Layout &layout, std::string &error) {
    const ImageKind kind = image_kind_of(data, size);
    const std::string refusal = other_kind_refusal(kind, ImageKind::bmp, "BMP");
    if (!refusal.empty()) return fail(error, refusal);
    if (kind != ImageKind::bmp) return fail(error, "not a bmp file (bad magic)");
    if (size < file_header_size + 4) return fail(error, "truncated file (file header)");
    layout.pixel_offset = le32(data + 10);
    layout.header_size = le32(data + file_header_size);
    if (!known_header_size(layout.header_size))
        return fail(error, "unsupported header size " + std::to_string(layout.header_size));
    if (size < file_header_size + layout.header_size)
        return fail(error, "truncated file (information header)");
    if (!read_info_header(data, layout, error) || !check_compression(layout, error) ||
        !read_masks(data, size, layout, error))
        return false;
    if (layout.pixel_offset < layout.palette_offset)
        return fail(error,
                    "pixel data offset " + std::to_string(layout.pixel_offset) + " inside the headers");
    if (layout.width * layout.height > max_bmp_pixels)
        return fail(error, "image of " + std::to_string(layout.width) + " x " +
                               std::to_string(layout.height) + " pixels above the limit of " +
                               std::to_string(max_bmp_pixels));
    return true;
}

// biClrUsed entries, or 2^bits when it is 0; entries that would reach into
// the pixels are left out.
bool read_palette(const uint8_t *data, size_t size, const Layout &layout, BmpImage &image,
                  std::string &error) {
    const uint32_t most = 1u << layout.bits;
    if (layout.colours_used > most)
        return fail(error, "colours used " + std::to_string(layout.colours_used) + " above " +
                               std::to_string(most) + " for " + std::to_string(layout.bits) +
                               " bits per pixel");
    size_t count = layout.colours_used != 0 ? layout.colours_used : most;
    const size_t room = (layout.pixel_offset - layout.palette_offset) / layout.palette_entry_size;
    if (count > room) count = room;
    const size_t end = layout.palette_offset + count * layout.palette_entry_size;
    if (end > size) return fail(error, "truncated file (palette)");
    image.palette.resize(count);
    for (size_t i = 0; i < count; i++) {
        const uint8_t *e = data + layout.palette_offset + i * layout.palette_entry_size;
        image.palette[i] = uint32_t{e[2]} << 16 | uint32_t{e[1]} << 8 | e[0];
    }
    return true;
}

// Image row of the r-th row stored.
int64_t image_row(const Layout &layout, int64_t r) { return layout.top_down ? r : layout.height - 1 - r; }

// The rows of an uncompressed image: each padded to a multiple of 4 bytes.
// The last row stored may lack its padding.
bool locate_rows(size_t size, const Layout &layout, size_t &stride, std::string &error) {
    const uint64_t row_bits = uint64_t(layout.width) * layout.bits;
    const uint64_t row_stride = (row_bits + 31) / 32 * 4;
    const uint64_t need =
        layout.height == 0 ? 0 : row_stride * uint64_t(layout.height - 1) + (row_bits + 7) / 8;
    const uint64_t have = size > layout.pixel_offset ? size - layout.pixel_offset : 0;
    if (need > have)
        return fail(error, "truncated file (pixel data needs " + std::to_string(need) + " bytes, has " +
                               std::to_string(have) + ")");
    stride = static_cast<size_t>(row_stride);  // rows are read, so it fits in memory
    return true;
}

void read_index_rows(const uint8_t *data, const Layout &layout, size_t stride, BmpImage &image) {
    const auto bits = layout.bits;
    const uint32_t value_mask = (1u << bits) - 1;
    if (layout.width == 0) return;  // no row to visit, however many there are
    for (int64_t r = 0; r < layout.height; r++) {
        const uint8_t *row = data + layout.pixel_offset + static_cast<size_t>(r) * stride;
        uint8_t *out = image.indices.data() + image_row(layout, r) * layout.width;
        for (int64_t x = 0; x < layout.width; x++) {
            const uint64_t bit = uint64_t(x) * bits;
            const uint32_t shift = 8 - bits - bit % 8;
            out[x] = static_cast<uint8_t>(row[bit / 8] >> shift & value_mask);
        }
    }
}

Channel channel_of(uint32_t mask) {
    Channel c;
    c.mask = mask;
    if (mask == 0) return c;
    while ((mask >> c.shift & 1) == 0) c.shift++;
    c.max = mask >> c.shift;
    return c;
}

uint32_t scale(uint32_t v, const Channel &c) {
    const uint64_t value = (v & c.mask) >> c.shift;
    return static_cast<uint32_t>((value * 255 + c.max / 2) / c.max);
}

void read_direct_rows(const uint8_t *data, const Layout &layout, size_t stride, BmpImage &image) {
    Channel ch[4];
    for (int i = 0; i < 4; i++) ch[i] = channel_of(layout.masks[i]);
    const size_t bytes = layout.bits / 8;
    if (layout.width == 0) return;  // no row to visit, however many there are
    for (int64_t r = 0; r < layout.height; r++) {
        const uint8_t *row = data + layout.pixel_offset + static_cast<size_t>(r) * stride;
        uint32_t *out = image.pixels.data() + image_row(layout, r) * layout.width;
        for (int64_t x = 0; x < layout.width; x++) {
            const uint8_t *p = row + static_cast<size_t>(x) * bytes;
            uint32_t v = p[0] | uint32_t{p[1]} << 8;
            if (bytes >= 3) v |= uint32_t{p[2]} << 16;
            if (bytes == 4) v |= uint32_t{p[3]} << 24;
            const uint32_t red = ch[0].max != 0 ? scale(v, ch[0]) : 0;
            const uint32_t green = ch[1].max != 0 ? scale(v, ch[1]) : 0;
            const uint32_t blue = ch[2].max != 0 ? scale(v, ch[2]) : 0;
            const uint32_t alpha = ch[3].max != 0 ? scale(v, ch[3]) : 255;
            out[x] = alpha << 24 | red << 16 | green << 8 | blue;
        }
    }
}

// Run-length codes, two bytes each: a count and a value (a run of count
// pixels; 4-bit runs alternate the value's two nibbles), or 0 and a code: 0
// ends the line, 1 ends the bitmap, 2 moves right and up by the next two
// bytes, 3..255 is that many pixels stored as they are, padded to an even
// number of bytes. Writers code whole stored rows, padding included
// (ImageMagick does), so runs may reach to the end of the row's padding;
// those pixels are dropped. A code that writes further, a delta that leaves
// the image and pixels after the last row are refused. What no code sets
// stays index 0; running out of data before the last row is a truncated
// file, and after it an end of the bitmap is optional. With no `indices`
// the codes are only walked.
struct RunWalk {
    const Layout &layout;
    uint8_t *indices;
    int64_t x = 0, r = 0;
    int64_t room() const {  // pixels in a stored row, padding included
        const uint64_t row_bytes = (uint64_t(layout.width) * layout.bits + 31) / 32 * 4;
        return static_cast<int64_t>(row_bytes * 8 / layout.bits);
    }
    std::string row_text(int64_t stored) const { return "row " + std::to_string(image_row(layout, stored)); }
    bool fits(int64_t count, std::string &error) const {
        if (x + count <= room()) return true;
        return fail(error, "run-length code writes past the end of " + row_text(r) + " (" + std::to_string(count) +
                               " pixels from x " + std::to_string(x) + " in a row of " +
                               std::to_string(layout.width) + ")");
    }
    bool move(uint32_t dx, uint32_t dy, std::string &error) {
        if (x + dx > layout.width || r + dy >= layout.height)
            return fail(error, "run-length delta moves outside the image from " + row_text(r) + " (by " +
                                   std::to_string(dx) + ", " + std::to_string(dy) + " from x " + std::to_string(x) +
                                   " in a " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                                   " image)");
        x += dx;
        r += dy;
        return true;
    }
    void put(int64_t i, uint32_t value) {
        if (indices != nullptr && x + i < layout.width)
            indices[static_cast<size_t>(image_row(layout, r) * layout.width + x + i)] = static_cast<uint8_t>(value);
    }
};

// Behind the last row only ends of lines and the end of the bitmap may come.
bool check_after_last_row(const uint8_t *data, size_t size, size_t p, const RunWalk &walk, std::string &error) {
    const std::string last = walk.row_text(walk.layout.height - 1);
    for (; p <= size && size - p >= 2; p += 2) {
        const uint32_t count = data[p], value = data[p + 1];
        if (count == 0 && value == 1) return true;
        if (count == 0 && value == 2) return fail(error, "run-length delta after the last row (" + last + ")");
        if (count != 0 || value != 0) return fail(error, "run-length pixels after the last row (" + last + ")");
    }
    return true;
}

// NOLINTNEXTLINE(readability-non-const-parameter): the walk writes the indices
bool decode_runs(const uint8_t *data, size_t size, const Layout &layout, uint8_t *indices,
                 std::string &error) {
    const bool four = layout.compression == rle4;
    size_t p = layout.pixel_offset;
    RunWalk walk{layout, indices};
    while (walk.r < layout.height) {
        if (p > size || size - p < 2) return fail(error, "truncated file (run-length data)");
        const uint32_t count = data[p], value = data[p + 1];
        p += 2;
        if (count > 0) {
            if (!walk.fits(count, error)) return false;
            for (int64_t i = 0; i < count; i++) walk.put(i, four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
            walk.x += count;
        } else if (value == 0) {
            walk.x = 0;
            walk.r++;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (size - p < 2) return fail(error, "truncated file (run-length data)");
            if (!walk.move(data[p], data[p + 1], error)) return false;
            p += 2;
        } else {
            if (!walk.fits(value, error)) return false;
            const size_t stored = four ? (value + 1) / 2 : value;
            if (size - p < stored) return fail(error, "truncated file (run-length data)");
            for (int64_t i = 0; i < value; i++) {
                const uint8_t b = data[p + static_cast<size_t>(four ? i / 2 : i)];
                walk.put(i, four ? (i % 2 == 0 ? b >> 4 : b & 15) : b);
            }
            walk.x += value;
            p += stored + stored % 2;
        }
    }
    return check_after_last_row(data, size, p, walk, error);
}

bool check_indices(const BmpImage &image, std::string &error) {
    const size_t colours = image.palette.size();
    for (size_t i = 0; i < image.indices.size(); i++) {
        if (image.indices[i] < colours) continue;
        const size_t w = static_cast<size_t>(image.width);
        return fail(error, "palette index " + std::to_string(image.indices[i]) + " at (" +
                               std::to_string(i % w) + ", " + std::to_string(i / w) + ") beyond the " +
                               std::to_string(colours) + "-colour palette");
    }
    return true;
}

bool read_pixels(const uint8_t *data, size_t size, const Layout &layout, BmpImage &image,
                 std::string &error) {
    const auto count = static_cast<size_t>(layout.width * layout.height);
    if (image.indexed) {
        if (!read_palette(data, size, layout, image, error)) return false;
        if (layout.compression == rle8 || layout.compression == rle4) {
            // A few bytes can claim a large image: walk the codes first, so
            // that a truncated stream is refused before the image is allocated.
            if (!decode_runs(data, size, layout, nullptr, error)) return false;
            image.indices.assign(count, 0);
            decode_runs(data, size, layout, image.indices.data(), error);
        } else {
            size_t stride = 0;
            if (!locate_rows(size, layout, stride, error)) return false;
            image.indices.resize(count);
            read_index_rows(data, layout, stride, image);
        }
        if (!check_indices(image, error)) return false;
        image.pixels.resize(count);
        for (size_t i = 0; i < count; i++) image.pixels[i] = 0xFF000000u | image.palette[image.indices[i]];
        return true;
    }
    size_t stride = 0;
    if (!locate_rows(size, layout, stride, error)) return false;
    image.pixels.resize(count);
    read_direct_rows(data, layout, stride, image);
    return true;
}

}  // namespace

bool read_bmp(const uint8_t *data, size_t size, BmpImage &image, std::string &error) {
    image = BmpImage();
    Layout layout;
    if (!read_layout(data, size, layout, error)) return false;
    image.width = static_cast<int32_t>(layout.width);
    image.height = static_cast<int32_t>(layout.height);
    image.bits = static_cast<int32_t>(layout.bits);
    image.indexed = layout.bits <= 8;
    image.has_alpha = layout.masks[3] != 0;
    image.header_size = layout.header_size;
    image.compression = layout.compression;
    image.top_down = layout.top_down;
    image.hole_shows_black = true;
    if (!read_pixels(data, size, layout, image, error)) return false;
    // An alpha mask is read as a PNG file's alpha is.
    if (image.has_alpha) image.transparency = transparency_of_alpha(image.pixels, [](uint32_t p) { return p >> 24; });
    return true;
}

bool load_image_file(const std::string &path, std::vector<uint8_t> &bytes, std::string &error) {
    const std::unique_ptr<FILE, int (*)(FILE *)> file(fopen(path.c_str(), "rb"), fclose);
    if (!file) return fail(error, std::string("cannot open (") + strerror(errno) + ")");
    uint8_t piece[65536];
    for (;;) {
        const size_t got = fread(piece, 1, sizeof piece, file.get());
        if (bytes.size() + got > max_bmp_file_bytes)
            return fail(error, "file larger than " + std::to_string(max_bmp_file_bytes) + " bytes");
        bytes.insert(bytes.end(), piece, piece + got);
        if (got < sizeof piece) break;
    }
    if (ferror(file.get()) != 0) return fail(error, "read error");
    return true;
}

bool read_bmp_file(const std::string &path, BmpImage &image, std::string &error) {
    std::vector<uint8_t> bytes;
    if (load_image_file(path, bytes, error) && read_bmp(bytes.data(), bytes.size(), image, error)) return true;
    error = path + ": " + error;
    return false;
}
