/*
 * Prices and decodes one opcode set. The first function works from the record's end to its start,
 * keeping the fewest bytes that can finish each suffix; the second replays a stream into a growing
 * output. They share no state, but the length limits of the first must agree with those the second
 * reads from its codes.
 */
#include "encode_reference.h"

#include <algorithm>
#include <vector>

const int32_t method1_distances[4] = {320, 640, 1280, 2560};
const int32_t method2_distances[4] = {80, 160, 320, 640};

uint32_t reference_stream_length(const Bytes &r, const int32_t distances[4]) {
    const size_t len = r.size();
    // best[i] is the least cost of writing the record from byte i on. Each opcode lands to the
    // right of i, where the cost is already final, and a one-byte literal always fits, so
    // UINT32_MAX is never added to.
    std::vector<uint32_t> best(len + 1, UINT32_MAX);
    best[len] = 1;  // the end code
    for (size_t i = len; i-- > 0;) {
        uint32_t b = UINT32_MAX;
        auto land = [&](size_t n, uint32_t cost) { b = std::min(b, cost + best[i + n]); };
        const size_t rest = len - i;

        for (size_t n = 1; n <= std::min<size_t>(63, rest); n++) land(n, static_cast<uint32_t>(1 + n));

        size_t same = 1;
        while (same < rest && same < 65535 && r[i + same] == r[i]) same++;
        for (size_t n = 3; n <= std::min<size_t>(65, same); n++) land(n, 2);
        for (size_t n = 1; n <= same; n++) land(n, 4);

        if (rest >= 2) {
            size_t pairs = 1;
            // Both bytes of the next pair must lie in the record: ababa counts two pairs and
            // leaves the last a.
            while (2 * pairs + 1 < rest && pairs < 65535 && r[i + 2 * pairs] == r[i] &&
                   r[i + 2 * pairs + 1] == r[i + 1])
                pairs++;
            for (size_t p = 2; p <= std::min<size_t>(64, pairs); p++) land(2 * p, 3);
            for (size_t p = 1; p <= pairs; p++) land(2 * p, 5);
        }

        for (int k = 0; k < 4; k++) {
            for (int t = 0; t < 64; t++) {
                const int64_t reach = int64_t{distances[k]} - t;
                if (reach < 1 || reach > static_cast<int64_t>(i)) continue;
                const size_t g = static_cast<size_t>(reach);
                size_t m = 0;
                while (m < 66 && m < rest && r[i + m] == r[i + m - g]) m++;
                for (size_t n = 3; n <= m; n++) land(n, 2);
            }
        }
        best[i] = b;
    }
    return best[0];
}

bool decode_stream(const Bytes &s, const int32_t distances[4], Bytes &out) {
    out.clear();
    size_t ip = 0;
    auto take = [&](size_t n) { return ip + n <= s.size(); };
    for (;;) {
        if (!take(1)) return false;
        const int code = s[ip++];
        if (code == 0x00) return ip == s.size();
        if (code <= 0x3F) {
            if (!take(static_cast<size_t>(code))) return false;
            out.insert(out.end(), s.begin() + static_cast<long>(ip), s.begin() + static_cast<long>(ip) + code);
            ip += static_cast<size_t>(code);
        } else if (code <= 0x7F) {
            // 0x40 to 0x7E give 3 to 65 bytes; 0x7F takes a 16-bit count, low byte first.
            size_t n = static_cast<size_t>(code - 0x3D);
            if (code == 0x7F) {
                if (!take(2)) return false;
                n = s[ip] | s[ip + 1] << 8;
                ip += 2;
            }
            if (!take(1)) return false;
            out.insert(out.end(), n, s[ip++]);
        } else if (code <= 0xBF) {
            size_t n = static_cast<size_t>(code - 0x7E);
            if (code == 0xBF) {
                if (!take(2)) return false;
                n = s[ip] | s[ip + 1] << 8;
                ip += 2;
            }
            if (!take(2)) return false;
            for (size_t k = 0; k < n; k++) {
                out.push_back(s[ip]);
                out.push_back(s[ip + 1]);
            }
            ip += 2;
        } else {
            if (!take(1)) return false;
            const int ref = s[ip++];
            // With method 1, an operand of 0x45 picks index 1 and offset 5, reaching 640 - 5 = 635
            // back.
            const int64_t reach = int64_t{distances[ref >> 6]} - (ref & 0x3F);
            if (reach < 1 || reach > static_cast<int64_t>(out.size())) return false;
            const size_t src = out.size() - static_cast<size_t>(reach);
            // Copied byte by byte, so that a reach of 1 repeats the last byte; codes 0xC0 to 0xFF
            // give 3 to 66 bytes.
            for (int k = 0; k < code - 0xBD; k++) out.push_back(out[src + static_cast<size_t>(k)]);
        }
    }
}
