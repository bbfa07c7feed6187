#include "sector_codes.h"

#include <array>
#include <cstring>

#include "sector_edc.h"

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

constexpr uint8_t times_alpha(unsigned x) {
    return static_cast<uint8_t>((x << 1) ^ ((x >> 7) * (field_polynomial & 0xFFu)));
}

// Products by powers of alpha through logarithms. power[] runs over three
// periods: a sum of two logarithms needs no reduction, and log[0] points
// into the third, which is all zero, so that 0 times anything is 0 without
// a test.
constexpr size_t field_order = 255;
constexpr unsigned log_of_zero = 2 * field_order;

struct FieldTables {
    std::array<uint16_t, 256> log{};
    std::array<uint8_t, 3 * field_order> power{};
    std::array<uint8_t, 256> over_alpha_plus_one{};  // x / (alpha + 1)
};

constexpr FieldTables make_field_tables() {
    FieldTables t{};
    unsigned x = 1;
    for (size_t e = 0; e < field_order; e++) {
        t.power[e] = t.power[e + field_order] = static_cast<uint8_t>(x);
        t.log[x] = static_cast<uint16_t>(e);
        x = times_alpha(x);
    }
    t.log[0] = log_of_zero;
    // x * (alpha + 1) is a one-to-one map of the field; read backwards.
    for (unsigned y = 0; y < 256; y++)
        t.over_alpha_plus_one[y ^ times_alpha(y)] = static_cast<uint8_t>(y);
    return t;
}

constexpr FieldTables field_tables = make_field_tables();

// x * alpha^e, e < 255.
uint8_t times_alpha_power(uint8_t x, unsigned e) { return field_tables.power[field_tables.log[x] + e]; }

// --- Sixteen codewords a step ----------------------------------------------

// Sixteen bytes taken as one value, so that the compiler gives each
// operation on them one vector instruction where the processor has them.
typedef uint8_t Lanes __attribute__((vector_size(16)));
typedef int8_t SignedLanes __attribute__((vector_size(16)));
constexpr size_t lane_bytes = sizeof(Lanes);

// Each codeword is the data bytes, then p0, then p1, and must have both
// syndromes zero: the plain sum (at alpha^0), and the sum with byte i
// weighted by alpha^(n-1-i) (at alpha^1, n = length + 2). With A the data's
// plain sum and H its weighted sum (weights alpha^(n-3-i)),
//   p0 + p1 = A  and  p0*alpha + p1 = H*alpha^2,
// so p0 = (A + H*alpha^2) / (alpha + 1) and p1 = A + p0.
//
// Both sums of `Chunks` * 16 codewords side by side, one byte of each per
// row: row r's bytes begin at `rows` + r * `step`, byte i for codeword i,
// and the weighted sums by Horner's rule.
template <size_t Chunks>
struct RowSums {
    uint8_t plain[Chunks * lane_bytes];
    uint8_t weighted[Chunks * lane_bytes];
};

template <size_t Chunks>
RowSums<Chunks> sums_of_rows(const uint8_t *rows, size_t count, size_t step) {
    Lanes plain[Chunks] = {}, weighted[Chunks] = {};
    // No function takes or gives a Lanes: where the processor has no vector
    // registers (the 32-bit Windows build), that would change the calls.
    for (size_t r = 0; r < count; r++)
        for (size_t c = 0; c < Chunks; c++) {
            Lanes x;
            std::memcpy(&x, rows + r * step + c * lane_bytes, sizeof x);
            plain[c] ^= x;
            // Each weighted sum times alpha: doubled, and reduced where its
            // top bit was set.
            const Lanes top_set = (Lanes)((SignedLanes)weighted[c] < 0);
            weighted[c] = (weighted[c] + weighted[c]) ^ (top_set & static_cast<uint8_t>(field_polynomial & 0xFFu)) ^ x;
        }
    RowSums<Chunks> sums;
    std::memcpy(sums.plain, plain, sizeof plain);
    std::memcpy(sums.weighted, weighted, sizeof weighted);
    return sums;
}

void write_parity_pair(uint8_t plain, uint8_t weighted_alpha2, uint8_t &first, uint8_t &second) {
    first = field_tables.over_alpha_plus_one[plain ^ weighted_alpha2];
    second = static_cast<uint8_t>(plain ^ first);
}

// The protected region: header (0x00C) to the end of the P parity (0x8C7).
constexpr size_t region_offset = header_offset;
constexpr size_t p_region_size = 2064;   // header to 0x81B
constexpr size_t q_region_size = 2236;   // P's region and P itself
constexpr size_t p_columns = 86, p_column_length = 24;
constexpr size_t q_diagonals = 52;
static_assert(p_columns * p_column_length == p_region_size, "P's columns cover the region");
static_assert(p_region_size + 2 * p_columns == q_region_size, "Q covers the region and P");

