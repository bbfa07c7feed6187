// The block compressor: an optimal parse of a record into the opcodes of
// methods 1 and 2.
//
// A dynamic program over positions is exact. Whether an opcode can stand at
// output position i, and what it costs, depends only on the record and on i:
// when it runs, the bytes before i are the record's own bytes, whatever
// opcodes wrote them. So the shortest stream from position i on (the bytes
// before it written, the end code still to come) is
//     best[len] = 1 (the end code),
//     best[i]   = min over the opcodes that write record[i .. j) of cost + best[j],
// and the stream is read off by following the chosen opcode from 0. Opcodes
// that write nothing (long runs of count 0) only add bytes and are left out.
//
// Costs: literal run 1 + n (n = 1 .. 63); byte run 2 (3 .. 65 bytes); long
// byte run 4 (up to 65,535); pair run 3 (2 .. 64 pairs); long pair run 5 (up
// to 65,535 pairs); back reference 2 (3 .. 66 bytes).
//
// Two landings suffice for every opcode but the literal run. Let X be a run
// or a back reference at i that could write up to e bytes (the run at i, or
// the longest match M, capped at the kind's largest count) but writes fewer
// in a shortest stream, and let Y be the opcode after X that writes byte
// i+e-1. No opcode after X ends exactly at i+e, since X stretched to e would
// make the ones up to it needless, and each costs 2 or more; so Y ends beyond
// i+e. Cutting bytes off the front of an opcode costs at most 2 more (a pair
// run cut by an odd count becomes a literal byte and a pair run), and nothing
// more when it leaves a literal run, a long byte run, a byte run or reference
// of 1 byte or of 3 or more, or cuts a pair run or long pair run by an even
// count. Now stretch X to e' and let Y begin there. If an opcode lay between
// X and Y, dropping it saves 2, so e' = e is no longer. If Y follows X
// directly, take e' = e or e' = e - s (s = 1; for pair runs, which grow by
// pairs, s = 2), whichever leaves Y a remainder that costs nothing more: the
// two remainders r >= 1 and r + s are not both 2; when s = 1 one of the two
// cuts is even; when X is a pair run, Y starts at an even offset and both
// cuts are even. So some shortest stream lands every run and reference at
// i + e or i + e - s. Long runs need no counts that a short run offers: a
// long byte run of 3 to 65 bytes costs 2 more than the byte run, one of 1 or
// 2 bytes more than the literal run, a long pair run of 2 to 64 pairs (1
// pair) 2 more than the pair run (the literal run) to the same landing.
//
// The literal run's 63 landings j = i+1 .. i+63 cost best[j] + j + 1 - i,
// a minimum over a window of fixed width that slides left: blocks of 63
// positions, a running minimum from the window's left end to the end of its
// block and the prefix minima of the next block (made once per block) give
// it in constant time.
//
// The longest match. With M(i) the longest common length, capped at 66, of
// the record at i and at i - g over the 256 reaches g (distance - offset) that
// lie within the record, M(i) <= M(i+1) + 1: a match at i is one byte longer
// than the match of the same reach at i+1 or it is none. Going from the
// right, the parse keeps one reach that attains M(i+1), the witness. When the
// witness still matches at i, it attains M(i+1) + 1 there and M(i) is that
// bound, found in constant time; this is what happens almost everywhere in
// images, whose rows repeat at a reach the methods offer. Only when it fails
// is position i searched: a reach matches 3 bytes at i exactly where it
// matches the byte at i, at i+1 and at i+2, so ANDing three bitmasks of the
// 256 reaches (one 64-byte compare per index and position, each mask made
// once and kept for the two positions after) leaves the candidates, which are
// measured a word at a time and no further than the bound; the first to reach
// it ends the search. Matches shorter than 3 bytes serve no reference and
// count as none. This costs a few steps where keeping all 256 match lengths
// up to date costs 256; on noise, where the witness fails at every position,
// a count of the sources by the hash of their three bytes (NoiseFilter)
// spares even the masks wherever no source shares the three bytes at i.
//
// Ties are broken in a fixed order, so the result is deterministic: the
// longer landing first, between kinds the first in choose_opcode's order,
// between reaches the witness, itself found in operand order.
#include "compress_record.h"

