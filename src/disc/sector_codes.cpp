#include "sector_codes.h"

#include <array>
#include <cstring>

namespace {

// --- EDC -----------------------------------------------------------------

constexpr uint32_t edc_polynomial_reflected = 0xD8018001u;

// Sixteen tables, so that sixteen bytes go in per step ("slicing by
// sixteen"): table[0] is the usual byte table, table[t][b] is table[0][b]
// carried on through t more zero bytes.
constexpr size_t edc_slices = 16;
using EdcTables = std::array<std::array<uint32_t, 256>, edc_slices>;

constexpr EdcTables make_edc_tables() {
    EdcTables t{};
    for (uint32_t b = 0; b < 256; b++) {
        uint32_t c = b;
        for (int bit = 0; bit < 8; bit++)
            c = (c >> 1) ^ ((c & 1u) ? edc_polynomial_reflected : 0u);
        t[0][b] = c;
    }
    for (size_t k = 1; k < edc_slices; k++)
        for (uint32_t b = 0; b < 256; b++)
            t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFFu];
    return t;
}

constexpr EdcTables edc_tables = make_edc_tables();

// A word's four bytes through tables first + 3 (its first byte) down to
// first (its last).
uint32_t edc_word_in(uint32_t w, size_t first) {
    const EdcTables &t = edc_tables;
    return t[first + 3][w & 0xFFu] ^ t[first + 2][(w >> 8) & 0xFFu] ^ t[first + 1][(w >> 16) & 0xFFu] ^
           t[first][w >> 24];
}