// P column k's byte j lies at k + 86 * j: the region's rows are P's rows,
// and its two parity rows follow them. The sixth chunk reads ten bytes
// past each row, into sums left unused.
constexpr size_t p_chunks = (p_columns + lane_bytes - 1) / lane_bytes;
constexpr size_t p_codeword_length = p_column_length + 2;

// P's sums over the first `rows` rows. A header that counts as zero is
// taken out of the sums rather than out of a copy: its bytes lie in the
// first row, weighted alpha^(rows - 1).
RowSums<p_chunks> p_column_sums(const uint8_t sector[raw_sector_size], size_t rows, bool zero_header) {
    RowSums<p_chunks> p = sums_of_rows<p_chunks>(sector + region_offset, rows, p_columns);
    for (size_t k = 0; zero_header && k < 4; k++) {
        p.plain[k] ^= sector[header_offset + k];
        p.weighted[k] ^= times_alpha_power(sector[header_offset + k], static_cast<unsigned>(rows - 1));
    }
    return p;
}

void write_p_parity(uint8_t sector[raw_sector_size], bool zero_header) {
    const RowSums<p_chunks> p = p_column_sums(sector, p_column_length, zero_header);
    for (size_t k = 0; k < p_columns; k++)
        write_parity_pair(p.plain[k], times_alpha(times_alpha(p.weighted[k])), sector[p_parity_offset + k],
                          sector[p_parity_offset + p_columns + k]);
}

// Both syndromes of every P column, its parity included, are zero.
bool p_parity_is_right(const uint8_t sector[raw_sector_size], bool zero_header) {
    const RowSums<p_chunks> p = p_column_sums(sector, p_codeword_length, zero_header);
    uint8_t any = 0;
    for (size_t k = 0; k < p_columns; k++)
        any |= p.plain[k] | p.weighted[k];
    return any == 0;
}

// Q: the region as 26 rows of 86 bytes, each 43 two-byte words. Diagonal
// 2m + b takes as its byte j byte b of word j of row (m + j) mod 26, so
// word j of row r belongs to the pair of diagonals of m = (r - j) mod 26.
// Read straight, a diagonal's bytes lie 88 bytes apart, wrapping: no
// vector reads them. Instead row r is read with its words shifted 25 - r
// words along, into word lanes, so that word j of row r meets lane
// L = j + 25 - r and lane L gathers the words with r - j = 25 - L: one lane
// per diagonal pair and wrap (m = 25 - L, 51 - L or 77 - L). The rows are
// copied apart, 25 zero words between them, so that a shifted read finds
// zeros outside its row.
//
// Horner's rule over the rows weights row r by alpha^(25 - r), where a
// codeword of n words weights word j by alpha^(n - 1 - j); the two differ
// by alpha^(n - 1 - L), a factor of the lane alone, put in when the lanes
// of a diagonal are added up (`diagonal_sums`).
//
// To write the parity each row holds its 43 words; to check it, two more:
// the parity bytes of the diagonals whose words 43 and 44 fall in the row.
constexpr size_t q_rows = 26, q_row_bytes = 86, q_words = 43;
constexpr size_t q_gap_bytes = 2 * (q_rows - 1);  // 25 zero words
static_assert(q_rows * q_row_bytes == q_region_size && 2 * q_rows == q_diagonals, "Q's rows cover the region");

template <size_t Words>
struct QRowsApart {
    static constexpr size_t lanes = Words + q_rows - 1;
    static constexpr size_t row_bytes = q_gap_bytes + 2 * Words;  // 2 * lanes
    static constexpr size_t read_step = row_bytes + 2;            // one word further each row
    static constexpr size_t chunks = (2 * lanes + lane_bytes - 1) / lane_bytes;
    static constexpr size_t size = (q_rows - 1) * read_step + chunks * lane_bytes;
    static_assert(size >= q_gap_bytes + q_rows * row_bytes, "the last row's gap is read");
    uint8_t bytes[size];
};