#include <algorithm>
#include <cstring>

#include "formats.h"

// SSE2 compares 16 bytes at once where the host has it; PACO_ENCODE_SCALAR
// builds the byte-by-byte path that hosts without it take (the tests build
// both).
#if defined(__SSE2__) && !defined(PACO_ENCODE_SCALAR)
#define PACO_ENCODE_SSE2 1
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t end_cost = 1;
constexpr uint32_t literal_cost = 1;  // plus the bytes themselves
constexpr uint32_t byte_run_cost = 2;
constexpr uint32_t long_byte_run_cost = 4;
constexpr uint32_t pair_run_cost = 3;
constexpr uint32_t long_pair_run_cost = 5;
constexpr uint32_t back_ref_cost = 2;

constexpr uint32_t max_literal = 63;
constexpr uint32_t min_byte_run = 3;
constexpr uint32_t max_byte_run = 65;
constexpr uint32_t min_long_run = max_byte_run + 1;
constexpr uint32_t max_long_count = 65535;
constexpr uint32_t min_pairs = 2;
constexpr uint32_t max_pairs = 64;
constexpr uint32_t min_long_pairs = max_pairs + 1;
constexpr uint32_t min_ref = 3;
constexpr uint32_t max_ref = 66;
constexpr int offsets_per_index = 64;

// The decision at a position: opcode kind, the reference's operand byte and
// the bytes written (up to 131,070, a long pair run).
enum Kind : uint32_t { literal, byte_run, long_byte_run, pair_run, long_pair_run, back_ref };
constexpr int operand_shift = 17;
constexpr int kind_shift = operand_shift + 8;

uint32_t make_choice(Kind kind, uint32_t length, uint32_t operand = 0) {
    return kind << kind_shift | operand << operand_shift | length;
}
Kind choice_kind(uint32_t c) { return static_cast<Kind>(c >> kind_shift); }
uint32_t choice_length(uint32_t c) { return c & ((1u << operand_shift) - 1); }
uint8_t choice_operand(uint32_t c) { return static_cast<uint8_t>(c >> operand_shift); }

// A literal landing j with its value best[j] + j, ordered by value and then
// by the larger j first, so that among equal values the longer run wins.
using Key = uint64_t;
constexpr Key no_key = UINT64_MAX;
Key make_key(uint32_t value, uint32_t pos) { return uint64_t{value} << 32 | (UINT32_MAX - pos); }
uint32_t key_value(Key k) { return static_cast<uint32_t>(k >> 32); }
uint32_t key_pos(Key k) { return UINT32_MAX - static_cast<uint32_t>(k); }

int64_t reach_of(const int32_t *distances, int operand) {
    return int64_t{distances[operand / offsets_per_index]} - operand % offsets_per_index;
}

// Bit t set where the reach distance - t lies within the record before i and
// the byte there equals record[i]: only the offsets t from distance - i to
// distance - 1 qualify.
uint64_t matching_offsets(const uint8_t *record, uint32_t i, int32_t distance) {
    const int64_t first = std::max<int64_t>(0, int64_t{distance} - i);
    const int64_t last = std::min<int64_t>(offsets_per_index - 1, int64_t{distance} - 1);
    uint64_t mask = 0;
    for (int64_t t = first; t <= last; t++)
        if (record[i - (distance - t)] == record[i]) mask |= uint64_t{1} << t;
    return mask;
}

#if defined(PACO_ENCODE_SSE2)
// The same for an index whose 64 reaches all lie inside: their bytes are the
// slice from i - distance on, compared with c (record[i] in every lane).
uint64_t matching_offsets_inside(const uint8_t *record, uint32_t i, int32_t distance, __m128i c) {
    const uint8_t *src = record + (i - static_cast<uint32_t>(distance));
    uint64_t mask = 0;
    for (int q = 0; q < offsets_per_index / 16; q++) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 16 * q));
        const auto bits = static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(s, c)));
        mask |= uint64_t{bits} << (16 * q);
    }
    return mask;
}
#endif

