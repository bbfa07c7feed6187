// The PNG reader: libspng parses, inflates, unfilters, deinterlaces and
// converts; this file only asks for the right form and fills the image.
#include "read_png.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Turns a PNG held in memory into a BmpImage: a signature test, a walk over the chunk list, a
// libspng context opened on the same bytes, then one of two pixel fillers chosen by colour type.
// The walk must precede the context, which is told to take CRCs as they are. The context reads
// from the caller's bytes, so they must stay in place until decoding ends. Failures travel up as
// false, or as an empty context, with the message already set. The context's owner frees it on
// early returns too.
struct ContextFree {
    void operator()(spng_ctx *ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

bool fail(std::string &error, const std::string &what) {
    error = what;
    return false;
}

bool spng_failed(std::string &error, int code) { return fail(error, spng_strerror(code)); }

// A file names its own ancillary chunks' sizes: none is believed beyond
// this, so a few bytes cannot ask for gigabytes.
constexpr size_t chunk_limit = size_t{16} << 20;

// The chunks' CRCs are checked before (check_chunks): libspng takes them
// as they are.
Context open_png(const uint8_t *data, size_t size, spng_ihdr &ihdr, std::string &error) {
#if defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
    // Checksums would stop a fuzzer at the first changed byte of a chunk.
    Context ctx(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32));
#else
    Context ctx(spng_ctx_new(0));
#endif
    if (!ctx) {
        error = "not enough memory";
        return nullptr;
    }
    // These settings must be in place before spng_get_ihdr, the first call that parses the data.
    // The chain stops at the first nonzero code, so the message belongs to the step that failed.
    int code = spng_set_crc_action(ctx.get(), SPNG_CRC_USE, SPNG_CRC_USE);
    if (code == 0) code = spng_set_chunk_limits(ctx.get(), chunk_limit, chunk_limit);
    if (code == 0) code = spng_set_image_limits(ctx.get(), 1u << 22, 1u << 22);
    if (code == 0) code = spng_set_png_buffer(ctx.get(), data, size);
    if (code == 0) code = spng_get_ihdr(ctx.get(), &ihdr);
    if (code != 0) {
        error = spng_strerror(code);
        return nullptr;
    }
    // Each side may be up to 2^22, so the product can reach 2^44 and needs 64 bits. Refusing here,
    // from the header alone, comes before any buffer is sized by the pixel count.
    if (int64_t{ihdr.width} * ihdr.height > max_bmp_pixels) {
        error = "image of " + std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) +
                " pixels, more than " + std::to_string(max_bmp_pixels) + " pixels";
        return nullptr;
    }
    return ctx;
}

