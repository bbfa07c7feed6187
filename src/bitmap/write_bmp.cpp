// The bitmap writers: one uncompressed Windows BMP per call, a 14-byte file
// header and a 40-byte information header, the palette of an indexed image,
// then the rows from the bottom up, each padded to a multiple of 4 bytes.
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "paco2bmp.h"

constexpr uint32_t file_header_size = 14;
constexpr uint32_t info_header_size = 40;
constexpr uint32_t headers_size = file_header_size + info_header_size;

void put_le16(int32_t v) {
    fputc(v & 0xFF, out_file);
    fputc((v >> 8) & 0xFF, out_file);
}

void put_le32(uint32_t v) {
    fputc(v & 0xFF, out_file);
    fputc((v >> 8) & 0xFF, out_file);
    fputc((v >> 16) & 0xFF, out_file);
    fputc((v >> 24) & 0xFF, out_file);
}

// 0..9 become digits; 10..31 continue from 'A', so 16 is 'G' and 31 is 'V'.
static char index_char(int32_t value) {
    int32_t c = '0' + value;
    if (c > '9') c += 7;
    return static_cast<char>(c);
}

// exe_dir + base_name + suffix + ".BMP". The suffix is empty for a single
// block and two characters for a package entry: 00..FF, then G0..VF.
void build_output_path(char *path, const char *base_name, int32_t entry_index) {
    char suffix[3] = "";
    if (entry_index >= 0) {
        suffix[0] = index_char(entry_index / 16);
        suffix[1] = index_char(entry_index % 16);
    }
    snprintf(path, output_path_size, "%s%s%s.BMP", exe_dir, base_name, suffix);
}

// The stream's buffer: 64 KiB, so a 640-pixel row and its neighbours go out
// in one write call instead of several. Static, as the writers allocate
// nothing; only one output stream is open at a time.
static char out_stream_buffer[65536];

static void set_output_buffer() { setvbuf(out_file, out_stream_buffer, _IOFBF, sizeof out_stream_buffer); }

static void write_zeros(int32_t count) {
    for (int32_t i = 0; i < count; i++) fputc(0, out_file);
}

static int32_t row_padding(int64_t row_bytes) { return static_cast<int32_t>((4 - row_bytes % 4) % 4); }

// A stream error, a failed flush or a failed close means the file on disk is
// not what was written: that ends the run like a file that could not be
// created. The flush is checked on its own, since the Windows runtime's fclose
// reports success when its own final flush fails: a file smaller than the
// stream buffer would otherwise be lost without a word.
static void close_output(const char *path) {
    bool failed = ferror(out_file) != 0;
    if (fflush(out_file) != 0) failed = true;
    if (fclose(out_file) != 0) failed = true;
    out_file = nullptr;
    if (failed) {
        fprintf(message_stream, "file write error![%s]\n", path);
        exit(1);
    }
}

static void put_headers(uint32_t file_size, uint32_t data_offset, int32_t bit_count,
                        uint32_t colours) {
    fputc('B', out_file);
    fputc('M', out_file);
    put_le32(file_size);
    put_le32(0);  // both reserved fields
    put_le32(data_offset);
    put_le32(info_header_size);
    put_le32(static_cast<uint32_t>(image_width));
    put_le32(static_cast<uint32_t>(image_height));
    put_le16(1);  // planes
    put_le16(bit_count);
    put_le32(0);  // compression: none
    put_le32(0);  // image size, implied by the rows
    put_le32(0);  // horizontal resolution
    put_le32(0);  // vertical resolution
    put_le32(colours);
    put_le32(0);  // colours important: all
}

static void put_rows(int64_t row_bytes) {
    const int32_t padding = row_padding(row_bytes);
    for (int64_t n = int64_t{image_height} - 1; n >= 0; n--) {
        fwrite(pixel_buf + n * row_bytes, 1, static_cast<size_t>(row_bytes), out_file);
        write_zeros(padding);
    }
}

void write_indexed_bmp(const char *base_name, int32_t entry_index, int32_t colours) {
    char path[output_path_size];
    build_output_path(path, base_name, entry_index);
    if (!writing_files) return;
    out_file = fopen(path, "wb");
    if (out_file == nullptr) {
        fprintf(message_stream, "file create errror.[%s]\n", path);
        exit(1);
    }
    set_output_buffer();

    const int64_t row_bytes = colours == 256 ? image_width : image_width / 2;
    const uint32_t data_offset = headers_size + 4 * static_cast<uint32_t>(colours);
    const uint64_t stored_rows = uint64_t(row_bytes + row_padding(row_bytes)) * image_height;
    put_headers(static_cast<uint32_t>(data_offset + stored_rows), data_offset,
                colours == 256 ? 8 : 4, static_cast<uint32_t>(colours));

    for (int32_t i = 0; i < colours; i++) {
        const uint32_t c = load_le16(clut_buf + 2 * i);
        fputc((c & 0x7C00) >> 7, out_file);
        fputc((c & 0x03E0) >> 2, out_file);
        fputc((c & 0x001F) << 3, out_file);
        fputc(0, out_file);
    }
    put_rows(row_bytes);
    close_output(path);
}