// How many bytes from a and b are equal, at most `limit`; both may be read
// that far. Eight bytes at a time: the lowest set bit of the difference is
// the first byte that differs.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "common_length reads words as little-endian"
#endif
uint32_t common_length(const uint8_t *a, const uint8_t *b, uint32_t limit) {
    uint32_t n = 0;
    for (; n + 8 <= limit; n += 8) {
        uint64_t x, y;
        memcpy(&x, a + n, 8);
        memcpy(&y, b + n, 8);
        if (x != y) return n + static_cast<uint32_t>(__builtin_ctzll(x ^ y)) / 8;
    }
    while (n < limit && a[n] == b[n]) n++;
    return n;
}

Key literal_key(const uint32_t *best, uint32_t j) { return make_key(best[j] + j, j); }

// The literal window over j = a .. a + 62, a = i + 1, in blocks of 63
// positions (block b holds 63b .. 63b + 62).
struct LiteralWindow {
    uint32_t slot = 0;                 // a mod 63
    Key suffix = no_key;               // minimum from a to the end of its block
    Key block[max_literal] = {};       // the keys of a's block, by slot
    Key next_block[max_literal] = {};  // prefix minima of the block after a's
};

// The window's first landing: len, alone in its block (the rest lie past
// the end), and the block after it is empty.
void literals_init(LiteralWindow &w, const uint32_t *best, uint32_t len) {
    w.slot = len % max_literal;
    w.suffix = literal_key(best, len);
    std::fill(std::begin(w.block), std::end(w.block), no_key);
    w.block[w.slot] = w.suffix;
    std::fill(std::begin(w.next_block), std::end(w.next_block), no_key);
}

// Starts the block that a (with key k) ends; the block just finished
// becomes the block after a's.
void literals_new_block(LiteralWindow &w, Key k) {
    Key m = no_key;
    for (uint32_t t = 0; t < max_literal; t++) w.next_block[t] = m = std::min(m, w.block[t]);
    w.slot = max_literal - 1;
    w.suffix = k;
    w.block[w.slot] = k;
}

// Takes landing a (below len), of cost best_a, into the window.
inline void literals_take(LiteralWindow &w, uint32_t a, uint32_t best_a) {
    const Key k = make_key(best_a + a, a);
    if (w.slot == 0) {
        literals_new_block(w, k);
    } else {
        w.slot--;
        w.suffix = std::min(w.suffix, k);
        w.block[w.slot] = k;
    }
}

// Minimum over a .. a + 62, a the landing last taken in: the whole block
// when a starts one, else the rest of a's block and the start of the next.
Key literals_min(const LiteralWindow &w) {
    return w.slot == 0 ? w.suffix : std::min(w.suffix, w.next_block[w.slot - 1]);
}

// The longest match M at the current position (0 when below 3) and a reach
// that attains it, the witness.
struct Matches {
    const uint8_t *record = nullptr;
    uint32_t len = 0;
    const int32_t *distances = nullptr;
    int64_t all_inside = 0;  // from here on every reach is 1 or more and lies inside

    uint32_t longest = 0;
    uint32_t witness_operand = 0;
    int64_t witness_reach = 0;  // 0 while M is below 3
    // Byte masks of the position before, and that mask ANDed with the one
    // before it, for each index; known only while masks_known.
    uint64_t one_on[4] = {};
    uint64_t two_on[4] = {};
    bool masks_known = false;
};

// On noise the witness fails at almost every position and hardly any reach
// matches 3 bytes. There a count of the sources by the hash of their three
// bytes answers first: a position whose three bytes no source within the
// reaches shares has no match of 3, whatever the masks would say. The count
// covers the sources at every reach from the smallest to the largest (more
// than the 256, never fewer), slides with the position, and is kept only
// while the witness keeps failing: it starts after `noise_start` failures in
// a row and stops after `noise_end` holds in a row.
constexpr uint32_t noise_start = 64;
constexpr uint32_t noise_end = 256;
constexpr int triple_hash_bits = 16;

struct NoiseFilter {
    std::vector<uint16_t> count;  // sources in the window, by triple_hash
    bool on = false;
    uint32_t streak = 0;          // failures in a row while off, holds in a row while on
    int64_t nearest = 0;          // the smallest reach of 1 or more, 0 if none
    int64_t farthest = 0;         // the largest
};

uint32_t three_bytes(const uint8_t *p) { return p[0] | p[1] << 8 | uint32_t{p[2]} << 16; }
uint32_t triple_hash(const uint8_t *p) { return (three_bytes(p) * 0x9E3779B1u) >> (32 - triple_hash_bits); }