void store_le32(uint8_t *to, uint32_t v) {
    to[0] = static_cast<uint8_t>(v);
    to[1] = static_cast<uint8_t>(v >> 8);
    to[2] = static_cast<uint8_t>(v >> 16);
    to[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t load_le32(const uint8_t *from) {
    return static_cast<uint32_t>(from[0]) | static_cast<uint32_t>(from[1]) << 8 |
           static_cast<uint32_t>(from[2]) << 16 | static_cast<uint32_t>(from[3]) << 24;
}

// --- GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1 -------------------------------

constexpr unsigned field_polynomial = 0x11D;

struct ParityTables {
    std::array<uint8_t, 256> times_alpha{};          // x * alpha
    std::array<uint8_t, 256> over_alpha_plus_one{};  // x / (alpha + 1)
};

constexpr ParityTables make_parity_tables() {
    ParityTables t{};
    for (unsigned x = 0; x < 256; x++) {
        const unsigned doubled = x << 1;
        t.times_alpha[x] = static_cast<uint8_t>(doubled & 0x100u ? doubled ^ field_polynomial : doubled);
    }
    // x * (alpha + 1) is a one-to-one map of the field; read backwards.
    for (unsigned x = 0; x < 256; x++)
        t.over_alpha_plus_one[x ^ t.times_alpha[x]] = static_cast<uint8_t>(x);
    return t;
}

constexpr ParityTables parity_tables = make_parity_tables();

// The protected region: header (0x00C) to the end of the P parity (0x8C7).
constexpr size_t region_offset = header_offset;
constexpr size_t p_region_size = 2064;   // header to 0x81B
constexpr size_t q_region_size = 2236;   // P's region and P itself
constexpr size_t p_columns = 86, p_column_length = 24;
constexpr size_t q_diagonals = 52, q_diagonal_length = 43;
static_assert(p_columns * p_column_length == p_region_size, "P's columns cover the region");
static_assert(p_region_size + 2 * p_columns == q_region_size, "Q covers the region and P");

// Each codeword is the data bytes, then p0, then p1, and must have both
// syndromes zero: the plain sum (at alpha^0), and the sum with byte i
// weighted by alpha^(n-1-i) (at alpha^1, n = length + 2). With A the data's
// plain sum and H its Horner sum (weights alpha^(n-3-i)),
//   p0 + p1 = A  and  p0*alpha + p1 = H*alpha^2,
// so p0 = (A + H*alpha^2) / (alpha + 1) and p1 = A + p0.
//
// The sums of all codewords are carried along together, one byte of each
// codeword per step: each Horner sum is a chain of dependent table look-ups,
// and side by side the chains overlap instead of waiting on each other.
template <size_t Codewords>
struct Sums {
    uint8_t plain[Codewords] = {};
    uint8_t horner[Codewords] = {};

    // The product by alpha computed, not looked up, so that the compiler
    // can take a row's codewords in one vector step.
    void add(size_t k, uint8_t byte) {
        plain[k] ^= byte;
        const unsigned h = horner[k];
        horner[k] = static_cast<uint8_t>((h << 1) ^ ((h >> 7) * (field_polynomial & 0xFFu)) ^ byte);
    }
    // Parity byte pairs to `first[k]` and `second[k]`.
    void finish(uint8_t *first, uint8_t *second) const {
        for (size_t k = 0; k < Codewords; k++) {
            const uint8_t horner_alpha2 = parity_tables.times_alpha[parity_tables.times_alpha[horner[k]]];
            first[k] = parity_tables.over_alpha_plus_one[plain[k] ^ horner_alpha2];
            second[k] = static_cast<uint8_t>(plain[k] ^ first[k]);
        }
    }
};

// The region as 26 rows of 86 bytes, each row 43 two-byte words: Q
// diagonal k = 2m + b (m < 26, b < 2) takes as its byte j byte b of word j
// of row (m + j) mod 26. Its bytes, one step j at a time, are gathered
// once into word columns, column j's m-th word from row (m + j) mod 26,
// so that each step reads a column in order: the diagonals of one m share
// a 16-bit lane, and the compiler takes a column a vector at a time.
constexpr size_t q_rows = 26, q_words = 43;
static_assert(q_rows * q_words * 2 == q_region_size && q_words == q_diagonal_length && 2 * q_rows == q_diagonals,
              "Q's diagonals run through the rows' words");

using QColumns = std::array<std::array<uint16_t, q_rows>, q_words>;

void gather_q_columns(const uint8_t *region, QColumns &columns) {
    for (size_t j = 0; j < q_words; j++) {
        size_t row = j % q_rows;
        for (size_t m = 0; m < q_rows; m++) {
            const uint8_t *word = region + row * 2 * q_words + 2 * j;
            columns[j][m] = static_cast<uint16_t>(word[0] | word[1] << 8);
            row = row + 1 == q_rows ? 0 : row + 1;
        }
    }
}

// Sums<52>'s sums, the two bytes of each lane to diagonals 2m and 2m + 1.
Sums<q_diagonals> q_sums_of(const uint8_t *region) {
    QColumns columns;
    gather_q_columns(region, columns);
    std::array<uint16_t, q_rows> plain{}, horner{};
    for (size_t j = 0; j < q_words; j++)
        for (size_t m = 0; m < q_rows; m++) {
            const uint16_t word = columns[j][m];
            plain[m] ^= word;
            // Sums::add's product by alpha, in both bytes at once.
            const unsigned h = horner[m];
            const unsigned carried = ((h >> 7) & 0x0101u) * (field_polynomial & 0xFFu);
            horner[m] = static_cast<uint16_t>(((h << 1) & 0xFEFEu) ^ carried ^ word);
        }
    Sums<q_diagonals> q;
    for (size_t m = 0; m < q_rows; m++)
        for (size_t b = 0; b < 2; b++) {
            q.plain[2 * m + b] = static_cast<uint8_t>(plain[m] >> (8 * b));
            q.horner[2 * m + b] = static_cast<uint8_t>(horner[m] >> (8 * b));
        }
    return q;
}

uint8_t to_bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

bool from_bcd(uint8_t b, uint32_t &v) {
    if ((b >> 4) > 9 || (b & 0x0F) > 9)
        return false;
    v = (b >> 4) * 10u + (b & 0x0Fu);
    return true;
}

// Sync and header; false when the LBA has no address.
bool write_sync_and_header(uint8_t out[raw_sector_size], uint32_t lba, uint8_t mode) {
    uint8_t msf[3];
    if (!header_address_of(lba, msf))
        return false;
    std::memcpy(out + sync_offset, sync_pattern, sizeof sync_pattern);
    std::memcpy(out + header_offset, msf, 3);
    out[mode_offset] = mode;
    return true;
}

void write_subheaders(uint8_t out[raw_sector_size], const Subheader &s) {
    const uint8_t bytes[4] = {s.file_number, s.channel, s.submode, s.coding};
    std::memcpy(out + subheader_offset, bytes, 4);
    std::memcpy(out + subheader_copy_offset, bytes, 4);
}

void write_mode1_codes(uint8_t sector[raw_sector_size]) {
    store_le32(sector + mode1_edc_offset, edc_of(sector, mode1_edc_offset));
    std::memset(sector + mode1_edc_offset + 4, 0, 8);
    write_pq_parity(sector, false);
}

void write_form1_codes(uint8_t sector[raw_sector_size]) {
    store_le32(sector + form1_edc_offset, edc_of(sector + subheader_offset, form1_edc_offset - subheader_offset));
    write_pq_parity(sector, true);
}

void write_form2_codes(uint8_t sector[raw_sector_size], bool with_edc) {
    const uint32_t edc =
        with_edc ? edc_of(sector + subheader_offset, form2_edc_offset - subheader_offset) : 0u;
    store_le32(sector + form2_edc_offset, edc);
}

bool change_submode(uint8_t sector[raw_sector_size], uint8_t set, uint8_t clear) {
    const SectorKind form = sector_kind(sector);
    if (form != SectorKind::form1 && form != SectorKind::form2)
        return false;
    bool changed = false;
    for (const size_t at : {subheader_offset, subheader_copy_offset}) {
        uint8_t &submode = sector[at + 2];
        const auto wanted = static_cast<uint8_t>((submode & ~clear) | set);
        changed = changed || wanted != submode;
        submode = wanted;
    }
    // A sector already as wanted keeps its bytes, codes included.
    return !changed || refresh_sector_codes(sector);
}

}  // namespace

uint32_t edc_of(const uint8_t *bytes, size_t length, uint32_t crc) {
    const EdcTables &t = edc_tables;
    size_t i = 0;
    // The first word through the last four tables, the fourth through the
    // first four.
    for (; i + 16 <= length; i += 16)
        crc = edc_word_in(crc ^ load_le32(bytes + i), 12) ^ edc_word_in(load_le32(bytes + i + 4), 8) ^
              edc_word_in(load_le32(bytes + i + 8), 4) ^ edc_word_in(load_le32(bytes + i + 12), 0);
    for (; i + 8 <= length; i += 8) {
        const uint32_t low = crc ^ load_le32(bytes + i), high = load_le32(bytes + i + 4);
        crc = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^ t[4][low >> 24] ^
              t[3][high & 0xFFu] ^ t[2][(high >> 8) & 0xFFu] ^ t[1][(high >> 16) & 0xFFu] ^ t[0][high >> 24];
    }
    for (; i + 4 <= length; i += 4) {
        crc ^= load_le32(bytes + i);
        crc = t[3][crc & 0xFFu] ^ t[2][(crc >> 8) & 0xFFu] ^ t[1][(crc >> 16) & 0xFFu] ^ t[0][crc >> 24];
    }
    for (; i < length; i++)
        crc = t[0][(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
    return crc;
}

bool header_address_of(uint32_t lba, uint8_t msf[3]) {
    constexpr uint32_t last_address = (99u * 60u + 59u) * 75u + 74u;
    if (lba > last_address - msf_lead_in_frames)
        return false;
    const uint32_t frames = lba + msf_lead_in_frames;
    msf[0] = to_bcd(frames / (60u * 75u));
    msf[1] = to_bcd(frames / 75u % 60u);
    msf[2] = to_bcd(frames % 75u);
    return true;
}

bool lba_of_header_address(const uint8_t msf[3], uint32_t &lba) {
    uint32_t m, s, f;
    if (!from_bcd(msf[0], m) || !from_bcd(msf[1], s) || !from_bcd(msf[2], f) || s > 59 || f > 74)
        return false;
    const uint32_t frames = (m * 60u + s) * 75u + f;
    if (frames < msf_lead_in_frames)
        return false;
    lba = frames - msf_lead_in_frames;
    return true;
}

void write_pq_parity(uint8_t sector[raw_sector_size], bool zero_header) {
    // Mode 2's header counts as zero: parity over a zeroed header, then the
    // real header put back.
    uint8_t saved_header[4];
    std::memcpy(saved_header, sector + header_offset, 4);
    if (zero_header)
        std::memset(sector + header_offset, 0, 4);

    // P column k's byte j lies at k + 86 * j: the region row by row.
    const uint8_t *region = sector + region_offset;
    Sums<p_columns> p;
    for (size_t j = 0; j < p_column_length; j++)
        for (size_t k = 0; k < p_columns; k++)
            p.add(k, region[j * p_columns + k]);
    p.finish(sector + p_parity_offset, sector + p_parity_offset + p_columns);

    // Q covers P's parity too, so it follows it.
    const Sums<q_diagonals> q = q_sums_of(region);
    q.finish(sector + q_parity_offset, sector + q_parity_offset + q_diagonals);

    std::memcpy(sector + header_offset, saved_header, 4);
}

bool build_mode1_sector(uint8_t out[raw_sector_size], uint32_t lba, const uint8_t data[form1_data_size]) {
    if (!write_sync_and_header(out, lba, 1))
        return false;
    std::memcpy(out + mode1_data_offset, data, form1_data_size);
    write_mode1_codes(out);
    return true;
}

bool build_form1_sector(uint8_t out[raw_sector_size], uint32_t lba, const Subheader &subheader,
                        const uint8_t data[form1_data_size]) {
    if (!write_sync_and_header(out, lba, 2))
        return false;
    write_subheaders(out, subheader);
    std::memcpy(out + mode2_data_offset, data, form1_data_size);
    write_form1_codes(out);
    return true;
}

bool build_form2_sector(uint8_t out[raw_sector_size], uint32_t lba, const Subheader &subheader,
                        const uint8_t data[form2_data_size], bool with_edc) {
    if (!write_sync_and_header(out, lba, 2))
        return false;
    write_subheaders(out, subheader);
    std::memcpy(out + mode2_data_offset, data, form2_data_size);
    write_form2_codes(out, with_edc);
    return true;
}

SectorKind sector_kind(const uint8_t sector[raw_sector_size]) {
    switch (sector[mode_offset]) {
    case 0:
        return SectorKind::mode0;
    case 1:
        return SectorKind::mode1;
    case 2:
        return (sector[subheader_offset + 2] & submode_form2) ? SectorKind::form2 : SectorKind::form1;
    default:
        return SectorKind::unknown;
    }
}

bool refresh_sector_codes(uint8_t sector[raw_sector_size]) {
    switch (sector_kind(sector)) {
    case SectorKind::mode1:
        write_mode1_codes(sector);
        return true;
    case SectorKind::form1:
        write_form1_codes(sector);
        return true;
    case SectorKind::form2:
        write_form2_codes(sector, load_le32(sector + form2_edc_offset) != 0);
        return true;
    case SectorKind::mode0:
    case SectorKind::unknown:
        break;
    }
    return false;
}

bool mark_last_sector(uint8_t sector[raw_sector_size]) { return change_submode(sector, submode_last_sector, 0); }

bool unmark_last_sector(uint8_t sector[raw_sector_size]) { return change_submode(sector, 0, submode_last_sector); }