// Row r's words at q_gap_bytes + r * row_bytes, zeros around them; for a
// check, the parity words of diagonals m = (r - 43) and (r - 44) mod 26.
template <size_t Words>
void lay_q_rows_apart(const uint8_t sector[raw_sector_size], bool zero_header, QRowsApart<Words> &rows) {
    uint8_t *at = rows.bytes;
    for (size_t r = 0; r < q_rows; r++, at += QRowsApart<Words>::row_bytes) {
        std::memset(at, 0, q_gap_bytes);
        std::memcpy(at + q_gap_bytes, sector + region_offset + r * q_row_bytes, q_row_bytes);
        for (size_t e = 0; e + q_words < Words; e++) {
            const size_t m = (r + 2 * q_rows - q_words - e) % q_rows;
            std::memcpy(at + q_gap_bytes + q_row_bytes + 2 * e, sector + q_parity_offset + e * q_diagonals + 2 * m, 2);
        }
    }
    std::memset(at, 0, static_cast<size_t>(rows.bytes + QRowsApart<Words>::size - at));
    if (zero_header) std::memset(rows.bytes + q_gap_bytes, 0, 4);
}

template <size_t Words>
using QLaneSums = RowSums<QRowsApart<Words>::chunks>;

template <size_t Words>
QLaneSums<Words> q_lane_sums(const uint8_t sector[raw_sector_size], bool zero_header) {
    using Rows = QRowsApart<Words>;
    Rows rows;
    lay_q_rows_apart(sector, zero_header, rows);
    return sums_of_rows<Rows::chunks>(rows.bytes, q_rows, Rows::read_step);
}

// The sums of one diagonal: byte i of lanes L = i/2, L + 26 and L + 52
// (where there is one) belongs to diagonal 2m + i % 2, m = 25 - i/2. Their
// weights alpha^(n - 1 - L), alpha^(n - 27 - L) and alpha^(n - 53 - L) are
// alpha^(n - 53 - L) times alpha^52, alpha^26 and 1, so `weighted` is the
// diagonal's weighted sum over alpha^(n - 53 - L).
struct DiagonalSums {
    uint8_t plain, weighted;
};

template <size_t Words>
DiagonalSums diagonal_sums(const QLaneSums<Words> &lanes, size_t i) {
    constexpr size_t stride = 2 * q_rows;  // 26 lanes
    DiagonalSums d{static_cast<uint8_t>(lanes.plain[i] ^ lanes.plain[i + stride]),
                   times_alpha_power(times_alpha_power(lanes.weighted[i], 26) ^ lanes.weighted[i + stride], 26)};
    if (i + 2 * stride < 2 * QRowsApart<Words>::lanes) {
        d.plain ^= lanes.plain[i + 2 * stride];
        d.weighted ^= lanes.weighted[i + 2 * stride];
    }
    return d;
}

void write_q_parity(uint8_t sector[raw_sector_size], bool zero_header) {
    const QLaneSums<q_words> lanes = q_lane_sums<q_words>(sector, zero_header);
    for (size_t i = 0; i < q_diagonals; i++) {
        const DiagonalSums d = diagonal_sums<q_words>(lanes, i);
        // With n = 43 the weighted sum is alpha^(m - 35) times d's, and the
        // parity wants it times alpha^2.
        const size_t m = q_rows - 1 - i / 2, diagonal = 2 * m + i % 2;
        write_parity_pair(d.plain, times_alpha_power(d.weighted, (m + field_order - 33) % field_order),
                          sector[q_parity_offset + diagonal], sector[q_parity_offset + q_diagonals + diagonal]);
    }
}

// Both syndromes of every Q diagonal, its parity included, are zero: the
// weighted one is a power of alpha times d's.
bool q_parity_is_right(const uint8_t sector[raw_sector_size], bool zero_header) {
    const QLaneSums<q_words + 2> lanes = q_lane_sums<q_words + 2>(sector, zero_header);
    uint8_t any = 0;
    for (size_t i = 0; i < q_diagonals; i++) {
        const DiagonalSums d = diagonal_sums<q_words + 2>(lanes, i);
        any |= d.plain | d.weighted;
    }
    return any == 0;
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

uint32_t edc_by_tables(const uint8_t *bytes, size_t length, uint32_t crc) {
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

uint32_t stored_edc_at(const uint8_t *at) { return load_le32(at); }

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
    write_p_parity(sector, zero_header);
    // Q covers P's parity too, so it follows it.
    write_q_parity(sector, zero_header);
}

bool pq_parity_is_right(const uint8_t sector[raw_sector_size], bool zero_header) {
    return p_parity_is_right(sector, zero_header) && q_parity_is_right(sector, zero_header);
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
        write_form2_codes(sector, stored_edc_at(sector + form2_edc_offset) != 0);
        return true;
    case SectorKind::mode0:
    case SectorKind::unknown:
        break;
    }
    return false;
}

bool mark_last_sector(uint8_t sector[raw_sector_size]) { return change_submode(sector, submode_last_sector, 0); }

bool unmark_last_sector(uint8_t sector[raw_sector_size]) { return change_submode(sector, 0, submode_last_sector); }