// The reaches from all four distances; none (farthest 0, so the filter never
// starts) when there are none, or too many for a 16-bit count.
void filter_init(NoiseFilter &f, const int32_t *distances) {
    for (int k = 0; k < 4; k++) {
        if (distances[k] < 1) continue;
        const int64_t near = std::max<int64_t>(1, int64_t{distances[k]} - (offsets_per_index - 1));
        f.nearest = f.nearest == 0 ? near : std::min(f.nearest, near);
        f.farthest = std::max<int64_t>(f.farthest, distances[k]);
    }
    if (f.farthest - f.nearest >= UINT16_MAX) f.farthest = 0;
}

// Counts source s in or out; sources before the record's start do not exist.
void filter_count(std::vector<uint16_t> &count, const uint8_t *record, int64_t s, int delta) {
    if (s < 0) return;
    uint16_t &n = count[triple_hash(record + s)];
    n = static_cast<uint16_t>(n + delta);
}

// Counts the window of position i in or out: the sources i - farthest ..
// i - nearest.
void filter_count_window(NoiseFilter &f, const uint8_t *record, uint32_t i, int delta) {
    const int64_t first = int64_t{i} - f.farthest;
    const int64_t last = int64_t{i} - f.nearest;
    for (int64_t s = first; s <= last; s++) filter_count(f.count, record, s, delta);
}

// Starts counting at position i (three bytes or more from it on).
void filter_start(NoiseFilter &f, const uint8_t *record, uint32_t i) {
    if (f.count.empty()) f.count.assign(size_t{1} << triple_hash_bits, 0);
    filter_count_window(f, record, i, 1);
    f.on = true;
    f.streak = 0;
}

// Stops at position i, leaving every count 0 again.
void filter_stop(NoiseFilter &f, const uint8_t *record, uint32_t i) {
    filter_count_window(f, record, i, -1);
    f.on = false;
    f.streak = 0;
}

void matches_init(Matches &m, const uint8_t *record, uint32_t len, const int32_t *distances) {
    m.record = record;
    m.len = len;
    m.distances = distances;
    m.all_inside = *std::min_element(distances, distances + 4) >= offsets_per_index
                       ? *std::max_element(distances, distances + 4)
                       : INT64_MAX;
}

// The byte masks of the four indexes at position pos, none past the end.
void position_masks(const Matches &m, uint32_t pos, uint64_t masks[4]) {
    if (pos >= m.len) {
        std::fill(masks, masks + 4, 0);
        return;
    }
#if defined(PACO_ENCODE_SSE2)
    const __m128i c = _mm_set1_epi8(static_cast<char>(m.record[pos]));
    if (pos >= m.all_inside) {
        for (int k = 0; k < 4; k++) masks[k] = matching_offsets_inside(m.record, pos, m.distances[k], c);
        return;
    }
    for (int k = 0; k < 4; k++) {
        const int32_t d = m.distances[k];
        masks[k] = d >= offsets_per_index && int64_t{pos} >= d ? matching_offsets_inside(m.record, pos, d, c)
                                                                : matching_offsets(m.record, pos, d);
    }
#else
    for (int k = 0; k < 4; k++) masks[k] = matching_offsets(m.record, pos, m.distances[k]);
#endif
}

// Searches position i afresh, the witness having failed. A reach matches 3
// bytes at i where its bit is set in the masks of i, i+1 and i+2 alike (the
// same reach has the same bit at every position).
void search_matches(Matches &m, uint32_t i) {
    if (!m.masks_known) {
        uint64_t after[4];
        position_masks(m, i + 2, after);
        position_masks(m, i + 1, m.one_on);
        for (int k = 0; k < 4; k++) m.two_on[k] = m.one_on[k] & after[k];
        m.masks_known = true;
    }
    uint64_t here[4];
    position_masks(m, i, here);
    uint64_t three[4];
    for (int k = 0; k < 4; k++) {
        three[k] = here[k] & m.two_on[k];
        m.two_on[k] = here[k] & m.one_on[k];
        m.one_on[k] = here[k];
    }

    const uint32_t bound = std::max(min_ref, std::min(max_ref, m.longest + 1));
    m.longest = 0;
    m.witness_reach = 0;
    if ((three[0] | three[1] | three[2] | three[3]) == 0) return;
    for (int k = 0; k < 4; k++) {
        for (uint64_t bits = three[k]; bits != 0; bits &= bits - 1) {
            const int operand = k * offsets_per_index + __builtin_ctzll(bits);
            const int64_t g = reach_of(m.distances, operand);
            const uint32_t n =
                min_ref + common_length(m.record + i + min_ref, m.record + (i - g) + min_ref, bound - min_ref);
            if (n > m.longest) {
                m.longest = n;
                m.witness_operand = static_cast<uint32_t>(operand);
                m.witness_reach = g;
                if (n == bound) return;
            }
        }
    }
}

