// unpack_block: the stored method, the opcode stream of methods 1 and 2,
// their distances, and the bounds every block is held to.
#include <algorithm>
#include <cstring>
#include <utility>

#include "unit_support.h"

namespace {

// Builds blocks as plain bytes, a five-byte head and then a body, and runs them through the
// decoder under test. The fixture loads a block into packed_buf, refills the shared pixel_buf with
// the sentinel and calls unpack_block. A test then checks the returned length first, the bytes
// produced next, and often that the sentinel still stands behind them. Expected bytes are written
// out by hand, built by small helpers that model the format, or taken from a second decoder,
// reference_unpack. Since the buffers and pixel_len are shared, results describe the latest unpack
// call alone.
constexpr uint8_t sentinel = 0xEE;

// Call unpack before the two checking helpers: they look at whatever pixel_buf holds at that
// moment, and the next unpack wipes it.
class UnpackBlock : public RunState {
protected:
    // Loads the block, fills the destination with the sentinel and unpacks.
    int32_t unpack(const Bytes &block, uint8_t rest = 0x00) {
        // `rest` is what stands in packed_buf behind the block, so a test can choose what a
        // decoder would find if it ran past the loaded bytes.
        load_block(block, rest);
        // The refill has to come after loading and before every decode, otherwise output left by
        // an earlier call in the same test could pass for fresh output.
        memset(pixel_buf, sentinel, pixel_buf_size);
        return unpack_block(pixel_buf);
    }
    // `len` must not be negative: the -1 of a rejected block would give a reversed range. Callers
    // therefore assert the length before they ask for the bytes.
    Bytes produced(int32_t len) const { return Bytes(pixel_buf, pixel_buf + len); }
    // True when every destination byte from `from` on still holds the sentinel.
    static bool untouched_from(int32_t from) {
        // Scans to the very end of pixel_buf, so a stray write far behind the output is found too.
        // Starting at 0 it proves that a rejected block wrote nothing.
        for (int32_t i = from; i < pixel_buf_size; i++)
            if (pixel_buf[i] != sentinel) return false;
        return true;
    }
};

// Adds no end code of its own; the body must bring it, which lets the bounds tests leave it out.
Bytes stream(uint8_t method_byte, const Bytes &body) {
    Bytes b = block_head(method_byte);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Zero repeats give an empty result, which the pair-run sweep relies on for a count of 0.
Bytes repeat(const Bytes &unit, size_t times) {
    Bytes out;
    for (size_t i = 0; i < times; i++) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

// Bytes with no short period, so a reference taken from the wrong distance
// copies different bytes.
Bytes distinct_bytes(size_t n, uint32_t seed = 7) {
    Bytes b;
    uint32_t s = seed;
    for (size_t i = 0; i < n; i++) {
        // A linear congruential step that relies on unsigned wraparound. The low bits of such a
        // generator repeat quickly, so the output byte is taken from bits 16 to 23. The same seed
        // gives the same bytes, and a shorter request is a prefix of a longer one.
        s = s * 1103515245u + 12345u;
        b.push_back(static_cast<uint8_t>(s >> 16));
    }
    return b;
}

// Literal runs that write `bytes`.
Bytes literals(const Bytes &bytes) {
    Bytes s;
    // One literal opcode carries at most 63 bytes, so the input is split: 80 bytes become runs of
    // 63 and 17. Empty input gives no opcode, and the end code is left to the caller.
    for (size_t i = 0; i < bytes.size(); i += 63)
        op_literal(s, Bytes(bytes.begin() + static_cast<long>(i),
                            bytes.begin() + static_cast<long>(std::min(bytes.size(), i + 63))));
    return s;
}

// What a back reference of n bytes reaching `gap` bytes back appends,
// copied one byte at a time as the format says.
Bytes append_reference(Bytes out, size_t gap, size_t n) {
    // The source start is fixed before the output grows, so with n larger than gap the loop goes
    // on to read bytes it has just appended. With 17 bytes and a gap of 17, the 18th copied byte
    // is out[17], itself a copy of out[0]. The gap must not exceed out.size(), or the subtraction
    // wraps.
    const size_t src = out.size() - gap;
    for (size_t k = 0; k < n; k++) out.push_back(out[src + k]);
    return out;
}

TEST_F(UnpackBlock, WorkedExampleGivesTheSixtyFiveBytes) {
    // After the head: a literal of 17, a reference of 5 bytes 17 back (C2 3F), 8 times 2E, 2
    // pairs, 3 pairs from a long run, 3 times 5A, and a reference of 22 bytes 17 back (D3 3F) that
    // overlaps its own output. 17 + 5 + 8 + 4 + 6 + 3 + 22 = 65.
    const Bytes block = {0x02, 0x00, 0x00, 0x00, 0x00, 0x11, 0x41, 0x42, 0x43, 0x44, 0x45,
                         0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50,
                         0x51, 0xC2, 0x3F, 0x45, 0x2E, 0x80, 0x30, 0x31, 0xBF, 0x03, 0x00,
                         0x58, 0x59, 0x7F, 0x03, 0x00, 0x5A, 0xD3, 0x3F, 0x00};
    const Bytes expected = {
        0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D,
        0x4E, 0x4F, 0x50, 0x51, 0x41, 0x42, 0x43, 0x44, 0x45, 0x2E, 0x2E, 0x2E, 0x2E,
        0x2E, 0x2E, 0x2E, 0x2E, 0x30, 0x31, 0x30, 0x31, 0x58, 0x59, 0x58, 0x59, 0x58,
        0x59, 0x5A, 0x5A, 0x5A, 0x2E, 0x2E, 0x2E, 0x2E, 0x30, 0x31, 0x30, 0x31, 0x58,
        0x59, 0x58, 0x59, 0x58, 0x59, 0x5A, 0x5A, 0x5A, 0x2E, 0x2E, 0x2E, 0x2E, 0x30};
    ASSERT_EQ(block.size(), 42u);
    ASSERT_EQ(unpack(block), 65);
    EXPECT_EQ(produced(65), expected);
    EXPECT_EQ(pixel_len, 65);
    EXPECT_TRUE(untouched_from(65));
}

// --- method byte -------------------------------------------------------------

// A stream whose back reference lands on different bytes under the two
// distance tables: index 0, offset 0 reaches 320 bytes back with method 1
// and 80 with method 2.
const Bytes method_probe_prefix = distinct_bytes(320);
// The prefix is exactly 320 bytes because method 1 reaches that far here; a shorter one would put
// the reference before the output start. Its 66 bytes are fewer than either distance, so neither
// copy overlaps.
Bytes method_probe_body() {
    Bytes s = literals(method_probe_prefix);
    op_back_ref(s, 66, 0, 0);
    op_end(s);
    return s;
}

// `method` selects the expectation: 0 compares a stored copy, 1 expects the 320-byte distance, 2
// the 80-byte one.
struct MethodCase {
    uint8_t method_byte;
    int method;  // the method the byte must select
};

class MethodByte : public UnpackBlock, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(MethodByte, BitSevenIsIgnored) {
    const MethodCase c = GetParam();
    // A stored block has no references to tell distances by, so a plain copy of its record is the
    // evidence that method 0 was selected.
    if (c.method == 0) {
        const Bytes record = distinct_bytes(100);
        ASSERT_EQ(unpack(stored_block(record, c.method_byte)), 100);
        EXPECT_EQ(produced(100), record);
        return;
    }
    const Bytes expected = append_reference(method_probe_prefix, c.method == 1 ? 320 : 80, 66);
    const auto len = static_cast<int32_t>(expected.size());
    ASSERT_EQ(unpack(stream(c.method_byte, method_probe_body())), len);
    EXPECT_EQ(produced(len), expected);
}

INSTANTIATE_TEST_SUITE_P(Methods, MethodByte,
                         ::testing::Values(MethodCase{0x00, 0}, MethodCase{0x80, 0},
                                           MethodCase{0x01, 1}, MethodCase{0x81, 1},
                                           MethodCase{0x02, 2}, MethodCase{0x82, 2}));

class UnknownMethod : public UnpackBlock, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(UnknownMethod, IsRejectedAndWritesNothing) {
    // A body that every known method would unpack into something.
    Bytes block = stream(GetParam(), {0x03, 0x41, 0x42, 0x43, 0x00});
    block[1] = 5;  // a stored length that method 0 would accept
    EXPECT_EQ(unpack(block), -1);
    EXPECT_TRUE(untouched_from(0));
}

// With bit 7 masked off these are 0x03 and 0x7F, each given once without and once with the bit, so
// ignoring bit 7 must not turn an unknown method into a known one.
INSTANTIATE_TEST_SUITE_P(Methods, UnknownMethod, ::testing::Values(0x03, 0x7F, 0x83, 0xFF));

// --- method 0 ----------------------------------------------------------------

class StoredReservedByte : public UnpackBlock, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(StoredReservedByte, CopiesTheStoredLengthFromByteFive) {
    // Bytes 1 to 3 hold the length, low byte first: 0x07 + 0x01 * 256 = 263. The fifth byte varies
    // and must not count as a fourth length byte; with 0xFF there, the length would run far past
    // the block.
    Bytes block = {0x00, 0x07, 0x01, 0x00, GetParam()};
    // The 37 bytes beyond the stored length would show up in pixel_buf if the decoder copied
    // everything loaded instead of the stated length.
    const Bytes body = distinct_bytes(300);  // more than the stored length
    block.insert(block.end(), body.begin(), body.end());
    ASSERT_EQ(unpack(block), 263);
    EXPECT_EQ(produced(263), Bytes(block.begin() + 5, block.begin() + 268));
    EXPECT_EQ(pixel_len, 263);
    EXPECT_TRUE(untouched_from(263));
}

INSTANTIATE_TEST_SUITE_P(ReservedByte, StoredReservedByte, ::testing::Values(0x00, 0x07, 0xFF));

TEST_F(UnpackBlock, StoredLengthZeroIsRejectedWhateverFollows) {
    // A stored length of 0 is a failure, -1, while an opcode stream that holds just an end code
    // succeeds with length 0, as the End case below expects.
    Bytes block = {0x00, 0x00, 0x00, 0x00, 0x00};
    const Bytes body = distinct_bytes(64);
    block.insert(block.end(), body.begin(), body.end());
    EXPECT_EQ(unpack(block), -1);
    EXPECT_TRUE(untouched_from(0));
}

TEST_F(UnpackBlock, StoredLengthMustLieWithinTheLoadedBytes) {
    Bytes block = block_head(0x00, 10);
    const Bytes body = distinct_bytes(10);
    block.insert(block.end(), body.begin(), body.end() - 1);  // one byte short
    // Fourteen bytes are loaded where 5 + 10 are needed. The tenth body byte would be read as the
    // 0x55 filler, so the length has to be checked against the loaded count, not against the
    // buffer.
    EXPECT_EQ(unpack(block, 0x55), -1);
    block.push_back(body.back());
    EXPECT_EQ(unpack(block, 0x55), 10);
    EXPECT_EQ(produced(10), body);
}

// --- opcodes -----------------------------------------------------------------

struct OpcodeCase {
    // Also used as the test's name suffix, so it must be unique within its table and hold only
    // characters GoogleTest accepts there.
    const char *name;
    Bytes body;  // after the head, end code included
    Bytes expected;
};

// Lets GoogleTest print a failing parameter by its name instead of dumping the bytes of the
// struct.
std::ostream &operator<<(std::ostream &os, const OpcodeCase &c) { return os << c.name; }

const Bytes eighty = distinct_bytes(80, 11);

// The low six bits of an opcode give the count: a literal takes it as it is, a byte run or back
// reference adds 3, a pair run adds 2. So 0x7E means 62 + 3 = 65 bytes and 0xBE means 62 + 2 = 64
// pairs. 0x7F and 0xBF are the long forms, with a 16-bit count that follows low byte first: 02 01
// is 258.
std::vector<OpcodeCase> opcode_cases() {
    const Bytes lit63 = distinct_bytes(63, 3);
    Bytes lit63_body = {0x3F};
    lit63_body.insert(lit63_body.end(), lit63.begin(), lit63.end());
    lit63_body.push_back(0x00);

    // Back references need earlier output: 80 literal bytes, then a
    // reference 80 bytes back (method 2, index 0, offset 0) to their start.
    auto after_eighty = [](Bytes tail) {
        Bytes s = literals(eighty);
        s.insert(s.end(), tail.begin(), tail.end());
        return s;
    };
    // In the two count-zero cases the value operands must still be consumed. If 0x77 were left in
    // the stream, it would be taken for the next opcode, a byte run, and the literal 0x9A behind
    // it would be lost.
    return {
        {"End", {0x00}, {}},
        {"Literal01", {0x01, 0x9A, 0x00}, {0x9A}},
        {"Literal3F", lit63_body, lit63},
        {"ByteRun40", {0x40, 0x77, 0x00}, Bytes(3, 0x77)},
        {"ByteRun7E", {0x7E, 0x77, 0x00}, Bytes(65, 0x77)},
        {"PairRun80", {0x80, 0x12, 0x34, 0x00}, repeat({0x12, 0x34}, 2)},
        {"PairRunBE", {0xBE, 0x12, 0x34, 0x00}, repeat({0x12, 0x34}, 64)},
        {"BackRefC0", after_eighty({0xC0, 0x00, 0x00}), append_reference(eighty, 80, 3)},
        {"BackRefFF", after_eighty({0xFF, 0x00, 0x00}), append_reference(eighty, 80, 66)},
        {"LongByteRunCountZero", {0x7F, 0x00, 0x00, 0x77, 0x01, 0x9A, 0x00}, {0x9A}},
        {"LongPairRunCountZero", {0xBF, 0x00, 0x00, 0x12, 0x34, 0x01, 0x9A, 0x00}, {0x9A}},
        {"LongByteRun258", {0x7F, 0x02, 0x01, 0x77, 0x00}, Bytes(258, 0x77)},
        {"LongPairRun514Bytes", {0xBF, 0x01, 0x01, 0x12, 0x34, 0x00}, repeat({0x12, 0x34}, 257)},
        {"RunsFollowEachOther",
         {0x40, 0x01, 0x80, 0x02, 0x03, 0x02, 0x04, 0x05, 0x00},
         {0x01, 0x01, 0x01, 0x02, 0x03, 0x02, 0x03, 0x04, 0x05}},
    };
}

class Opcode : public UnpackBlock, public ::testing::WithParamInterface<OpcodeCase> {};

TEST_P(Opcode, WritesItsBytes) {
    const OpcodeCase &c = GetParam();
    const auto len = static_cast<int32_t>(c.expected.size());
    ASSERT_EQ(unpack(stream(0x02, c.body)), len);
    EXPECT_EQ(produced(len), c.expected);
    EXPECT_TRUE(untouched_from(len));
}

INSTANTIATE_TEST_SUITE_P(Boundaries, Opcode, ::testing::ValuesIn(opcode_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// Every count of every run kind writes exactly its bytes: the bytes in front
// stay as they were and the destination behind the run keeps the sentinel.
// The table above holds the boundaries; this sweeps the lengths between.
class RunLengths : public UnpackBlock {
protected:
    // `lead` literal bytes, then the run, then the end code.
    void check(uint8_t method_byte, const Bytes &lead, const Bytes &run_ops, const Bytes &expected) {
        Bytes body = literals(lead);
        body.insert(body.end(), run_ops.begin(), run_ops.end());
        body.push_back(0x00);
        const auto len = static_cast<int32_t>(expected.size());
        ASSERT_EQ(unpack(stream(method_byte, body)), len);
        ASSERT_EQ(produced(len), expected);
        ASSERT_TRUE(untouched_from(len));
    }
    static Bytes cat(Bytes a, const Bytes &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

TEST_F(RunLengths, LiteralRuns) {
    // Lead and literal come from different seeds, so a run that starts at the wrong place or
    // copies the lead again does not match.
    const Bytes lead = distinct_bytes(5, 1);
    for (int n = 1; n <= 63; n++) {
        SCOPED_TRACE(n);
        const Bytes lit = distinct_bytes(static_cast<size_t>(n), 2);
        Bytes ops;
        op_literal(ops, lit);
        check(0x02, lead, ops, cat(lead, lit));
    }
}

TEST_F(RunLengths, ByteRuns) {
    const Bytes lead = distinct_bytes(3, 1);
    for (int n = 3; n <= 65; n++) {
        SCOPED_TRACE(n);
        Bytes ops;
        op_byte_run(ops, n, 0x5C);
        check(0x02, lead, ops, cat(lead, Bytes(static_cast<size_t>(n), 0x5C)));
    }
    // Steps by 1 up to 300, which takes in the counts 0 to 2 that a short run cannot express and
    // the carry into the count's high byte at 256. From there it steps by 37, ending at 1077.
    for (uint16_t n = 0; n <= 1100; n += (n < 300 ? 1 : 37)) {
        SCOPED_TRACE(n);
        Bytes ops;
        op_long_byte_run(ops, n, 0x5C);
        check(0x02, lead, ops, cat(lead, Bytes(n, 0x5C)));
    }
}

TEST_F(RunLengths, PairRuns) {
    // Three bytes of lead make the pairs start at an odd output position, so a pair must not
    // depend on an aligned destination.
    const Bytes lead = distinct_bytes(3, 1);
    for (int n = 2; n <= 64; n++) {
        SCOPED_TRACE(n);
        Bytes ops;
        op_pair_run(ops, n, 0x5C, 0xC5);
        check(0x02, lead, ops, cat(lead, repeat({0x5C, 0xC5}, static_cast<size_t>(n))));
    }
    // Here n counts pairs, so the expected output grows by 2 * n bytes.
    for (uint16_t n = 0; n <= 1100; n += (n < 300 ? 1 : 37)) {
        SCOPED_TRACE(n);
        Bytes ops;
        op_long_pair_run(ops, n, 0x5C, 0xC5);
        check(0x02, lead, ops, cat(lead, repeat({0x5C, 0xC5}, n)));
    }
}

TEST_F(RunLengths, BackReferences) {
    // Method 2: reference byte 0x3F reaches 17 back (overlapping for n > 17),
    // 0x00 reaches 80 back (never overlapping).
    const Bytes lead = distinct_bytes(80, 1);
    for (int n = 3; n <= 66; n++) {
        // The distance is 80 minus the offset, so offset 63 gives 80 - 63 = 17. The lead is 80
        // bytes, just enough for offset 0 to start at byte 0.
        for (const auto &[offset, reach] : {std::pair<int, size_t>{63, 17}, {0, 80}}) {
            SCOPED_TRACE(testing::Message() << n << " bytes, " << reach << " back");
            Bytes ops;
            op_back_ref(ops, n, 0, offset);
            check(0x02, lead, ops, append_reference(lead, reach, static_cast<size_t>(n)));
        }
    }
}

TEST_F(UnpackBlock, PixelLenFollowsEachResult) {
    // The longer result must come first: if the second call failed to set pixel_len, it would
    // still read 65 instead of 3.
    ASSERT_EQ(unpack(stream(0x01, {0x7E, 0x11, 0x00})), 65);
    EXPECT_EQ(pixel_len, 65);
    ASSERT_EQ(unpack(stream(0x01, {0x40, 0x11, 0x00})), 3);
    EXPECT_EQ(pixel_len, 3);
}

// --- distances ----------------------------------------------------------------

struct DistanceCase {
    uint8_t method_byte;
    // The top two bits pick a row distance and the low six are subtracted from it: 0x3F is index 0
    // with offset 63, 0x40 is index 1 with offset 0.
    uint8_t reference;
    size_t reach;  // bytes back from the output position
};

class RowDistance : public UnpackBlock, public ::testing::WithParamInterface<DistanceCase> {};

TEST_P(RowDistance, ReferenceReachesItsDistanceMinusOffset) {
    const DistanceCase c = GetParam();
    // Longer than the greatest distance in the table, 2,560, so one prefix serves all cases and no
    // reference falls before the output start.
    const Bytes prefix = distinct_bytes(2600);
    Bytes body = literals(prefix);
    body.push_back(0xFF);  // 66 bytes
    body.push_back(c.reference);
    body.push_back(0x00);
    const Bytes expected = append_reference(prefix, c.reach, 66);
    const auto len = static_cast<int32_t>(expected.size());
    ASSERT_EQ(unpack(stream(c.method_byte, body)), len);
    EXPECT_EQ(produced(len), expected);
}

// Indices 0 to 3 give 320, 640, 1280 and 2560 with method 1, and 80, 160, 320 and 640 with method
// 2. The 0x3F cases show the offset being taken off: 320 - 63 = 257 and 80 - 63 = 17.
INSTANTIATE_TEST_SUITE_P(
    Methods, RowDistance,
    ::testing::Values(DistanceCase{0x01, 0x3F, 257}, DistanceCase{0x01, 0x40, 640},
                      DistanceCase{0x01, 0x80, 1280}, DistanceCase{0x01, 0xC0, 2560},
                      DistanceCase{0x01, 0x00, 320}, DistanceCase{0x02, 0x3F, 17},
                      DistanceCase{0x02, 0x40, 160}, DistanceCase{0x02, 0x80, 320},
                      DistanceCase{0x02, 0xC0, 640}, DistanceCase{0x02, 0x00, 80}));

TEST_F(UnpackBlock, OverlappingReferenceRepeatsWithTheGapAsPeriod) {
    // Method 2, reference byte 0x3F: 17 bytes back, 66 bytes long.
    const Bytes seventeen = distinct_bytes(17);
    Bytes body = literals(seventeen);
    body.insert(body.end(), {0xFF, 0x3F, 0x00});
    ASSERT_EQ(unpack(stream(0x02, body)), 83);
    // Each copied byte equals the one 17 before it, so the pattern carries through the overlap:
    // byte 40 must equal byte 40 % 17 = 6.
    for (int32_t i = 0; i < 83; i++) ASSERT_EQ(pixel_buf[i], seventeen[i % 17]) << "byte " << i;
}

TEST_F(UnpackBlock, ReferenceMayReachTheFirstOutputByte) {
    // 17 bytes written, a reference 17 bytes back: its source is byte 0.
    Bytes body = literals(distinct_bytes(17));
    body.insert(body.end(), {0xC0, 0x3F, 0x00});
    // 17 + 3 = 20 bytes. With one literal byte fewer the same reference is out of range, which is
    // the ReferenceBeforeOutputStart case below.
    EXPECT_EQ(unpack(stream(0x02, body)), 20);
}

// --- bounds ------------------------------------------------------------------

struct BoundCase {
    const char *name;
    uint8_t method_byte;
    Bytes body;  // ends inside the loaded bytes without a proper end
};

std::ostream &operator<<(std::ostream &os, const BoundCase &c) { return os << c.name; }

std::vector<BoundCase> bound_cases() {
    Bytes before_start = literals(distinct_bytes(16));
    before_start.insert(before_start.end(), {0xC0, 0x3F, 0x00});  // 17 back after 16 bytes
    Bytes method1_before_start = literals(distinct_bytes(256));
    method1_before_start.insert(method1_before_start.end(), {0xC0, 0x3F, 0x00});  // 257 back
    // The cut-off cases are built so that running on into the zeros behind them would often look
    // like success: NoEndCode would end with 3 bytes, and LiteralCutOff would fill its 5 bytes
    // from 2 loaded ones.
    return {
        {"NoEndCode", 0x02, {0x03, 0x41, 0x42, 0x43}},
        {"EmptyStream", 0x02, {}},
        {"LiteralCutOff", 0x02, {0x05, 0x41, 0x42}},
        {"ByteRunValueCutOff", 0x02, {0x40}},
        {"LongByteRunCountCutOff", 0x02, {0x7F, 0x03}},
        {"LongByteRunValueCutOff", 0x02, {0x7F, 0x03, 0x00}},
        {"PairRunSecondCutOff", 0x02, {0x80, 0x30}},
        {"LongPairRunCutOff", 0x02, {0xBF, 0x03, 0x00, 0x58}},
        {"ReferenceByteCutOff", 0x02, {0x40, 0x11, 0xC0}},
        {"ReferenceBeforeOutputStart", 0x02, before_start},
        {"Method1ReferenceBeforeOutputStart", 0x01, method1_before_start},
    };
}

class OutOfBounds : public UnpackBlock, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(OutOfBounds, BlockIsRejected) {
    const BoundCase &c = GetParam();
    // Past the loaded bytes lie zeros: end codes and harmless operands.
    EXPECT_EQ(unpack(stream(c.method_byte, c.body), 0x00), -1);
}

INSTANTIATE_TEST_SUITE_P(Bounds, OutOfBounds, ::testing::ValuesIn(bound_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// Operands cut off by the very end of packed_buf: a decoder that read them
// anyway would read past the buffer (which the sanitizer build reports).
class OperandAtBufferEnd : public UnpackBlock, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(OperandAtBufferEnd, BlockIsRejected) {
    const BoundCase &c = GetParam();
    Bytes block = block_head(c.method_byte);
    // Byte runs (2 stream bytes) up to the cut opcode, one pair run (3
    // bytes) when the count is odd.
    size_t fill = packed_buf_size - block.size() - c.body.size();
    if (fill % 2 == 1) {
        // Three stream bytes turn an odd remainder even, so the two-byte runs below can end
        // exactly where the tail begins.
        op_pair_run(block, 2, 0x33, 0x44);
        fill -= 3;
    }
    for (size_t i = 0; i < fill / 2; i++) op_byte_run(block, 3, 0x33);
    block.insert(block.end(), c.body.begin(), c.body.end());
    // The case only means something if the last tail byte is the last byte of packed_buf; one byte
    // less and the missing operand would still lie inside the buffer.
    ASSERT_EQ(block.size(), size_t{packed_buf_size});
    EXPECT_EQ(unpack(block), -1);
}

// NoEndCode differs from the others: its byte run is complete, and it is the next opcode that
// would have to be fetched from behind the buffer.
INSTANTIATE_TEST_SUITE_P(
    Bounds, OperandAtBufferEnd,
    ::testing::Values(BoundCase{"Literal", 0x02, {0x3F}}, BoundCase{"ByteRun", 0x02, {0x40}},
                      BoundCase{"LongByteRun", 0x02, {0x7F, 0x03}}, BoundCase{"PairRun", 0x02, {0x80, 0x30}},
                      BoundCase{"LongPairRun", 0x02, {0xBF, 0x03, 0x00}},
                      BoundCase{"BackReference", 0x02, {0xC0}}, BoundCase{"NoEndCode", 0x02, {0x40, 0x33}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UnpackBlock, OutputFillsTheDestinationExactly) {
    // 14 long byte runs of 65,535 and one of 4,110 make 921,600 bytes.
    Bytes body;
    for (int i = 0; i < 14; i++) op_long_byte_run(body, 65535, 0x21);
    op_long_byte_run(body, 4110, 0x22);
    Bytes full = body;
    // The end code is read when no output space is left. A full destination is not an error by
    // itself, only a write beyond it is.
    op_end(full);
    ASSERT_EQ(unpack(stream(0x01, full)), pixel_buf_size);
    EXPECT_EQ(pixel_buf[pixel_buf_size - 1], 0x22);
}

// Each tail is whole and followed by an end code, so the output limit is the only ground for
// rejection.
struct OverrunCase {
    const char *name;
    Bytes tail;  // written after 921,599 bytes
};

std::ostream &operator<<(std::ostream &os, const OverrunCase &c) { return os << c.name; }

class OutputOverrun : public UnpackBlock, public ::testing::WithParamInterface<OverrunCase> {};

TEST_P(OutputOverrun, BlockIsRejected) {
    Bytes body;
    for (int i = 0; i < 14; i++) op_long_byte_run(body, 65535, 0x21);
    // 14 * 65,535 + 4,109 = 921,599, which leaves room for a single byte.
    op_long_byte_run(body, 4109, 0x22);  // one byte short of the end
    const Bytes &tail = GetParam().tail;
    body.insert(body.end(), tail.begin(), tail.end());
    op_end(body);
    EXPECT_EQ(unpack(stream(0x01, body)), -1);
}

// Every tail writes at least two bytes into that one-byte space. Literal, LongByteRun and
// LongPairRun write exactly two, so they miss the limit by one byte. The back reference reaches
// 320 bytes back to valid output, so its length alone is at fault.
INSTANTIATE_TEST_SUITE_P(
    Bounds, OutputOverrun,
    ::testing::Values(OverrunCase{"Literal", {0x02, 0x01, 0x02}}, OverrunCase{"ByteRun", {0x40, 0x01}},
                      OverrunCase{"LongByteRun", {0x7F, 0x02, 0x00, 0x01}},
                      OverrunCase{"PairRun", {0x80, 0x01, 0x02}},
                      OverrunCase{"LongPairRun", {0xBF, 0x01, 0x00, 0x01, 0x02}},
                      OverrunCase{"BackReference", {0xC0, 0x00}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- against the byte-at-a-time decoder ------------------------------------------

std::vector<Bytes> pictures() {
    // The 17-byte period matches the shortest distance of method 2, 80 - 63. Method 1 reaches back
    // at least 257 bytes while a reference copies at most 66, so its references never overlap.
    return {
        tim_direct15(64, 48, picture15(64, 48, 1)),
        tim_direct15(320, 240, picture15(320, 240, 2)),
        tim_indexed(9, 256, 1, palette15(256, 3), 48, 64, picture_indices(96, 64, 256, 3)),
        tim_indexed(8, 16, 1, palette15(16, 4), 16, 64, pack_nibbles(picture_indices(64, 64, 16, 4))),
        Bytes(70000, 0x5A),                       // long byte runs
        repeat({0x01, 0x02}, 70000),              // long pair runs
        repeat(distinct_bytes(17), 300),          // overlapping references
        distinct_bytes(5000),                     // literals only
    };
}

TEST_F(UnpackBlock, AgreesWithTheReferenceDecoderOnEncodedPictures) {
    for (uint8_t method : {0x01, 0x02, 0x81, 0x82}) {
        for (const Bytes &record : pictures()) {
            SCOPED_TRACE(testing::Message() << "method " << int{method} << ", " << record.size() << " bytes");
            const Bytes block = encode_block(method, record);
            Bytes oracle;
            ASSERT_EQ(reference_unpack(block, oracle), static_cast<int32_t>(record.size()));
            // Settles first that the encoder and the reference decoder agree on this record, so a
            // failure in the asserts after it points to unpack_block.
            ASSERT_EQ(oracle, record);
            ASSERT_EQ(unpack(block), static_cast<int32_t>(record.size()));
            ASSERT_EQ(produced(pixel_len), record);
        }
    }
}

TEST_F(UnpackBlock, AgreesWithTheReferenceDecoderOnMutatedStreams) {
    const std::vector<Bytes> records = {
        tim_direct15(40, 30, picture15(40, 30, 5)),
        tim_indexed(8, 16, 1, palette15(16, 6), 8, 32, pack_nibbles(picture_indices(32, 32, 16, 6))),
        repeat(distinct_bytes(23), 40),
    };
    // A fixed seed makes every run try the same mutations, so a failure can be repeated. It must
    // not be 0, since the xorshift steps below would then return 0 forever.
    uint32_t rng = 12345;
    auto next = [&rng] {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        return rng;
    };
    // 3 records, 2 methods and 150 rounds make 900 blocks, shared between these two counters.
    int positive = 0, rejected = 0;
    for (const Bytes &record : records) {
        for (uint8_t method : {0x01, 0x02}) {
            const Bytes clean = encode_block(method, record);
            for (int round = 0; round < 150; round++) {
                Bytes block = clean;
                const int flips = 1 + static_cast<int>(next() % 4);
                // Positions start at 5, so the head and with it the method stay intact and the
                // damage falls on the opcode stream.
                for (int f = 0; f < flips; f++)
                    block[5 + next() % (block.size() - 5)] = static_cast<uint8_t>(next());
                // Every fifth round also drops at least one byte: the new size lies between 5, the
                // head alone, and one less than before.
                if (round % 5 == 0) block.resize(5 + next() % (block.size() - 5));  // cut short
                SCOPED_TRACE(testing::Message() << "method " << int{method} << ", round " << round);
                Bytes oracle;
                const int32_t want = reference_unpack(block, oracle);
                const int32_t got = unpack(block);
                // Compared for rejected blocks as well, so both decoders must refuse the same
                // streams, not merely agree on the good ones.
                ASSERT_EQ(got, want);
                // A stream that ends without output gives 0; it has no bytes to compare and is
                // counted in the other branch.
                if (want > 0) {
                    ASSERT_EQ(produced(got), oracle);
                    ASSERT_TRUE(untouched_from(got));
                    positive++;
                } else {
                    rejected++;
                }
            }
        }
    }
    // Both outcomes must actually be exercised.
    EXPECT_GT(positive, 50);
    EXPECT_GT(rejected, 50);
}

}  // namespace
