// What VCDIFF's reader and writer share (inside src/patch): the varints,
// the default code table and the address cache of RFC 3284.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

enum VcdiffType : uint8_t { vc_noop = 0, vc_add = 1, vc_run = 2, vc_copy = 3 };

struct VcdiffCode {
    uint8_t type1 = vc_noop, size1 = 0, mode1 = 0;
    uint8_t type2 = vc_noop, size2 = 0, mode2 = 0;
};

constexpr int vc_near_slots = 4;
constexpr int vc_same_slots = 3;
constexpr int vc_modes = 2 + vc_near_slots + vc_same_slots;  // self, here, near 0-3, same 0-2

const std::array<VcdiffCode, 256> &vcdiff_default_codes();

constexpr uint8_t vc_magic[4] = {0xD6, 0xC3, 0xC4, 0x00};
enum : uint8_t { vc_header_secondary = 1, vc_header_code_table = 2, vc_header_app = 4 };
enum : uint8_t { vc_window_source = 1, vc_window_target = 2, vc_window_adler = 4 };
enum : uint8_t { vc_data_compressed = 1, vc_instructions_compressed = 2, vc_addresses_compressed = 4 };

void put_varint(std::vector<uint8_t> &out, uint64_t v);
// The varint at `at` (moved past it); false when it runs past `end` or
// over 64 bits.
bool get_varint(const uint8_t *data, size_t end, size_t &at, uint64_t &v);

struct AddressCache {
    std::array<uint64_t, vc_near_slots> near{};
    int next_slot = 0;
    std::array<uint64_t, vc_same_slots * 256> same{};
    void update(uint64_t address) {
        near[static_cast<size_t>(next_slot)] = address;
        next_slot = (next_slot + 1) % vc_near_slots;
        same[static_cast<size_t>(address % same.size())] = address;
    }
};
