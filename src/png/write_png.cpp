// The PNG writer: the pixels and palette as PNG wants them, then libspng
// encodes the file into memory.
#include "write_png.h"

#include <spng.h>

#include <cstdlib>
#include <memory>

#include "colour_word.h"

namespace {

// Encodes an image of 16-bit colour words or palette indices as a PNG in memory. Direct colour is
// first expanded to RGBA bytes, while indexed rows go to libspng straight from the caller's
// memory, with the palette set apart. A status code runs through the libspng calls, and the first
// failure skips the rest. The finished buffer is copied into the caller's vector and then freed.
struct ContextFree {
    void operator()(spng_ctx *ctx) const { spng_ctx_free(ctx); }
};

// Words are stored low byte first, whatever the host's order: 34 12 gives 0x1234.
uint16_t word_at(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Direct colour: four bytes a pixel, red first.
std::vector<uint8_t> rgba_rows(const ShownImage &image) {
    const size_t count = size_t(image.width) * size_t(image.height);
    std::vector<uint8_t> rgba(4 * count);
    for (size_t i = 0; i < count; i++) {
        const uint16_t w = word_at(image.rows + 2 * i);
        const uint32_t rgb = rgb_of_word(w);
        rgba[4 * i] = static_cast<uint8_t>(rgb >> 16);
        rgba[4 * i + 1] = static_cast<uint8_t>(rgb >> 8);
        rgba[4 * i + 2] = static_cast<uint8_t>(rgb);
        rgba[4 * i + 3] = alpha_of_word(w);
    }
    return rgba;
}

int set_palette(spng_ctx *ctx, const ShownImage &image) {
    spng_plte plte{};
    spng_trns trns{};
    plte.n_entries = static_cast<uint32_t>(image.colours);
    // tRNS gets as many entries as the palette, opaque ones included, so both loops' indices
    // agree.
    trns.n_type3_entries = plte.n_entries;
    for (uint32_t i = 0; i < plte.n_entries; i++) {
        const uint16_t w = word_at(image.palette + 2 * i);
        const uint32_t rgb = rgb_of_word(w);
        plte.entries[i] = {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb),
                           255};
        trns.type3_alpha[i] = alpha_of_word(w);
    }
    // The palette goes first because tRNS refers to its entries.
    int code = spng_set_plte(ctx, &plte);
    if (code == 0) code = spng_set_trns(ctx, &trns);
    return code;
}

// The smallest deflate window (2^9 to 2^15 bytes) that holds `bytes`.
int window_bits_for(size_t bytes) {
    // 512 bytes give 9 bits and 513 give 10; from 16385 bytes up the result is 15, deflate's
    // largest window.
    int bits = 9;
    while (bits < 15 && (size_t{1} << bits) < bytes) bits++;
    return bits;
}

}  // namespace

std::string png_form_refusal(int32_t width, int32_t height) {
    // Negative sizes are refused along with 0, so encode_png's casts to unsigned types cannot turn
    // them into huge ones.
    if (width > 0 && height > 0) return "";
    return "an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels has no PNG form";
}

bool encode_png(const ShownImage &image, std::vector<uint8_t> &png, std::string &error, const PngCompression &how) {
    png.clear();
    // An empty refusal also leaves `error` empty when encoding succeeds.
    error = png_form_refusal(image.width, image.height);
    if (!error.empty()) return false;
    const std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) {
        error = "not enough memory";
        return false;
    }
    const bool indexed = image.colours > 0;
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(image.width);
    ihdr.height = static_cast<uint32_t>(image.height);
    ihdr.bit_depth = static_cast<uint8_t>(!indexed ? 8 : image.colours == 16 ? 4 : 8);
    ihdr.color_type = indexed ? SPNG_COLOR_TYPE_INDEXED : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;

    // Declared outside the branch because `rows` may point into it until the encoding call is
    // done.
    std::vector<uint8_t> rgba;
    const uint8_t *rows = image.rows;
    size_t length = size_t(image.height) * size_t(image.width) * ihdr.bit_depth / 8;
    if (!indexed) {
        rgba = rgba_rows(image);
        rows = rgba.data();
        length = rgba.size();
    }
    int code = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    const bool filtered = indexed ? how.filter_palette_rows : how.filter_direct_rows;
    if (code == 0)
        code = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, filtered ? SPNG_FILTER_CHOICE_ALL : SPNG_DISABLE_FILTERING);
    if (code == 0) code = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, how.level);
    if (code == 0) code = spng_set_option(ctx.get(), SPNG_IMG_MEM_LEVEL, how.mem_level);
    // PNG puts a filter byte before each row, so the deflated data is longer by the height: 16 x
    // 16 RGBA is 1024 + 16 = 1040 bytes, which takes 11 bits, not 10.
    if (code == 0 && how.fit_window)
        code = spng_set_option(ctx.get(), SPNG_IMG_WINDOW_BITS, window_bits_for(length + size_t(image.height)));
    // The header must be set before the palette, as libspng checks a palette against the colour
    // type.
    if (code == 0) code = spng_set_ihdr(ctx.get(), &ihdr);
    if (code == 0 && indexed) code = set_palette(ctx.get(), image);
    if (code == 0) code = spng_encode_image(ctx.get(), rows, length, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t size = 0;
    // libspng hands this buffer over to the caller, who releases it with free; on failure it may
    // be null, which free accepts. `png` was cleared at the start, so it stays empty then.
    void *buffer = code == 0 ? spng_get_png_buffer(ctx.get(), &size, &code) : nullptr;
    if (code != 0 || buffer == nullptr) {
        error = std::string("PNG encoding failed: ") + spng_strerror(code);
        free(buffer);
        return false;
    }
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    png.assign(bytes, bytes + size);
    free(buffer);
    return true;
}
