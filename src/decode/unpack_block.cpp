// The block decompressor. A block starts with a method byte, a 24-bit stored
// length and a reserved byte; method 0 stores the record as it is, methods 1
// and 2 hold an opcode stream that differ only in how far back a reference
// reaches. The decoder knows where the loaded bytes end (packed_len) and how
// much the destination holds (pixel_buf_size), and checks every run against
// both before it writes: a block that would cross either bound, or reach
// before the start of its output, gives -1 like a block of unknown method.
#include <cstring>

#include "paco2bmp.h"

int32_t pixel_len;

constexpr int32_t block_head_size = 5;

// Distances of a back reference, indexed by the top two bits of its operand.
// Method 1 works on rows of a wide image, method 2 on a quarter of that.
static constexpr int32_t long_distances[4] = {320, 640, 1280, 2560};
static constexpr int32_t short_distances[4] = {80, 160, 320, 640};

// Writes n copies of the pair a, b. Eight bytes of the pattern go out at a
// time; n is at most 65,535, so a run never strays outside its 2n bytes.
static void fill_pairs(uint8_t *out, uint8_t a, uint8_t b, int32_t n) {
    uint8_t pattern[8] = {a, b, a, b, a, b, a, b};
    int32_t len = 2 * n;
    int32_t i = 0;
    for (; i + 8 <= len; i += 8) memcpy(out + i, pattern, 8);
    for (; i < len; i++) out[i] = pattern[i & 1];
}

// Copies n bytes from src to out, which lies gap bytes further on. Where the
// source overlaps what is being written, the bytes repeat with the gap as
// their period, exactly as a forward byte-by-byte copy makes them: each chunk
// of gap bytes reads only bytes that an earlier chunk has finished.
static void copy_back(uint8_t *out, int32_t gap, int32_t n) {
    const uint8_t *src = out - gap;
    while (n > 0) {
        int32_t chunk = n < gap ? n : gap;
        memcpy(out, src, chunk);
        out += chunk;
        src += chunk;
        n -= chunk;
    }
}

static uint32_t read_le16(const uint8_t *p) { return p[0] | p[1] << 8; }

static int32_t unpack_stored(uint8_t *dest) {
    if (packed_len < 4) return -1;
    int32_t len = packed_buf[1] | packed_buf[2] << 8 | packed_buf[3] << 16;
    if (len == 0) return -1;
    // A block cannot hold more than packed_buf, which is smaller than the
    // destination, so the loaded bytes bound the copy on both sides.
    if (len > packed_len - block_head_size) return -1;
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
        if (ip >= in_end) return -1;  // the stream lacks its end code
        const uint32_t code = in[ip++];
        if (code == 0x00) return op;

        if (code < 0x40) {  // literal run
            const auto n = static_cast<int32_t>(code);
            if (n > in_end - ip || n > out_end - op) return -1;
            memcpy(dest + op, in + ip, static_cast<size_t>(n));
            ip += n;
            op += n;
        } else if (code < 0x80) {  // byte run, or long byte run at 0x7F
            int32_t n = static_cast<int32_t>(code) - 0x3D;
            if (code == 0x7F) {
                if (3 > in_end - ip) return -1;
                n = static_cast<int32_t>(read_le16(in + ip));
                ip += 2;
            } else if (1 > in_end - ip) {
                return -1;
            }
            if (n > out_end - op) return -1;
            memset(dest + op, in[ip++], static_cast<size_t>(n));
            op += n;
        } else if (code < 0xC0) {  // pair run, or long pair run at 0xBF
            int32_t n = static_cast<int32_t>(code) - 0x7E;
            if (code == 0xBF) {
                if (4 > in_end - ip) return -1;
                n = static_cast<int32_t>(read_le16(in + ip));
                ip += 2;
            } else if (2 > in_end - ip) {
                return -1;
            }
            if (2 * n > out_end - op) return -1;
            fill_pairs(dest + op, in[ip], in[ip + 1], n);
            ip += 2;
            op += 2 * n;
        } else {  // back reference
            const int32_t n = static_cast<int32_t>(code) - 0xBD;
            if (1 > in_end - ip) return -1;
            const uint32_t ref = in[ip++];
            const int32_t gap = row_distances[ref >> 6] - static_cast<int32_t>(ref & 0x3F);
            if (gap > op || n > out_end - op) return -1;
            copy_back(dest + op, gap, n);
            op += n;
        }
    }
}

int32_t unpack_block(uint8_t *dest) {
    pixel_len = 0;
    if (packed_len < 1) return -1;
    const int method = packed_buf[0] & 0x7F;
    int32_t result = -1;
    if (method == 0) result = unpack_stored(dest);
    if (method == 1) result = unpack_stream(dest, long_distances);
    if (method == 2) result = unpack_stream(dest, short_distances);
    if (result > 0) pixel_len = result;
    return result;
}
