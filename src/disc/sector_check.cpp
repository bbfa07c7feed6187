/*
 * Recomputes a raw sector's codes and compares them with what is stored, changing nothing in the
 * sector. check_sector picks the checks by the mode byte, and for Mode 2 by a submode bit, and
 * gathers the results in a SectorCheck; fields of checks that don't apply keep their passing
 * defaults. check_parity collects each codeword's scattered bytes for syndromes_zero.
 * describe_faults turns failed fields into text, and sector_is_sound asks whether that text is
 * empty.
 */
#include "sector_check.h"

#include <cstring>

namespace {

// Product in GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1, by shift and xor.
uint8_t field_multiply(uint8_t a, uint8_t b) {
    unsigned product = 0, x = a;
    for (unsigned y = b; y != 0; y >>= 1) {
        if (y & 1u)
            product ^= x;
        // Reducing right after each doubling keeps x below 0x100, so the product fits a byte: 0x80
        // doubled is 0x100, then 0x1D.
        x <<= 1;
        if (x & 0x100u)
            x ^= 0x11Du;
    }
    return static_cast<uint8_t>(product);
}

// The codeword's two syndromes by Horner's rule: its polynomial (first
// byte highest) at 1 and at alpha = 2. Both are zero for a codeword.
bool syndromes_zero(const uint8_t *codeword, size_t n) {
    uint8_t at_one = 0, at_alpha = 0;
    for (size_t i = 0; i < n; i++) {
        at_one ^= codeword[i];
        // Multiplying before the byte goes in leaves byte i weighted by alpha^(n - 1 - i), the
        // last one by 1.
        at_alpha = static_cast<uint8_t>(field_multiply(at_alpha, 2) ^ codeword[i]);
    }
    return at_one == 0 && at_alpha == 0;
}

uint32_t stored_edc(const uint8_t *at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = v << 8 | at[i];
    return v;
}

// The protected region copied out (header zeroed for Mode 2): 2,064 bytes
// from the header, the 172 P bytes, the 104 Q bytes.
struct Region {
    uint8_t bytes[2064 + 172 + 104];
};

void check_parity(const uint8_t sector[raw_sector_size], bool zero_header, SectorCheck &c) {
    Region r;
    std::memcpy(r.bytes, sector + 0x00C, sizeof r.bytes);
    if (zero_header)
        std::memset(r.bytes, 0, 4);
    uint8_t word[45];
    for (int k = 0; k < 86; k++) {
        for (int j = 0; j < 24; j++)
            word[j] = r.bytes[k + 86 * j];
        word[24] = r.bytes[2064 + k];
        word[25] = r.bytes[2064 + 86 + k];
        // The test of p_ok keeps the first bad column from being overwritten by later ones.
        if (!syndromes_zero(word, 26) && c.p_ok) {
            c.p_ok = false;
            c.first_bad_p_column = k;
        }
    }
    for (int k = 0; k < 52; k++) {
        // Adding 88 goes one 86-byte row down and one two-byte word along, wrapping after 26 rows
        // (2,236 bytes): for k = 51 the offsets start 2151, then 2239 - 2236 = 3.
        for (int j = 0; j < 43; j++)
            word[j] = r.bytes[((k / 2) * 86 + (k % 2) + 88 * j) % 2236];
        word[43] = r.bytes[2236 + k];
        word[44] = r.bytes[2236 + 52 + k];
        if (!syndromes_zero(word, 45) && c.q_ok) {
            c.q_ok = false;
            c.first_bad_q_diagonal = k;
        }
    }
}

bool sync_matches(const uint8_t *s) {
    if (s[0] != 0x00 || s[11] != 0x00)
        return false;
    for (int i = 1; i <= 10; i++)
        if (s[i] != 0xFF)
            return false;
    return true;
}

// The header address computed by hand, not through header_address_of.
bool address_matches(const uint8_t *header, long long lba) {
    const long long frames = lba + 150;
    const long long m = frames / 4500, s = frames / 75 % 60, f = frames % 75;
    // Two BCD digits end at 99. Without this test minute 160 would give 256, cut to 0, and match a
    // header of minute 0.
    if (m > 99)
        return false;
    auto bcd = [](long long v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); };
    return header[0] == bcd(m) && header[1] == bcd(s) && header[2] == bcd(f);
}

}  // namespace

uint32_t edc_bitwise(const uint8_t *bytes, size_t length, uint32_t crc) {
    for (size_t i = 0; i < length; i++) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xD8018001u : crc >> 1;
    }
    return crc;
}

SectorCheck check_sector(const uint8_t sector[raw_sector_size], long long expected_lba) {
    SectorCheck c;
    c.sync_ok = sync_matches(sector);
    c.address_ok = expected_lba < 0 || address_matches(sector + 0x00C, expected_lba);
    const uint8_t mode = sector[0x00F];
    if (mode == 0) {
        c.kind = SectorKind::mode0;
        for (size_t i = 0x010; i < raw_sector_size; i++)
            c.mode0_zeros_ok = c.mode0_zeros_ok && sector[i] == 0;
    } else if (mode == 1) {
        c.kind = SectorKind::mode1;
        c.has_edc = c.has_parity = true;
        // Mode 1's EDC runs from the sync on, so it covers the address; the Mode 2 sums start
        // behind the header.
        c.edc_ok = edc_bitwise(sector, 0x810) == stored_edc(sector + 0x810);
        for (int i = 0x814; i < 0x81C; i++)
            c.mode1_zeros_ok = c.mode1_zeros_ok && sector[i] == 0;
        check_parity(sector, false, c);
    } else if (mode == 2) {
        c.subheaders_agree = std::memcmp(sector + 0x010, sector + 0x014, 4) == 0;
        // The first subheader copy alone decides the form, even when the two differ.
        if (sector[0x012] & 0x20) {
            c.kind = SectorKind::form2;
            const uint32_t stored = stored_edc(sector + 0x92C);
            // A stored zero counts as no EDC, so edc_ok stays true without computing one.
            c.has_edc = stored != 0;
            c.edc_ok = !c.has_edc || edc_bitwise(sector + 0x010, 0x92C - 0x010) == stored;
        } else {
            c.kind = SectorKind::form1;
            c.has_edc = c.has_parity = true;
            c.edc_ok = edc_bitwise(sector + 0x010, 0x818 - 0x010) == stored_edc(sector + 0x818);
            check_parity(sector, true, c);
        }
    }
    return c;
}

bool sector_is_sound(const SectorCheck &c) {
    // A new check must be reported by describe_faults, or its failure won't count here.
    return describe_faults(c).empty();
}

std::string describe_faults(const SectorCheck &c) {
    std::string out;
    auto add = [&out](const std::string &what) { out += (out.empty() ? "" : ", ") + what; };
    if (!c.sync_ok)
        add("sync");
    if (!c.address_ok)
        add("header address");
    if (c.kind == SectorKind::unknown)
        add("mode byte");
    if (!c.subheaders_agree)
        add("subheader copies differ");
    if (!c.edc_ok)
        add("EDC");
    if (!c.mode0_zeros_ok)
        add("Mode 0 data not zero");
    if (!c.mode1_zeros_ok)
        add("Mode 1 zero bytes");
    if (!c.p_ok)
        add("P parity (column " + std::to_string(c.first_bad_p_column) + ")");
    if (!c.q_ok)
        add("Q parity (diagonal " + std::to_string(c.first_bad_q_diagonal) + ")");
    return out;
}
