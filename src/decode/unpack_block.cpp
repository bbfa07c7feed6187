// The block decompressor. A block starts with a method byte, a 24-bit stored
// length and a reserved byte; method 0 stores the record as it is, methods 1
// and 2 hold an opcode stream that differ only in how far back a reference
// reaches. The decoder knows where the loaded bytes end (packed_len) and how
// much the destination holds (pixel_buf_size), and checks every run against
// both before it writes: a block that would cross either bound, or reach
// before the start of its output, gives -1 like a block of unknown method.
#include <cstring>

#include "paco2bmp.h"


// Runs and copies are short (3 to 66 bytes) apart from the long runs, so
// they are moved in fixed-size pieces the compiler turns into single loads
// and stores, rather than by calls to memcpy and memset. No piece reaches
// outside the bytes of its run: a tail that does not fill a whole piece is
// written by a last piece that ends exactly at the run's end and overlaps the
// one before it.

// Copies n bytes, one to two words' worth, as a word from the start and a
// word that ends at the last byte; both are loaded before either is stored.
template <typename Word>
static inline void copy_head_and_tail(uint8_t *out, const uint8_t *src, int32_t n) {
    Word head;
    Word tail;
    memcpy(&head, src, sizeof head);
    memcpy(&tail, src + n - sizeof tail, sizeof tail);
    memcpy(out, &head, sizeof head);
    memcpy(out + n - sizeof tail, &tail, sizeof tail);
}

// Copies n bytes from src to out. src is another buffer, or lies at least 16
// bytes behind out: then each 16-byte piece reads only bytes that earlier
// pieces have finished, so where the source overlaps what is being written
// the bytes repeat with the gap as their period, exactly as a forward
// byte-by-byte copy makes them.
static inline void copy_forward(uint8_t *out, const uint8_t *src, int32_t n) {
    if (n >= 16) {
        int32_t i = 0;
        for (; i + 16 < n; i += 16) memcpy(out + i, src + i, 16);
        memcpy(out + n - 16, src + n - 16, 16);
    } else if (n >= 8) {
        copy_head_and_tail<uint64_t>(out, src, n);
    } else if (n >= 4) {
        copy_head_and_tail<uint32_t>(out, src, n);
    } else if (n > 0) {  // 1 to 3 bytes: first, middle and last cover them all
        const uint8_t first = src[0];
        const uint8_t middle = src[n / 2];
        const uint8_t last = src[n - 1];
        out[0] = first;
        out[n / 2] = middle;
        out[n - 1] = last;
    }
}

// Fills len bytes with first, second, first, second, ... (a byte run passes
// the same byte twice). The pattern is built in a register and stored 16
// bytes at a time; a pair keeps its phase because len and every piece offset
// are even.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the fill pattern is laid out for little-endian hosts"
#endif
static inline void fill_pattern(uint8_t *out, uint8_t first, uint8_t second, int32_t len) {
    const uint64_t word = (first | uint64_t{second} << 8) * 0x0001000100010001u;
    if (len >= 16) {
        uint8_t pattern[16];
        memcpy(pattern, &word, 8);
        memcpy(pattern + 8, &word, 8);
        int32_t i = 0;
        for (; i + 16 < len; i += 16) memcpy(out + i, pattern, 16);
        memcpy(out + len - 16, pattern, 16);
    } else if (len >= 8) {
        memcpy(out, &word, 8);
        memcpy(out + len - 8, &word, 8);
    } else if (len >= 4) {
        const auto half = static_cast<uint32_t>(word);
        memcpy(out, &half, 4);
        memcpy(out + len - 4, &half, 4);
    } else if (len > 0) {  // 1 to 3 bytes: first, middle and last cover them all
        out[0] = first;
        out[len / 2] = len / 2 == 1 ? second : first;
        out[len - 1] = (len - 1) & 1 ? second : first;
    }
}

// A long byte run, hundreds of bytes up to 64 KiB, goes to memset.
constexpr int32_t long_fill = 256;

static inline void fill_bytes(uint8_t *out, uint8_t v, int32_t n) {
    if (n >= long_fill) memset(out, v, static_cast<size_t>(n));
    else fill_pattern(out, v, v, n);
}

// A long pair run lays down its first piece of the pattern and then doubles
// what it has written with memcpy, which moves far wider pieces than a fill
// of pairs can.
static inline void fill_pairs(uint8_t *out, uint8_t a, uint8_t b, int32_t n) {
    const int32_t len = 2 * n;
    if (len < long_fill) {
        fill_pattern(out, a, b, len);
        return;
    }
    int32_t done = long_fill;
    fill_pattern(out, a, b, done);
    while (done < len) {
        const int32_t chunk = done < len - done ? done : len - done;
        memcpy(out + done, out, static_cast<size_t>(chunk));
        done += chunk;
    }
}