// Widens colour15 words to blue, green, red triplets inside pixel_buf. From
// the last pixel down, each triplet lands at or beyond the word it replaces,
// so no word is overwritten before it is read. Pixels go eight at a time:
// the group's 16 bytes are loaded before any of its 24 bytes are stored, and
// those stores begin at or beyond the group's first word. Within a group the
// stores run upwards and may be wider than the bytes they are for: the spare
// bytes are overwritten by the next store, and the last store of a group is
// cut to fit so that nothing lands on the group above. The pixels below the
// lowest group go one at a time.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the widening is laid out for little-endian hosts"
#endif
static uint32_t triplet_of(uint32_t c) {
    return (c & 0x7C00) >> 7 | (c & 0x03E0) << 6 | (c & 0x001F) << 19;
}

static void widen_pixel(const uint8_t *word, uint8_t *triplet) {
    const uint32_t t = triplet_of(load_le16(word));
    triplet[0] = static_cast<uint8_t>(t);
    triplet[1] = static_cast<uint8_t>(t >> 8);
    triplet[2] = static_cast<uint8_t>(t >> 16);
}

#if defined(__SSE2__)
// Four colour words, one per 32-bit lane, become four triplets in the low
// three bytes of their lanes.
static __m128i triplets_of(__m128i c) {
    const __m128i b = _mm_srli_epi32(_mm_and_si128(c, _mm_set1_epi32(0x7C00)), 7);
    const __m128i g = _mm_slli_epi32(_mm_and_si128(c, _mm_set1_epi32(0x03E0)), 6);
    const __m128i r = _mm_slli_epi32(_mm_and_si128(c, _mm_set1_epi32(0x001F)), 19);
    return _mm_or_si128(_mm_or_si128(b, g), r);
}

// Joins the two triplets of each 64-bit lane into its low six bytes.
static __m128i join_pairs(__m128i t) {
    const __m128i first = _mm_and_si128(t, _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF));
    const auto top = static_cast<int>(0xFF000000u);
    const __m128i second = _mm_and_si128(_mm_srli_epi64(t, 8), _mm_set_epi32(0xFFFF, top, 0xFFFF, top));
    return _mm_or_si128(first, second);
}

static void widen_group(uint8_t *words, uint8_t *triplets) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words));
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = join_pairs(triplets_of(_mm_unpacklo_epi16(w, zero)));   // pixels 0-3
    const __m128i high = join_pairs(triplets_of(_mm_unpackhi_epi16(w, zero)));  // pixels 4-7
    // Six bytes per pair; each 8-byte store's spare two bytes are overwritten
    // by the next, and the last pair goes out as four bytes and two.
    _mm_storel_epi64(reinterpret_cast<__m128i *>(triplets), low);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(triplets + 6), _mm_unpackhi_epi64(low, low));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(triplets + 12), high);
    const __m128i last = _mm_unpackhi_epi64(high, high);
    const auto four = static_cast<uint32_t>(_mm_cvtsi128_si32(last));
    const auto two = static_cast<uint16_t>(_mm_cvtsi128_si32(_mm_srli_si128(last, 4)));
    memcpy(triplets + 18, &four, 4);
    memcpy(triplets + 22, &two, 2);
}
#else
// Hosts without SSE2: one 4-byte store per triplet.
static void widen_group(uint8_t *words, uint8_t *triplets) {
    uint16_t c[8];
    uint32_t t[8];
    memcpy(c, words, sizeof c);
    for (int i = 0; i < 8; i++) t[i] = triplet_of(c[i]);
    for (int i = 0; i < 7; i++) memcpy(triplets + 3 * i, &t[i], 4);
    triplets[21] = static_cast<uint8_t>(t[7]);
    triplets[22] = static_cast<uint8_t>(t[7] >> 8);
    triplets[23] = static_cast<uint8_t>(t[7] >> 16);
}
#endif

static void widen_pixels(int64_t pixels) {
    constexpr int64_t group = 8;
    int64_t k = pixels;
    for (; k >= group; k -= group) widen_group(pixel_buf + 2 * (k - group), pixel_buf + 3 * (k - group));
    for (k--; k >= 0; k--) widen_pixel(pixel_buf + 2 * k, pixel_buf + 3 * k);
}

void write_rgb_bmp(const char *base_name, int32_t entry_index) {
    char path[output_path_size];
    build_output_path(path, base_name, entry_index);
    if (!writing_files) return;
    widen_pixels(int64_t{image_width} * image_height);
    out_file = fopen(path, "wb");
    if (out_file == nullptr) {
        fprintf(message_stream, "file create error![%s]\n", path);
        exit(1);
    }
    set_output_buffer();

    const int64_t row_bytes = 3 * int64_t{image_width};
    const uint64_t stored_rows = uint64_t(row_bytes + row_padding(row_bytes)) * image_height;
    put_headers(static_cast<uint32_t>(headers_size + stored_rows), headers_size, 24, 0);
    put_rows(row_bytes);
    close_output(path);
}
