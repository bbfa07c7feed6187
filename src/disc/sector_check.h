// Checking a raw sector's codes, written apart from the encoder in
// sector_codes.cpp so that each can judge the other: the EDC is computed
// bit by bit, and the parity by evaluating both syndromes of every P column
// and Q diagonal over GF(2^8) with a shift-and-xor multiply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sector_codes.h"

struct SectorCheck {
    SectorKind kind = SectorKind::unknown;
    bool sync_ok = false;
    bool address_ok = false;       // header MSF is the expected LBA's (true when none was expected)
    bool subheaders_agree = true;  // Mode 2: both copies equal
    bool has_edc = false;          // false for Mode 0, unknown modes and Form 2 with EDC 0
    bool edc_ok = true;
    bool has_parity = false;       // Mode 1 and Form 1
    bool p_ok = true, q_ok = true;
    int first_bad_p_column = -1;   // 0..85
    int first_bad_q_diagonal = -1; // 0..51
    // Mode 1: the eight bytes at 0x814 are zero.
    bool mode1_zeros_ok = true;
    // Mode 0: the 2,336 bytes behind the header are zero.
    bool mode0_zeros_ok = true;
};

// Every check of the sector. `expected_lba` < 0 skips the address check.
SectorCheck check_sector(const uint8_t sector[raw_sector_size], long long expected_lba);

// Whether every check passed.
bool sector_is_sound(const SectorCheck &check);

// The failed checks in words ("EDC, Q parity (diagonal 7)"), empty when
// sound.
std::string describe_faults(const SectorCheck &check);

// The EDC's CRC computed one bit at a time, from `crc` as `edc_of` does.
uint32_t edc_bitwise(const uint8_t *bytes, size_t length, uint32_t crc = 0);