// A reference that overlaps the bytes it writes (gap < n) goes one period of
// gap bytes at a time, each period a copy of the one just finished. Measured
// on overlapping streams this is faster than 16-byte pieces straight from
// the gap: fewer loads straddle stores that have not reached the cache yet.
static inline void copy_periods(uint8_t *out, int32_t gap, int32_t n) {
    for (; n >= gap; n -= gap, out += gap) copy_forward(out, out - gap, gap);
    if (n > 0) copy_forward(out, out - gap, n);
}

// Every distance of both methods less its largest offset is at least 17.
static_assert(80 - 63 >= 16, "back references must lie 16 bytes or more behind");

// Every block the decoder turns down gives -1 and says why in pass_over.
static int32_t reject(PassOver reason) {
    pass_over = reason;
    return -1;
}

static int32_t unpack_stored(uint8_t *dest) {
    if (packed_len < 4) return reject(PassOver::stored_beyond_block);
    const auto len = static_cast<int32_t>(load_le24(packed_buf + 1));
    if (len == 0) return reject(PassOver::stored_length_zero);
    // A block cannot hold more than packed_buf, which is smaller than the
    // destination, so the loaded bytes bound the copy on both sides.
    if (len > packed_len - block_head_size) return reject(PassOver::stored_beyond_block);
    memcpy(dest, packed_buf + block_head_size, static_cast<size_t>(len));
    return len;
}

static int32_t unpack_stream(uint8_t *dest, const int32_t *row_distances) {
    const uint8_t *in = packed_buf;
    const int32_t in_end = packed_len;
    constexpr int32_t out_end = pixel_buf_size;
    int32_t ip = block_head_size;
    int32_t op = 0;

    for (;;) {
        if (ip >= in_end) return reject(PassOver::stream_without_end_code);
        const uint32_t code = in[ip++];
        if (code == 0x00) return op;

        if (code < 0x40) {  // literal run
            const auto n = static_cast<int32_t>(code);
            if (n > in_end - ip) return reject(PassOver::stream_without_end_code);
            if (n > out_end - op) return reject(PassOver::output_over_limit);
            copy_forward(dest + op, in + ip, n);
            ip += n;
            op += n;
        } else if (code < 0x80) {  // byte run, or long byte run at 0x7F
            int32_t n = static_cast<int32_t>(code) - 0x3D;
            if (code == 0x7F) {
                if (3 > in_end - ip) return reject(PassOver::stream_without_end_code);
                n = static_cast<int32_t>(load_le16(in + ip));
                ip += 2;
            } else if (1 > in_end - ip) {
                return reject(PassOver::stream_without_end_code);
            }
            if (n > out_end - op) return reject(PassOver::output_over_limit);
            fill_bytes(dest + op, in[ip++], n);
            op += n;
        } else if (code < 0xC0) {  // pair run, or long pair run at 0xBF
            int32_t n = static_cast<int32_t>(code) - 0x7E;
            if (code == 0xBF) {
                if (4 > in_end - ip) return reject(PassOver::stream_without_end_code);
                n = static_cast<int32_t>(load_le16(in + ip));
                ip += 2;
            } else if (2 > in_end - ip) {
                return reject(PassOver::stream_without_end_code);
            }
            if (2 * n > out_end - op) return reject(PassOver::output_over_limit);
            fill_pairs(dest + op, in[ip], in[ip + 1], n);
            ip += 2;
            op += 2 * n;
        } else {  // back reference
            const int32_t n = static_cast<int32_t>(code) - 0xBD;
            if (1 > in_end - ip) return reject(PassOver::stream_without_end_code);
            const uint32_t ref = in[ip++];
            const int32_t gap = row_distances[ref >> 6] - static_cast<int32_t>(ref & 0x3F);
            if (gap > op) return reject(PassOver::reference_before_start);
            if (n > out_end - op) return reject(PassOver::output_over_limit);
            if (gap < n) copy_periods(dest + op, gap, n);
            else copy_forward(dest + op, dest + op - gap, n);
            op += n;
        }
    }
}

int32_t unpack_block(uint8_t *dest) {
    pixel_len = 0;
    pass_over = PassOver::none;
    if (packed_len < 1) return reject(PassOver::block_beyond_file);
    const int method = packed_buf[0] & 0x7F;
    int32_t result;
    if (method == 0) result = unpack_stored(dest);
    else if (method == 1) result = unpack_stream(dest, long_row_distances);
    else if (method == 2) result = unpack_stream(dest, short_row_distances);
    else result = reject(PassOver::unknown_method);
    if (result > 0) pixel_len = result;
    return result;
}
