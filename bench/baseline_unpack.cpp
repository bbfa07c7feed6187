// Built twice: as baseline_unpack with auto-vectorisation and the turning of
// loops into memcpy/memset calls switched off, so it really moves one byte per
// step as written, and as baseline_unpack_vectorised with the usual flags, to
// show what the compiler alone makes of the same loops.
#include "baseline_unpack.h"

#ifndef BASELINE_UNPACK
// Another source can define this name first and then include this one, which makes a second public
// decoder; the helpers are static, so both can link into one program.
#define BASELINE_UNPACK baseline_unpack
#endif

// The top two bits of a reference byte pick the entry, so the index stays within 0 to 3.
static constexpr int32_t long_distances[4] = {320, 640, 1280, 2560};
static constexpr int32_t short_distances[4] = {80, 160, 320, 640};

static int32_t baseline_stream(const uint8_t *in, int32_t in_len, uint8_t *out, int32_t out_size,
                               const int32_t *dist) {
    int32_t ip = 5;
    int32_t op = 0;
    for (;;) {
        if (ip >= in_len) return -1;
        const int32_t code = in[ip++];
        if (code == 0x00) return op;
        if (code < 0x40) {
            if (code > in_len - ip || code > out_size - op) return -1;
            for (int32_t k = 0; k < code; k++) out[op++] = in[ip++];
        } else if (code < 0x80) {
            // 0x40 to 0x7E give 3 to 65; 0x7F takes its count from the next two bytes, low byte
            // first.
            int32_t n = code - 0x3D;
            if (code == 0x7F) {
                if (ip + 2 > in_len) return -1;
                n = in[ip] | in[ip + 1] << 8;
                ip += 2;
            }
            if (ip >= in_len || n > out_size - op) return -1;
            const uint8_t v = in[ip++];
            for (int32_t k = 0; k < n; k++) out[op++] = v;
        } else if (code < 0xC0) {
            int32_t n = code - 0x7E;
            if (code == 0xBF) {
                if (ip + 2 > in_len) return -1;
                n = in[ip] | in[ip + 1] << 8;
                ip += 2;
            }
            // n counts pairs, so the output needs 2 * n bytes.
            if (ip + 2 > in_len || 2 * n > out_size - op) return -1;
            const uint8_t a = in[ip];
            const uint8_t b = in[ip + 1];
            ip += 2;
            for (int32_t k = 0; k < n; k++) {
                out[op++] = a;
                out[op++] = b;
            }
        } else {
            const int32_t n = code - 0xBD;
            if (ip >= in_len) return -1;
            const int32_t ref = in[ip++];
            // With long_distances, ref 0x45 picks 640 and takes 5 off, so the copy starts 635
            // bytes back and is refused while op is below 635.
            int32_t src = op - dist[ref >> 6] + (ref & 0x3F);
            if (src < 0 || n > out_size - op) return -1;
            // The gap can be as short as 80 - 63 = 17 bytes, so a run of up to 66 may reread bytes
            // it has just written; the copy must go forward, one byte at a time.
            for (int32_t k = 0; k < n; k++) out[op++] = out[src++];
        }
    }
}

int32_t BASELINE_UNPACK(const uint8_t *block, int32_t block_len, uint8_t *dest, int32_t dest_size) {
    if (block_len < 1) return -1;
    // The top bit is ignored: 0x81 selects method 1 as well.
    const int method = block[0] & 0x7F;
    if (method == 0) {
        if (block_len < 4) return -1;
        const int32_t len = block[1] | block[2] << 8 | block[3] << 16;
        if (len == 0 || len > block_len - 5) return -1;
        for (int32_t k = 0; k < len; k++) dest[k] = block[5 + k];
        return len;
    }
    if (method == 1) return baseline_stream(block, block_len, dest, dest_size, long_distances);
    if (method == 2) return baseline_stream(block, block_len, dest, dest_size, short_distances);
    return -1;
}
