// compress_stream and compress_record: the length of every stream against an
// exhaustive search over all opcode sequences (small inputs) and a plain
// dynamic program (a few kilobytes), every stream decoded back, every head
// kept, and every block of the sample and fixture packages re-encoded no
// longer than it was.
#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "compress_record.h"
#include "encode_reference.h"
#include "unit_support.h"

namespace {

using Distances = std::array<int32_t, 4>;

std::string describe(const Distances &d) {
    return "{" + std::to_string(d[0]) + "," + std::to_string(d[1]) + "," + std::to_string(d[2]) + "," +
           std::to_string(d[3]) + "}";
}

Bytes stream_of(const Bytes &record, const Distances &d) {
    return compress_stream(record.data(), record.size(), d.data());
}

Bytes block_of(const Bytes &head, const Bytes &record) {
    return compress_record(head.data(), record.data(), record.size());
}

std::string hex(const Bytes &b) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t v : b) s += {digits[v >> 4], digits[v & 15], ' '};
    return s;
}

uint32_t xorshift(uint32_t &state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

Bytes random_over(size_t n, uint32_t letters, uint32_t seed) {
    Bytes b(n);
    for (uint8_t &v : b) v = static_cast<uint8_t>(xorshift(seed) % letters);
    return b;
}

// --- exhaustive search ---------------------------------------------------------
// Tries every opcode sequence: each opcode is run with the format's byte rule
// and kept while every byte it writes is the target's, until the target is
// written whole. Runs take their value from the target, since any other value
// writes a wrong first byte; zero-count long runs write nothing and are left
// out. The only pruning is by cost: a sequence already as long as the best
// found cannot become shorter.
struct Search {
    const Bytes &target;
    const Distances &distances;
    Bytes out;
    uint32_t best = UINT32_MAX;
};

void search(Search &s, uint32_t spent);

template <typename ByteRule>
void attempt(Search &s, uint32_t spent, size_t n, ByteRule byte_at) {
    const size_t at = s.out.size();
    if (n > s.target.size() - at) return;
    for (size_t k = 0; k < n; k++) {
        const uint8_t v = byte_at(k);
        if (v != s.target[at + k]) {
            s.out.resize(at);
            return;
        }
        s.out.push_back(v);
    }
    search(s, spent);
    s.out.resize(at);
}

void search(Search &s, uint32_t spent) {
    if (spent + 1 >= s.best) return;
    const size_t at = s.out.size();
    if (at == s.target.size()) {
        s.best = spent + 1;
        return;
    }
    const Bytes &t = s.target;
    const uint8_t first = t[at];
    const uint8_t second = at + 1 < t.size() ? t[at + 1] : 0;
    auto same = [first](size_t) { return first; };
    auto pair = [first, second](size_t k) { return k % 2 ? second : first; };

    for (int k = 0; k < 4; k++)
        for (int off = 0; off < 64; off++) {
            const int64_t reach = int64_t{s.distances[k]} - off;
            if (reach < 1 || reach > static_cast<int64_t>(at)) continue;
            const size_t src = at - static_cast<size_t>(reach);
            for (size_t n = 3; n <= 66; n++)
                attempt(s, spent + 2, n, [&s, src](size_t q) { return s.out[src + q]; });
        }
    for (size_t p = 2; p <= 64; p++) attempt(s, spent + 3, 2 * p, pair);
    for (size_t p = 1; p <= 65535 && 2 * p <= t.size() - at; p++) attempt(s, spent + 5, 2 * p, pair);
    for (size_t n = 3; n <= 65; n++) attempt(s, spent + 2, n, same);
    for (size_t n = 1; n <= 65535 && n <= t.size() - at; n++) attempt(s, spent + 4, n, same);
    for (size_t n = 1; n <= 63; n++) attempt(s, spent + 1 + static_cast<uint32_t>(n), n, [&t, at](size_t q) {
        return t[at + q];
    });
}

uint32_t exhaustive_stream_length(const Bytes &target, const Distances &d) {
    Search s{target, d, {}};
    search(s, 0);
    return s.best;
}

// Encodes, decodes with the given distances and compares; then the length.
void expect_shortest(const Bytes &record, const Distances &d, uint32_t shortest) {
    const Bytes s = stream_of(record, d);
    Bytes back;
    ASSERT_TRUE(decode_stream(s, d.data(), back)) << "record " << hex(record) << " stream " << hex(s);
    ASSERT_EQ(back, record) << "stream " << hex(s);
    EXPECT_EQ(s.size(), shortest) << "record " << hex(record) << " distances " << describe(d) << " stream " << hex(s);
}

// Distance tables with short reaches, so that back references (overlapping
// ones too) occur in a few bytes: reaches 1..4; 1..2 from every index; 1..9;
// 7..100; and distances of 0 or below, which give no reach at all, beside
// reaches 1..2 and 3..66.
const Distances small_tables[] = {
    {1, 2, 3, 4}, {2, 2, 2, 2}, {3, 5, 7, 9}, {70, 80, 90, 100}, {-3, 0, 2, 66},
};

class ShortestSmall : public ::testing::TestWithParam<Distances> {};

TEST_P(ShortestSmall, EveryStringOfUpToSevenBytesOverThreeLetters) {
    const Distances d = GetParam();
    for (size_t len = 0; len <= 7; len++) {
        size_t count = 1;
        for (size_t k = 0; k < len; k++) count *= 3;
        for (size_t code = 0; code < count; code++) {
            Bytes r(len);
            size_t c = code;
            for (uint8_t &v : r) {
                v = static_cast<uint8_t>('a' + c % 3);
                c /= 3;
            }
            expect_shortest(r, d, exhaustive_stream_length(r, d));
            if (HasFailure()) return;
        }
    }
}

TEST_P(ShortestSmall, RandomStringsOfADozenBytes) {
    const Distances d = GetParam();
    for (uint32_t seed = 1; seed <= 150; seed++) {
        const Bytes r = random_over(12, 2 + seed % 3, seed * 2654435761u);
        expect_shortest(r, d, exhaustive_stream_length(r, d));
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, ShortestSmall, ::testing::ValuesIn(small_tables));

// The search itself must see what the opcodes can do, or the comparison
// above proves little: known shortest lengths, end code included.
TEST(ExhaustiveSearch, FindsTheKnownShortestStreams) {
    const Distances d = {1, 2, 3, 4};
    EXPECT_EQ(exhaustive_stream_length({}, d), 1u);
    EXPECT_EQ(exhaustive_stream_length({'a'}, d), 3u);                      // literal
    EXPECT_EQ(exhaustive_stream_length({'a', 'a', 'a'}, d), 3u);            // byte run
    EXPECT_EQ(exhaustive_stream_length({'a', 'b', 'a', 'b'}, d), 4u);       // pair run
    EXPECT_EQ(exhaustive_stream_length({'a', 'b', 'c', 'a', 'b', 'c', 'a'}, d), 7u);  // literal, reference
    const Distances far = {70, 80, 90, 100};
    EXPECT_EQ(exhaustive_stream_length({'a', 'b', 'c', 'a', 'b', 'c', 'a'}, far), 9u);  // literal 7
}

// --- a few kilobytes against the plain dynamic program ---------------------------

// Segments of every kind the opcodes serve: runs short and long (past 65
// bytes and 64 pairs), pairs, copies from a random reach up to 700 bytes back
// (overlapping ones too), and noise.
Bytes segments(size_t n, uint32_t seed) {
    Bytes b;
    while (b.size() < n) {
        const uint32_t kind = xorshift(seed) % 4;
        const size_t len = 1 + xorshift(seed) % (kind == 0 ? 300 : 90);
        if (kind == 0) {
            b.insert(b.end(), len, static_cast<uint8_t>(xorshift(seed) % 4));
        } else if (kind == 1) {
            const auto a = static_cast<uint8_t>(xorshift(seed) % 4), c = static_cast<uint8_t>(xorshift(seed));
            for (size_t k = 0; k < len; k++) b.push_back(k % 2 ? c : a);
        } else if (kind == 2 && !b.empty()) {
            const size_t reach = 1 + xorshift(seed) % std::min<size_t>(700, b.size());
            for (size_t k = 0; k < len; k++) b.push_back(b[b.size() - reach]);
        } else {
            for (size_t k = 0; k < len; k++) b.push_back(static_cast<uint8_t>(xorshift(seed)));
        }
    }
    b.resize(n);
    return b;
}

// Rows of 80 bytes that repeat with a few changes, as image rows do.
Bytes changing_rows(size_t rows, uint32_t seed) {
    Bytes b = random_over(80, 256, seed);
    for (size_t y = 1; y < rows; y++) {
        for (size_t x = 0; x < 80; x++) b.push_back(b[b.size() - 80]);
        for (int k = 0; k < 3; k++) b[b.size() - 1 - xorshift(seed) % 80] = static_cast<uint8_t>(xorshift(seed));
    }
    return b;
}

// Noise with short copies in it (some 3 bytes or more must still be found
// among the sources of the same hash), and long periodic stretches where a
// witness holds, between which the search of noise starts and stops.
Bytes noise_with_repeats(size_t n, uint32_t seed) {
    Bytes b;
    while (b.size() < n) {
        const uint32_t kind = xorshift(seed) % 8;
        if (b.size() > 700 && kind == 0) {  // a copy, or a long stretch repeating itself
            const size_t len = 300 + xorshift(seed) % 200;
            const size_t reach = 80 + xorshift(seed) % 20;
            for (size_t k = 0; k < len; k++) b.push_back(b[b.size() - reach]);
        } else if (b.size() > 700 && kind < 4) {
            const size_t len = 3 + xorshift(seed) % 40;
            const size_t reach = 1 + xorshift(seed) % 700;
            for (size_t k = 0; k < len; k++) b.push_back(b[b.size() - reach]);
        } else {
            const size_t len = 100 + xorshift(seed) % 300;
            for (size_t k = 0; k < len; k++) b.push_back(static_cast<uint8_t>(xorshift(seed)));
        }
    }
    b.resize(n);
    return b;
}

struct Input {
    const char *name;
    Bytes record;
};

std::vector<Input> kilobyte_inputs() {
    return {
        {"two_letters", random_over(3000, 2, 11)},
        {"segments_a", segments(4000, 5)},
        {"segments_b", segments(4000, 6)},
        {"indices_16", picture_indices(64, 48, 16, 3)},
        {"direct_15", tim_direct15(40, 36, picture15(40, 36, 4))},
        {"nibbles", pack_nibbles(picture_indices(96, 64, 16, 9))},
        {"rows", changing_rows(45, 21)},
        {"noise_with_repeats", noise_with_repeats(6000, 31)},
    };
}

const Distances kilobyte_tables[] = {
    {320, 640, 1280, 2560}, {80, 160, 320, 640}, {1, 2, 3, 4}, {64, 65, 100, 127},
};

class ShortestKilobytes : public ::testing::TestWithParam<Distances> {};

TEST_P(ShortestKilobytes, EqualsThePlainDynamicProgram) {
    const Distances d = GetParam();
    for (const Input &in : kilobyte_inputs()) {
        SCOPED_TRACE(in.name);
        expect_shortest(in.record, d, reference_stream_length(in.record, d.data()));
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, ShortestKilobytes, ::testing::ValuesIn(kilobyte_tables));

// The longest match is not always the best: here a reference of 3 bytes
// leaves a pair run ("abab", 3 bytes of stream) where the longest one, 4
// bytes, leaves "bab" as a literal (4 bytes).
TEST(Shortest, TakesAShorterReferenceWhenThatLeavesAPairRun) {
    Bytes r;
    for (int k = 0; k < 40; k++) r.push_back(static_cast<uint8_t>(100 + k));
    r[13] = 'a';
    r.insert(r.end(), {r[10], r[11], r[12], 'a', 'b', 'a', 'b'});  // reach 30 matches "x10 x11 x12 a"
    const Bytes s = stream_of(r, {80, 160, 320, 640});
    EXPECT_EQ(s.size(), 41u + 2 + 3 + 1) << hex(s);  // literal 40, reference 3, pair run, end
    EXPECT_EQ(reference_stream_length(r, method2_distances), 47u);
}

// --- whole blocks, decoded by unpack_block ---------------------------------------

class CompressRecord : public RunState {
protected:
    // Unpacks the block with the program's decoder; it must give `record`.
    void expect_unpacks_to(const Bytes &block, const Bytes &record) {
        load_block(block);
        ASSERT_EQ(unpack_block(pixel_buf), static_cast<int32_t>(record.size()));
        EXPECT_EQ(memcmp(pixel_buf, record.data(), record.size()), 0);
    }
};

TEST_F(CompressRecord, KeepsTheHeadOfEveryMethodByte) {
    const Bytes record = segments(2000, 8);
    for (uint8_t method : {0x01, 0x81, 0x02, 0x82}) {
        const Bytes head = {method, 0x12, 0x34, 0x56, 0x78};
        const Bytes block = block_of(head, record);
        ASSERT_GE(block.size(), 6u);
        EXPECT_EQ(Bytes(block.begin(), block.begin() + 5), head);
        EXPECT_EQ(Bytes(block.begin() + 5, block.end()),
                  stream_of(record, (method & 0x7F) == 1 ? Distances{320, 640, 1280, 2560}
                                                         : Distances{80, 160, 320, 640}));
        expect_unpacks_to(block, record);
    }
    for (uint8_t method : {0x00, 0x80}) {
        Bytes head = block_head(method, 2000, 0xAB);
        Bytes stored = head;
        stored.insert(stored.end(), record.begin(), record.end());
        EXPECT_EQ(block_of(head, record), stored);
        expect_unpacks_to(stored, record);
    }
}

TEST_F(CompressRecord, GivesNothingWhereNoBlockOfThatHeadHoldsTheRecord) {
    const Bytes record(100, 7);
    for (uint8_t method : {0x03, 0x7F, 0x83, 0xFF}) EXPECT_TRUE(block_of(block_head(method, 100), record).empty());
    EXPECT_TRUE(block_of(block_head(0x00, 99), record).empty());   // stored length is not the record's
    EXPECT_TRUE(block_of(block_head(0x80, 101), record).empty());
    EXPECT_TRUE(block_of(block_head(0x00, 0), {}).empty());        // unpack_block turns length 0 down
    const Bytes too_long(max_record_len + 1, 0);
    EXPECT_TRUE(block_of(block_head(0x01), too_long).empty());
    EXPECT_TRUE(block_of(block_head(0x00, static_cast<uint32_t>(too_long.size())), too_long).empty());
}

TEST_F(CompressRecord, EmptyRecordIsTheEndCodeAlone) {
    for (uint8_t method : {0x01, 0x02}) {
        const Bytes block = block_of(block_head(method), {});
        EXPECT_EQ(block, Bytes({method, 0, 0, 0, 0, 0x00}));
        load_block(block);
        EXPECT_EQ(unpack_block(pixel_buf), 0);
    }
}

// 921,600 equal bytes: each opcode writes at most 131,070 bytes (a long pair
// run), so 8 are needed; seven long pair runs (35 bytes) leave 4,110 bytes
// for one long byte run (4), and the end code makes 40. Runs this long must
// cost no more per byte than short ones: a parse that scanned its run windows
// would take minutes here.
TEST_F(CompressRecord, FlatRecordOfTheLargestSize) {
    const Bytes record(max_record_len, 0x5A);
    for (uint8_t method : {0x01, 0x02}) {
        const Bytes block = block_of(block_head(method), record);
        EXPECT_EQ(block.size(), 5u + 40) << hex(block);
        expect_unpacks_to(block, record);
    }
}

// The benchmarks' mix at full size (method 2 cannot reach a row back in a
// 640-pixel direct-colour image, whose block would not fit), and noise.
TEST_F(CompressRecord, LargeImagesUnpackAndBeatTheGreedyEncoder) {
    const Bytes rgb640 = tim_direct15(640, 480, picture15(640, 480, 15));
    const Bytes rgb320 = tim_direct15(320, 240, picture15(320, 240, 15));
    const Bytes idx8 = tim_indexed(9, 256, 1, palette15(256, 9), 320, 480, picture_indices(640, 480, 256, 9));
    const Bytes idx4 =
        tim_indexed(8, 16, 1, palette15(16, 8), 160, 480, pack_nibbles(picture_indices(640, 480, 16, 8)));
    const Bytes noise = random_over(200000, 256, 77);
    const struct {
        uint8_t method;
        const Bytes &record;
    } cases[] = {{1, rgb640}, {1, idx8}, {1, idx4}, {1, noise}, {2, rgb320}, {2, idx8}, {2, idx4}, {2, noise}};
    for (const auto &c : cases) {
        const Bytes block = block_of(block_head(c.method), c.record);
        EXPECT_LE(block.size(), encode_block(c.method, c.record).size());
        expect_unpacks_to(block, c.record);
    }
}

// No shared state: the same bytes from several threads at once as from one.
TEST(CompressRecordThreads, SameBytesOnEveryThread) {
    std::vector<Bytes> records;
    for (uint32_t seed = 1; seed <= 6; seed++) records.push_back(segments(60000, seed));
    std::vector<Bytes> alone;
    for (const Bytes &r : records) alone.push_back(block_of(block_head(0x02), r));
    std::vector<Bytes> together(records.size());
    std::vector<std::thread> threads;
    for (size_t k = 0; k < records.size(); k++)
        threads.emplace_back([&, k] { together[k] = block_of(block_head(0x02), records[k]); });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(together, alone);
}

// --- every block of the sample and of the fixture packages -------------------------

struct Entry {
    size_t index;
    Bytes block;
};

// The blocks of a package, found as the reader finds them.
std::vector<Entry> package_blocks(const Bytes &pkg) {
    auto le = [&pkg](size_t at, int bytes) {
        uint32_t v = 0;
        for (int k = bytes - 1; k >= 0; k--) v = v << 8 | pkg.at(at + static_cast<size_t>(k));
        return v;
    };
    std::vector<Entry> entries;
    const uint32_t count = le(8, 2), data_base = le(20, 3);
    for (uint32_t k = 0; k < count; k++) {
        const size_t at = data_base + le(28 + 12 * k, 4);
        const size_t size = le(28 + 12 * k + 4, 3);
        entries.push_back({k, Bytes(pkg.begin() + static_cast<long>(at), pkg.begin() + static_cast<long>(at + size))});
    }
    return entries;
}

// Packages like those of the end-to-end tests and the benchmarks: random
// pixels in every mode and method, and the benchmark's 640 x 480 kinds.
Bytes fixture_package() {
    std::vector<Bytes> blocks;
    uint32_t seed = 3;
    for (uint8_t method : {0x00, 0x01, 0x02, 0x81, 0x82}) {
        std::vector<uint16_t> px(48 * 40);
        for (uint16_t &p : px) p = static_cast<uint16_t>(xorshift(seed));
        const Bytes direct = tim_direct15(48, 40, px);
        const Bytes idx8 = tim_indexed(9, 256, 1, palette15(256, seed), 24, 40, random_over(48 * 40, 256, seed));
        const Bytes idx4 = tim_indexed(8, 16, 2, palette15(32, seed), 12, 40,
                                       pack_nibbles(random_over(48 * 40, 16, seed)));
        for (const Bytes &r : {direct, idx8, idx4})
            blocks.push_back((method & 0x7F) == 0 ? stored_block(r, method) : encode_block(method, r));
    }
    const Bytes idx8 = tim_indexed(9, 256, 1, palette15(256, 9), 320, 480, picture_indices(640, 480, 256, 9));
    const Bytes idx4 =
        tim_indexed(8, 16, 1, palette15(16, 8), 160, 480, pack_nibbles(picture_indices(640, 480, 16, 8)));
    blocks.push_back(encode_block(1, tim_direct15(640, 480, picture15(640, 480, 16))));
    blocks.push_back(encode_block(2, idx8));
    blocks.push_back(stored_block(idx4));
    blocks.push_back(encode_block(2, idx4));
    return build_package(blocks);
}

class ReencodePackage : public CompressRecord, public ::testing::WithParamInterface<const char *> {};

TEST_P(ReencodePackage, EveryBlockComesOutNoLongerAndUnpacksTheSame) {
    const std::string which = GetParam();
    const Bytes pkg =
        which == "SAMPLE.PKG" ? read_file(PACO2BMP_SOURCE_DIR "/samples/SAMPLE.PKG") : fixture_package();
    const std::vector<Entry> entries = package_blocks(pkg);
    ASSERT_FALSE(entries.empty());
    int reencoded = 0;
    for (const Entry &e : entries) {
        SCOPED_TRACE("entry " + std::to_string(e.index));
        load_block(e.block);
        const int32_t len = unpack_block(pixel_buf);
        const Bytes record(pixel_buf, pixel_buf + std::max(len, 0));
        const Bytes block = block_of(Bytes(e.block.begin(), e.block.begin() + 5), record);
        if (len <= 0) {  // an unknown method: no block of that head
            EXPECT_TRUE(block.empty());
            continue;
        }
        EXPECT_LE(block.size(), e.block.size());
        EXPECT_TRUE(std::equal(e.block.begin(), e.block.begin() + 5, block.begin()));
        expect_unpacks_to(block, record);
        reencoded++;
    }
    EXPECT_GT(reencoded, 0);
}

INSTANTIATE_TEST_SUITE_P(Packages, ReencodePackage, ::testing::Values("SAMPLE.PKG", "fixture"));

}  // namespace