// PNG stores its numbers high byte first: 00 00 01 02 gives 258. The bytes are widened before the
// shift, as a promoted int could overflow into its sign bit at 24.
uint32_t be32(const uint8_t *p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

bool chunk_name_valid(const uint8_t *type) {
    for (int i = 0; i < 4; i++)
        if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z'))) return false;
    return true;
}

bool damaged(std::string &error, const std::string &what) { return fail(error, what + ": the file is damaged"); }

// The chunks walked before libspng reads them, so that a message names the
// chunk and tells damage (a wrong CRC on any chunk, a chunk cut short)
// from a chunk paco does not know. Unknown ancillary chunks (first letter
// lower case) are left to libspng, which passes over them.
bool check_chunks(const uint8_t *data, size_t size, std::string &error) {
    // Starts behind the signature. The caller must have made sure of those 8 bytes, or size - at
    // would wrap round; after that, the length test below keeps at <= size.
    size_t at = 8;
    for (;;) {
        // With nothing left, the list ended on a chunk boundary without IEND; 1 to 7 bytes left
        // cannot hold a length and a type.
        if (size - at < 8) return damaged(error, at == size ? "no IEND chunk" : "chunk list cut short");
        const uint32_t length = be32(data + at);
        const uint8_t *type = data + at + 4;
        if (!chunk_name_valid(type)) return damaged(error, "chunk at byte " + std::to_string(at) + ": no chunk name");
        const std::string name(reinterpret_cast<const char *>(type), 4);
        // The data and its 4-byte CRC must fit behind the 8 bytes of length and type. With 20
        // bytes left, a length of 8 passes (12 < 12 is false) and 9 fails. This has to come before
        // the CRC is read, and the cap of 2^31 - 1 keeps length + 4 within zlib's 32-bit count.
        if (length > 0x7FFFFFFFu || size - at - 8 < size_t{length} + 4)
            return damaged(error, "chunk " + name + ": cut short");
#if !defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
        // Checksums would stop a fuzzer at the first changed byte of a chunk.
        // PNG's CRC is zlib's, over the chunk's type and data.
        if (crc32(0, type, static_cast<uInt>(length) + 4) != be32(type + 4 + length))
            return damaged(error, "chunk " + name + ": CRC mismatch");
#endif
        // Bit 0x20 is what separates lower from upper case in ASCII, so a clear bit means an
        // upper-case first letter: a critical chunk.
        const bool critical = (type[0] & 0x20) == 0;
        if (critical && name != "IHDR" && name != "PLTE" && name != "IDAT" && name != "IEND")
            return fail(error, "unknown critical chunk \"" + name + "\": not a PNG paco can read");
        // Bytes behind IEND are not looked at, so trailing data does not make a file damaged.
        if (name == "IEND") return true;
        // Length, type and CRC take 4 bytes each, hence 12 beside the data.
        at += size_t{length} + 12;
    }
}

// Scales 0..65535 to 0..255, rounding to nearest: 32896 gives 8421247 / 65535 = 128, and 65535
// gives 255. The product needs the 32-bit type, where its largest value fits easily.
uint8_t eight_bits(uint16_t v) { return static_cast<uint8_t>((uint32_t{v} * 255 + 32767) / 65535); }

// Sizes `out` for the format asked for, then decodes the whole image in one call; the same format
// must go to both libspng calls, or the buffer would not match.
bool decode(spng_ctx *ctx, int format, int flags, std::vector<uint8_t> &out, std::string &error) {
    size_t length = 0;
    int code = spng_decoded_image_size(ctx, format, &length);
    if (code == 0) {
        out.assign(length, 0);
        code = spng_decode_image(ctx, out.data(), out.size(), format, flags);
    }
    return code == 0 || spng_failed(error, code);
}

// Palette images: the indices as stored, their colours from PLTE and tRNS.
bool read_palette_image(spng_ctx *ctx, const spng_ihdr &ihdr, BmpImage &image, std::string &error) {
    spng_plte plte{};
    int code = spng_get_plte(ctx, &plte);
    if (code != 0) return spng_failed(error, code);
    image.palette.resize(plte.n_entries);
    // tRNS may list fewer entries than the palette has; the ones it leaves out stay opaque.
    image.palette_alpha.assign(plte.n_entries, 255);
    for (uint32_t i = 0; i < plte.n_entries; i++) {
        const spng_plte_entry &e = plte.entries[i];
        image.palette[i] = uint32_t{e.red} << 16 | uint32_t{e.green} << 8 | e.blue;
    }
    spng_trns trns{};
    if (spng_get_trns(ctx, &trns) == 0) {
        image.has_alpha = true;
        // Clamped to the palette, so a longer tRNS cannot write beyond palette_alpha.
        image.palette_alpha_given = std::min(size_t{trns.n_type3_entries}, size_t{plte.n_entries});
        for (size_t i = 0; i < image.palette_alpha_given; i++) image.palette_alpha[i] = trns.type3_alpha[i];
        // Transparency is judged from the alphas the file gave, without the 255s filled in for the
        // rest.
        const std::vector<uint8_t> given(image.palette_alpha.begin(),
                                         image.palette_alpha.begin() + static_cast<long>(image.palette_alpha_given));
        image.transparency = transparency_of_alpha(given, [](uint8_t a) { return a; });
    }
    std::vector<uint8_t> rows;
    if (!decode(ctx, SPNG_FMT_PNG, 0, rows, error)) return false;
    const size_t width = ihdr.width, height = ihdr.height, depth = ihdr.bit_depth;
    // Rows are packed and start on a whole byte: 5 pixels of 4 bits are 20 bits, so 3 bytes.
    const size_t stride = (width * depth + 7) / 8;
    image.indices.resize(width * height);
    image.pixels.resize(width * height);
    for (size_t y = 0; y < height; y++)
        for (size_t x = 0; x < width; x++) {
            const size_t bit = x * depth;
            const uint8_t byte = rows[y * stride + bit / 8];
            // The leftmost pixel sits in a byte's high bits. At depth 4, x = 3 gives bit 12: byte
            // 1 of the row, shifted by 8 - 4 - 4 = 0, so its low half; x = 2 gives a shift of 4,
            // the high half.
            const auto index = static_cast<uint8_t>(byte >> (8 - depth - bit % 8) & ((1u << depth) - 1));
            // Must precede the two palette lookups below, which would otherwise read past the end.
            // On this failure the image is left partly filled.
            if (index >= plte.n_entries)
                return fail(error, "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") has index " +
                                       std::to_string(index) + ", beyond the palette of " +
                                       std::to_string(plte.n_entries) + " colours");
            image.indices[y * width + x] = index;
            image.pixels[y * width + x] = uint32_t{image.palette_alpha[index]} << 24 | image.palette[index];
        }
    return true;
}

