// A 64-bit digest of a record, so that the check of a written package can
// compare every entry with what it gave before without keeping every record.
// Not a cryptographic hash: it guards against the writer's own mistakes.
// Four independent lanes of 8 bytes each keep the multiplier busy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <numeric>

inline uint64_t rotate_left(uint64_t v, int bits) { return v << bits | v >> (64 - bits); }

inline uint64_t record_digest(const uint8_t *bytes, size_t len) {
    constexpr uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full, k3 = 0x165667B19E3779F9ull;
    uint64_t lane[4] = {k1, k2, k3, k1 ^ k2};
    size_t i = 0;
    for (; i + 32 <= len; i += 32)
        for (int j = 0; j < 4; j++) {
            uint64_t word = 0;
            memcpy(&word, bytes + i + 8 * static_cast<size_t>(j), 8);
            lane[j] = rotate_left(lane[j] ^ word * k2, 31) * k1;
        }
    uint64_t h = std::accumulate(std::begin(lane), std::end(lane), uint64_t{len} * k3,
                                 [](uint64_t sum, uint64_t l) { return rotate_left(sum ^ l, 27) * k1; });
    for (; i < len; i++) h = rotate_left(h ^ bytes[i] * k3, 11) * k1;
    h ^= h >> 33;
    h *= k2;
    h ^= h >> 29;
    h *= k3;
    return h ^ h >> 32;
}