// Brings M and its witness to position i.
inline void advance_matches(Matches &m, NoiseFilter &f, uint32_t i) {
    if (f.on) {  // the window moves from i + 1 to i
        filter_count(f.count, m.record, int64_t{i} + 1 - f.nearest, -1);
        filter_count(f.count, m.record, int64_t{i} - f.farthest, 1);
    }
    const int64_t reach = m.witness_reach;
    if (reach > 0 && reach <= int64_t{i} && m.record[i - reach] == m.record[i]) {
        m.longest = std::min(max_ref, m.longest + 1);
        m.masks_known = false;
        if (f.on && ++f.streak >= noise_end) filter_stop(f, m.record, i);
        return;
    }
    if (f.on) {
        f.streak = 0;
        if (f.count[triple_hash(m.record + i)] == 0) {
            m.longest = 0;
            m.witness_reach = 0;
            m.masks_known = false;
            return;
        }
    } else if (f.farthest > 0 && i + 3 <= m.len && ++f.streak >= noise_start) {
        filter_start(f, m.record, i);
    }
    search_matches(m, i);
}

struct Candidate {
    uint32_t cost = UINT32_MAX;
    uint32_t choice = 0;
};

// The two landings of a kind that writes `most` bytes from i at most,
// stepping by `step`, no fewer than `least`; strictly cheaper wins.
inline void consider(Candidate &c, const uint32_t *best, uint32_t i, Kind kind, uint32_t cost, uint32_t most,
                     uint32_t least, uint32_t step, uint32_t operand = 0) {
    if (most >= least) {
        const uint32_t total = cost + best[i + most];
        if (total < c.cost) c = {total, make_choice(kind, most, operand)};
    }
    if (most >= least + step) {
        const uint32_t total = cost + best[i + most - step];
        if (total < c.cost) c = {total, make_choice(kind, most - step, operand)};
    }
}

// The state that passes from one position to the next, right to left.
struct Parse {
    const uint8_t *record = nullptr;
    uint32_t len = 0;
    uint32_t *best = nullptr;    // per position, and best[len]
    uint32_t *choice = nullptr;  // per position
    LiteralWindow literals;
    Matches matches;
    NoiseFilter noise;
    uint32_t run = 0;          // equal bytes from i
    uint32_t pairs = 0;        // repeated pairs from i
    uint32_t pairs_other = 0;  // from i + 1, then from i + 2 for the next position
};