// Every other colour type, as RGBA at 8 or 16 bits, tRNS applied.
bool read_direct_image(spng_ctx *ctx, const spng_ihdr &ihdr, BmpImage &image, std::string &error) {
    spng_trns trns{};
    // For the other colour types the mere presence of tRNS counts as alpha; its values are applied
    // by the decoder through SPNG_DECODE_TRNS.
    image.has_alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                      ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || spng_get_trns(ctx, &trns) == 0;
    const size_t count = size_t{ihdr.width} * ihdr.height;
    image.pixels.resize(count);
    std::vector<uint8_t> rgba;
    if (ihdr.bit_depth == 16) {
        if (!decode(ctx, SPNG_FMT_RGBA16, SPNG_DECODE_TRNS, rgba, error)) return false;
        for (size_t i = 0; i < count; i++) {
            uint16_t c[4];
            memcpy(c, rgba.data() + 8 * i, sizeof c);  // host order
            // The decoder gives red, green, blue, alpha; a pixel word holds alpha in the top byte,
            // then red, green and blue.
            image.pixels[i] = uint32_t{eight_bits(c[3])} << 24 | uint32_t{eight_bits(c[0])} << 16 |
                              uint32_t{eight_bits(c[1])} << 8 | eight_bits(c[2]);
        }
        return true;
    }
    if (!decode(ctx, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS, rgba, error)) return false;
    for (size_t i = 0; i < count; i++) {
        const uint8_t *c = rgba.data() + 4 * i;
        image.pixels[i] = uint32_t{c[3]} << 24 | uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
    }
    return true;
}

// Grayscale and palette images fall to the default of 1. Multiplied by the bit depth this gives
// bits per pixel: RGBA at 16 bits is 4 * 16 = 64.
int channels_of(uint8_t colour_type) {
    switch (colour_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return 4;
    default: return 1;
    }
}

}  // namespace

bool has_png_signature(const uint8_t *data, size_t size) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= sizeof signature && memcmp(data, signature, sizeof signature) == 0;
}

bool read_png(const uint8_t *data, size_t size, BmpImage &image, std::string &error) {
    // Clears what an earlier read left, since the fillers set palette and alpha fields only when
    // they apply.
    image = BmpImage();
    if (!has_png_signature(data, size)) return fail(error, "not a PNG file (no PNG signature)");
    if (!check_chunks(data, size, error)) return false;
    spng_ihdr ihdr{};
    const Context ctx = open_png(data, size, ihdr, error);
    if (!ctx) return false;
    image.width = static_cast<int32_t>(ihdr.width);
    image.height = static_cast<int32_t>(ihdr.height);
    image.bits = ihdr.bit_depth * channels_of(ihdr.color_type);
    image.indexed = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
    if (image.indexed) return read_palette_image(ctx.get(), ihdr, image, error);
    if (!read_direct_image(ctx.get(), ihdr, image, error)) return false;
    // Needs the finished pixels, so it follows the decode; palette images have settled this from
    // their tRNS entries.
    if (image.has_alpha) image.transparency = transparency_of_alpha(image.pixels, [](uint32_t p) { return p >> 24; });
    return true;
}
