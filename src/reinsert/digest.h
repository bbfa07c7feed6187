// A 64-bit digest of a record, so that the check of a written package can
// compare every entry with what it gave before without keeping every record.
// Not a cryptographic hash: it guards against the writer's own mistakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline uint64_t rotate_left(uint64_t v, int bits) { return v << bits | v >> (64 - bits); }

inline uint64_t record_digest(const uint8_t *bytes, size_t len) {
    constexpr uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full, k3 = 0x165667B19E3779F9ull;
    uint64_t h = k3 ^ (uint64_t{len} * k1);
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t word = 0;
        memcpy(&word, bytes + i, 8);
        h = rotate_left(h ^ word * k2, 31) * k1;
    }
    for (; i < len; i++) h = rotate_left(h ^ bytes[i] * k3, 11) * k1;
    h ^= h >> 33;
    h *= k2;
    h ^= h >> 29;
    h *= k3;
    return h ^ h >> 32;
}
