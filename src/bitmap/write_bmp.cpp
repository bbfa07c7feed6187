// The bitmap writers: one uncompressed Windows BMP per call, a 14-byte file
// header and a 40-byte information header, the palette of an indexed image,
// then the rows from the bottom up, each padded to a multiple of 4 bytes.
#include <cerrno>
#include <cstdlib>
#include <cstring>
// On x86 the 24-bit writer also has an SSE2 and an AVX2 way, each built for
// its own functions only and taken at run time where the processor has it,
// so one program runs on every x86 processor (the 32-bit Windows build
// assumes no SSE2).
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define WIDEN_X86 1
#include <immintrin.h>
#else
#define WIDEN_X86 0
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
    int error_number = failed ? errno : 0;  // left by the write that failed
    if (fflush(out_file) != 0) {
        failed = true;
        error_number = errno;
    }
    if (fclose(out_file) != 0) {
        if (!failed) error_number = errno;
        failed = true;
    }
    out_file = nullptr;
    if (failed) {
        if (output_failure_hook != nullptr) output_failure_hook(path, true, error_number);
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
    errno = 0;
    out_file = fopen(path, "wb");
    if (out_file == nullptr) {
        if (output_failure_hook != nullptr) output_failure_hook(path, false, errno);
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

// The 24-bit rows are widened a piece at a time into a small static buffer
// and go to the stream from there: pixel_buf is read once and never written,
// and the stream copies triplets that are still in the cache. A row of up to
// row_piece_pixels pixels (every real image) goes out in one write call.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the widening is laid out for little-endian hosts"
#endif
constexpr int32_t row_piece_pixels = 1024;
// Each way may store up to this many spare bytes past a piece's triplets.
constexpr int32_t row_piece_slack = 16;
alignas(32) static uint8_t row_piece[3 * row_piece_pixels + row_piece_slack];

static uint32_t triplet_of(uint32_t c) {
    return (c & 0x7C00) >> 7 | (c & 0x03E0) << 6 | (c & 0x001F) << 19;
}

// One 4-byte store per triplet, upwards: each store's spare byte is
// overwritten by the next triplet, the last one's lands in the slack.
static void widen_plain(const uint8_t *words, uint8_t *triplets, int32_t pixels) {
    for (int32_t k = 0; k < pixels; k++) {
        const uint32_t t = triplet_of(load_le16(words + 2 * k));
        memcpy(triplets + 3 * k, &t, 4);
    }
}

#if WIDEN_X86
// Eight colour words, one per 16-bit lane, become eight triplets in the low
// three bytes of 32-bit lanes, pixels 0-3 in `low` and 4-7 in `high`: each
// word's lane first gets blue with green above it, and red beside it.
__attribute__((target("sse2"))) static inline void triplets_of(__m128i c, __m128i &low, __m128i &high) {
    const __m128i low_five = _mm_set1_epi16(0x00F8);
    const __m128i blue = _mm_and_si128(_mm_srli_epi16(c, 7), low_five);
    const __m128i green = _mm_and_si128(_mm_slli_epi16(c, 6), _mm_set1_epi16(static_cast<short>(0xF800)));
    const __m128i red = _mm_and_si128(_mm_slli_epi16(c, 3), low_five);
    const __m128i blue_green = _mm_or_si128(blue, green);
    low = _mm_unpacklo_epi16(blue_green, red);
    high = _mm_unpackhi_epi16(blue_green, red);
}

// Joins the two triplets of each 64-bit lane into its low six bytes.
__attribute__((target("sse2"))) static inline __m128i join_pairs(__m128i t) {
    const __m128i first = _mm_and_si128(t, _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF));
    const auto top = static_cast<int>(0xFF000000u);
    const __m128i second = _mm_and_si128(_mm_srli_epi64(t, 8), _mm_set_epi32(0xFFFF, top, 0xFFFF, top));
    return _mm_or_si128(first, second);
}

// Eight pixels at a time, as four 8-byte stores of six bytes each going
// upwards; the pixels past the last whole group go the plain way.
__attribute__((target("sse2"))) static void widen_sse2(const uint8_t *words, uint8_t *triplets,
                                                       int32_t pixels) {
    int32_t k = 0;
    for (; k + 8 <= pixels; k += 8) {
        __m128i low;
        __m128i high;
        triplets_of(_mm_loadu_si128(reinterpret_cast<const __m128i *>(words + 2 * k)), low, high);
        low = join_pairs(low);
        high = join_pairs(high);
        uint8_t *out = triplets + 3 * k;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), low);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 6), _mm_unpackhi_epi64(low, low));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 12), high);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 18), _mm_unpackhi_epi64(high, high));
    }
    widen_plain(words + 2 * k, triplets + 3 * k, pixels - k);
}