// Decides position i, the positions after it done; best_after is best[i+1].
// Near the record's end (`checked`) the runs test where the record stops.
template <bool checked>
uint32_t decide(Parse &p, uint32_t i, uint32_t best_after) {
    const uint8_t *r = p.record;
    const uint32_t len = p.len;
    if (!checked || i + 1 < len) literals_take(p.literals, i + 1, best_after);
    p.run = (!checked || i + 1 < len) && r[i + 1] == r[i] ? p.run + 1 : 1;
    const uint32_t pairs_two_on = p.pairs_other;
    p.pairs_other = p.pairs;
    if (checked && i + 1 >= len) p.pairs = 0;
    else if ((!checked || i + 3 < len) && r[i] == r[i + 2] && r[i + 1] == r[i + 3]) p.pairs = pairs_two_on + 1;
    else p.pairs = 1;
    advance_matches(p.matches, p.noise, i);

    Candidate c;
    const uint32_t *best = p.best;
    const uint32_t run = p.run;
    const uint32_t pairs = p.pairs;
    if (run >= min_byte_run || pairs >= min_pairs) {
        consider(c, best, i, byte_run, byte_run_cost, std::min(run, max_byte_run), min_byte_run, 1);
        consider(c, best, i, long_byte_run, long_byte_run_cost, std::min(run, max_long_count), min_long_run, 1);
        consider(c, best, i, pair_run, pair_run_cost, 2 * std::min(pairs, max_pairs), 2 * min_pairs, 2);
        consider(c, best, i, long_pair_run, long_pair_run_cost, 2 * std::min(pairs, max_long_count),
                 2 * min_long_pairs, 2);
    }
    consider(c, best, i, back_ref, back_ref_cost, p.matches.longest, min_ref, 1, p.matches.witness_operand);
    // A literal run to j costs 1 + (j - i) + best[j]; the window holds best[j] + j.
    const Key k = literals_min(p.literals);
    const uint32_t cost = key_value(k) + literal_cost - i;
    if (cost < c.cost) c = {cost, make_choice(literal, key_pos(k) - i)};
    p.best[i] = c.cost;
    p.choice[i] = c.choice;
    return c.cost;
}

// Fills best[] and choice[] from the right.
void parse(const uint8_t *record, uint32_t len, const int32_t *distances, uint32_t *best, uint32_t *choice) {
    Parse p;
    p.record = record;
    p.len = len;
    p.best = best;
    p.choice = choice;
    best[len] = end_cost;
    literals_init(p.literals, best, len);
    matches_init(p.matches, record, len, distances);
    filter_init(p.noise, distances);
    uint32_t i = len;
    uint32_t best_after = end_cost;
    // The last three positions see the end; the rest have 3 bytes behind them.
    for (; i > 0 && i + 3 > len; i--) best_after = decide<true>(p, i - 1, best_after);
    for (; i > 0; i--) best_after = decide<false>(p, i - 1, best_after);
}

void put_le16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Writes the opcode chosen at i; returns the position after it.
uint32_t emit(std::vector<uint8_t> &out, const uint8_t *r, uint32_t i, uint32_t c) {
    const uint32_t n = choice_length(c);
    switch (choice_kind(c)) {
        case literal:
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), r + i, r + i + n);
            break;
        case byte_run:
            out.push_back(static_cast<uint8_t>(0x3D + n));
            out.push_back(r[i]);
            break;
        case long_byte_run:
            out.push_back(0x7F);
            put_le16(out, n);
            out.push_back(r[i]);
            break;
        case pair_run:
            out.push_back(static_cast<uint8_t>(0x7E + n / 2));
            out.push_back(r[i]);
            out.push_back(r[i + 1]);
            break;
        case long_pair_run:
            out.push_back(0xBF);
            put_le16(out, n / 2);
            out.push_back(r[i]);
            out.push_back(r[i + 1]);
            break;
        case back_ref:
            out.push_back(static_cast<uint8_t>(0xBD + n));
            out.push_back(choice_operand(c));
            break;
    }
    return i + n;
}

}  // namespace

std::vector<uint8_t> compress_stream(const uint8_t *record, size_t len, const int32_t distances[4]) {
    std::vector<uint32_t> best(len + 1);
    std::vector<uint32_t> choice(len);
    const auto n = static_cast<uint32_t>(len);
    parse(record, n, distances, best.data(), choice.data());

    std::vector<uint8_t> out;
    out.reserve(best[0]);
    for (uint32_t i = 0; i < n;) i = emit(out, record, i, choice[i]);
    out.push_back(0x00);
    return out;
}

std::vector<uint8_t> compress_record(const uint8_t head[block_head_size], const uint8_t *record, size_t len) {
    const int method = head[0] & 0x7F;
    const uint32_t stored_len = load_le24(head + 1);
    if (method > 2 || len > max_record_len) return {};
    if (method == 0 && (stored_len != len || len == 0)) return {};

    std::vector<uint8_t> block(head, head + block_head_size);
    if (method == 0) {
        block.insert(block.end(), record, record + len);
        return block;
    }
    const std::vector<uint8_t> body =
        compress_stream(record, len, method == 1 ? long_row_distances : short_row_distances);
    block.insert(block.end(), body.begin(), body.end());
    return block;
}
