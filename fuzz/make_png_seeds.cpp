// Writes the seed corpus of the PNG reader's fuzz target: the PNG files
// paco's own writer makes (RGBA, 4- and 8-bit palettes), PNGs of every
// other colour type, bit depth and interlacing made with libspng's encoder,
// and TIM files made from fixture records.
//   make_png_seeds <folder>
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixture.h"
#include "tim_file.h"
#include "write_png.h"

// Three generators run one after another from main, each handing finished files to put_seed, which
// writes into seed_dir and counts in seed_count. seed_dir therefore has to be set before the first
// generator starts. Pictures come from fixed seeds and sizes, and a picture that fails to encode
// or convert is left out without a message, so the printed count is the place where a missing seed
// shows.
static int seed_count = 0;
static std::string seed_dir;

static void put_seed(const std::string &name, const std::vector<uint8_t> &bytes) {
    write_file(seed_dir + "/" + name, bytes);
    seed_count++;
}

static Bytes words_bytes(const std::vector<uint16_t> &words) {
    Bytes b;
    for (const uint16_t w : words) put16(b, w);
    return b;
}

static void writer_seeds() {
    const Bytes palette = words_bytes(palette15(256, 3));
    const int sizes[][2] = {{1, 1}, {4, 2}, {5, 3}, {16, 8}};
    for (const auto &s : sizes) {
        std::vector<uint8_t> png;
        std::string error;
        const std::string size = std::to_string(s[0]) + "x" + std::to_string(s[1]);
        const Bytes words = words_bytes(picture15(s[0], s[1], 5));
        if (encode_png({s[0], s[1], 0, words.data(), nullptr}, png, error)) put_seed("writer_rgba_" + size, png);
        const Bytes indices = picture_indices(s[0], s[1], 256, 6);
        if (encode_png({s[0], s[1], 256, indices.data(), palette.data()}, png, error))
            put_seed("writer_8bit_" + size, png);
        // Of the four sizes, 4x2 and 16x8 pass the width test and get a 16-colour file; 1x1 and
        // 5x3 do not.
        if (s[0] % 4 == 0 && encode_png({s[0], s[1], 16, indices.data(), palette.data()}, png, error))
            put_seed("writer_4bit_" + size, png);
    }
}

// One PNG of the given layout, its samples any bytes.
static void encoded_seed(uint8_t colour_type, uint8_t depth, bool interlaced) {
    const uint32_t width = 7, height = 5;
    spng_ctx *ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (ctx == nullptr) abort();
    // Has to be set before encoding, or there is no internal buffer for spng_get_png_buffer to
    // hand over.
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{width, height, depth, colour_type, 0, 0, static_cast<uint8_t>(interlaced ? 1 : 0)};
    spng_set_ihdr(ctx, &ihdr);
    const int channels = colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
    if (colour_type == 3) {
        spng_plte plte{};
        // One entry for each value a sample can take, so no index falls outside the palette: depth
        // 2 gives 4 entries, depth 8 fills all 256.
        plte.n_entries = 1u << depth;
        for (uint32_t i = 0; i < plte.n_entries; i++)
            plte.entries[i] = {static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 11), static_cast<uint8_t>(i), 255};
        spng_set_plte(ctx, &plte);
        spng_trns trns{};
        // Two alphas fit even the two-entry palette of depth 1; in larger palettes the entries
        // after them count as opaque.
        trns.n_type3_entries = 2;
        trns.type3_alpha[0] = 0;
        trns.type3_alpha[1] = 128;
        spng_set_trns(ctx, &trns);
    } else if (colour_type == 0 || colour_type == 2) {
        // A single transparent colour, gray for type 0 and the triplet for type 2. Types 4 and 6
        // carry their own alpha channel, and PNG allows no tRNS chunk there.
        spng_trns trns{};
        trns.gray = 1;
        trns.red = 1;
        trns.green = 2;
        trns.blue = 3;
        spng_set_trns(ctx, &trns);
    }
    // Bits rounded up to whole bytes: 7 one-bit pixels take 1 byte, 7 four-bit ones 28 bits and so
    // 4 bytes, 7 RGBA pixels of 16 bits 56 bytes.
    const size_t row = (size_t{width} * channels * depth + 7) / 8;
    const Bytes samples = picture_indices(static_cast<int>(row), static_cast<int>(height), 256, depth + colour_type);
    int error = spng_encode_image(ctx, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t length = 0;
    // The caller owns the returned buffer, which is why it is copied into the seed and then
    // released with free, apart from the context.
    void *png = error == 0 ? spng_get_png_buffer(ctx, &length, &error) : nullptr;
    if (png != nullptr) {
        const auto *bytes = static_cast<const uint8_t *>(png);
        put_seed("type" + std::to_string(colour_type) + "_depth" + std::to_string(depth) + (interlaced ? "_adam7" : ""),
                 Bytes(bytes, bytes + length));
        free(png);
    }
    spng_ctx_free(ctx);
}

static void encoded_seeds() {
    const struct {
        uint8_t colour_type;
        uint8_t depths[5];
    } layouts[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    // Unlisted depths are zero-filled and skipped; the 15 listed pairs, each with and without
    // interlacing, make 30 calls.
    for (const auto &l : layouts)
        for (const uint8_t depth : l.depths)
            if (depth != 0)
                for (const bool interlaced : {false, true}) encoded_seed(l.colour_type, depth, interlaced);
}

static void tim_seeds() {
    const Bytes records[] = {
        tim_direct15(6, 3, picture15(6, 3, 1)),
        tim_indexed(9, 256, 1, palette15(256, 2), 3, 2, picture_indices(6, 2, 256, 3)),
        tim_indexed(8, 16, 1, palette15(16, 4), 2, 3, pack_nibbles(picture_indices(8, 3, 16, 5)), 4),
    };
    int n = 0;
    for (const Bytes &record : records) {
        std::vector<uint8_t> tim;
        TimRepairs repairs;
        std::string error;
        // The number advances only on success, so the names stay consecutive.
        if (tim_of_record(record.data(), record.size(), tim, repairs, error)) put_seed("tim" + std::to_string(n++), tim);
    }
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_png_seeds <folder>\n");
        return 2;
    }
    seed_dir = argv[1];
    writer_seeds();
    encoded_seeds();
    tim_seeds();
    printf("%d PNG and TIM seeds written to %s\n", seed_count, seed_dir.c_str());
    return 0;
}