// Sixteen pixels at a time: the same channel split in 256-bit registers, then
// a byte shuffle packs each 128-bit lane's four triplets into its low twelve
// bytes, which go out as four 16-byte stores going upwards.
__attribute__((target("avx2"))) static void widen_avx2(const uint8_t *words, uint8_t *triplets,
                                                       int32_t pixels) {
    const __m256i low_five = _mm256_set1_epi16(0x00F8);
    const __m256i high_five = _mm256_set1_epi16(static_cast<short>(0xF800));
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int32_t k = 0;
    for (; k + 16 <= pixels; k += 16) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(words + 2 * k));
        const __m256i blue = _mm256_and_si256(_mm256_srli_epi16(c, 7), low_five);
        const __m256i green = _mm256_and_si256(_mm256_slli_epi16(c, 6), high_five);
        const __m256i red = _mm256_and_si256(_mm256_slli_epi16(c, 3), low_five);
        const __m256i blue_green = _mm256_or_si256(blue, green);
        // Within each lane: pixels 0-3 and 8-11 in `low`, 4-7 and 12-15 in `high`.
        const __m256i low = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(blue_green, red), pack);
        const __m256i high = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(blue_green, red), pack);
        uint8_t *out = triplets + 3 * k;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(low));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 12), _mm256_castsi256_si128(high));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 24), _mm256_extracti128_si256(low, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 36), _mm256_extracti128_si256(high, 1));
    }
    widen_plain(words + 2 * k, triplets + 3 * k, pixels - k);
}
#endif

bool widening_runs(Widening way) {
    switch (way) {
    case Widening::unset:
    case Widening::plain: return true;
#if WIDEN_X86
    case Widening::sse2: return __builtin_cpu_supports("sse2") != 0;
    case Widening::avx2: return __builtin_cpu_supports("avx2") != 0;
#else
    case Widening::sse2:
    case Widening::avx2: return false;
#endif
    }
    return false;
}

using WidenPiece = void (*)(const uint8_t *words, uint8_t *triplets, int32_t pixels);

static WidenPiece chosen_widening() {
    if (widening == Widening::unset) {
        widening = Widening::plain;
        if (widening_runs(Widening::sse2)) widening = Widening::sse2;
        if (widening_runs(Widening::avx2)) widening = Widening::avx2;
    }
    switch (widening) {
#if WIDEN_X86
    case Widening::sse2: return widen_sse2;
    case Widening::avx2: return widen_avx2;
#endif
    default: return widen_plain;
    }
}

// Rows from the bottom up, each widened and written a piece at a time.
static void put_rgb_rows() {
    const WidenPiece widen = chosen_widening();
    const int64_t width = image_width;
    const int32_t padding = row_padding(3 * width);
    for (int64_t n = int64_t{image_height} - 1; n >= 0; n--) {
        const uint8_t *words = pixel_buf + 2 * n * width;
        for (int64_t done = 0; done < width; done += row_piece_pixels) {
            const auto pixels = static_cast<int32_t>(width - done < row_piece_pixels ? width - done : row_piece_pixels);
            widen(words + 2 * done, row_piece, pixels);
            fwrite(row_piece, 1, 3 * static_cast<size_t>(pixels), out_file);
        }
        write_zeros(padding);
    }
}

void write_rgb_bmp(const char *base_name, int32_t entry_index) {
    char path[output_path_size];
    build_output_path(path, base_name, entry_index);
    if (!writing_files) return;
    errno = 0;
    out_file = fopen(path, "wb");
    if (out_file == nullptr) {
        if (output_failure_hook != nullptr) output_failure_hook(path, false, errno);
        fprintf(message_stream, "file create error![%s]\n", path);
        exit(1);
    }
    set_output_buffer();

    const int64_t row_bytes = 3 * int64_t{image_width};
    const uint64_t stored_rows = uint64_t(row_bytes + row_padding(row_bytes)) * image_height;
    put_headers(static_cast<uint32_t>(headers_size + stored_rows), headers_size, 24, 0);
    put_rgb_rows();
    close_output(path);
}
