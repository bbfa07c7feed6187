// VCDIFF's shared pieces: varints, the default code table, Adler-32.
#include "vcdiff_code.h"

#include <algorithm>
#include <cstring>

#include "vcdiff.h"

namespace {

// Supplies the number format, instruction table and checksum that VCDIFF patches are built on. The
// table is filled in strict index order, because an instruction byte is used directly as its
// index: 1 run, 18 adds, 144 copies, 84 add-copy pairs and 9 copy-add pairs make 256.
std::array<VcdiffCode, 256> build_default_codes() {
    std::array<VcdiffCode, 256> t{};
    size_t i = 0;
    t[i++] = VcdiffCode{vc_run, 0, 0};
    // A size of 0 means that the real size follows as a varint among the instructions.
    for (uint8_t size = 0; size <= 17; size++) t[i++] = VcdiffCode{vc_add, size, 0};
    for (uint8_t mode = 0; mode < vc_modes; mode++) {
        t[i++] = VcdiffCode{vc_copy, 0, mode};
        for (uint8_t size = 4; size <= 18; size++) t[i++] = VcdiffCode{vc_copy, size, mode};
    }
    for (uint8_t mode = 0; mode < vc_modes; mode++) {
        const uint8_t last_copy = mode < 6 ? 6 : 4;
        for (uint8_t add = 1; add <= 4; add++)
            for (uint8_t copy = 4; copy <= last_copy; copy++) t[i++] = VcdiffCode{vc_add, add, 0, vc_copy, copy, mode};
    }
    for (uint8_t mode = 0; mode < vc_modes; mode++) t[i++] = VcdiffCode{vc_copy, 4, mode, vc_add, 1, 0};
    return t;
}

}  // namespace

const std::array<VcdiffCode, 256> &vcdiff_default_codes() {
    static const std::array<VcdiffCode, 256> codes = build_default_codes();
    return codes;
}

void put_varint(std::vector<uint8_t> &out, uint64_t v) {
    // Ten groups of 7 bits cover all 64. They are gathered low first and written high first: 300
    // becomes 82 2C.
    uint8_t groups[10];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

bool get_varint(const uint8_t *data, size_t end, size_t &at, uint64_t &v) {
    v = 0;
    for (int n = 0; n < 10; n++) {
        if (at >= end) return false;
        const uint8_t b = data[at++];
        // Tested before the shift, which would push any of the top 7 bits out.
        if (v >> 57 != 0) return false;
        v = v << 7 | (b & 0x7F);
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

bool looks_like_vcdiff(const uint8_t *data, size_t size) { return size >= 4 && memcmp(data, vc_magic, 4) == 0; }

uint32_t adler32(uint32_t adler, const uint8_t *data, size_t n) {
    constexpr uint32_t base = 65521;
    constexpr size_t run = 5552;  // the most bytes before the sums must be reduced
    // A fresh sum starts from 1; passing an earlier result continues it.
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    for (size_t done = 0; done < n; done += run) {
        const uint8_t *end = data + std::min(run, n - done);
        for (; data < end; data++) {
            a += *data;
            b += a;
        }
        a %= base;
        b %= base;
    }
    return b << 16 | a;
}
