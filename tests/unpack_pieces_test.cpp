// The decoder moves runs and copies in fixed-size pieces, the last one ending
// exactly at the run's end. These sweep every count, every pair count and
// every reference gap across the piece sizes, against the byte-at-a-time
// reference decoder, and check that no byte past the result is written.
#include <cstring>

#include "unit_support.h"

namespace {

constexpr uint8_t sentinel = 0xEE;

class UnpackPieces : public RunState {
protected:
    // Unpacks the block into a destination filled with the sentinel and
    // compares the result and every byte with the reference decoder.
    void expect_like_reference(const Bytes &block, const std::string &what) {
        Bytes want;
        const int32_t want_len = reference_unpack(block, want);
        load_block(block);
        memset(pixel_buf, sentinel, pixel_buf_size);
        const int32_t got_len = unpack_block(pixel_buf);
        ASSERT_EQ(got_len, want_len) << what;
        ASSERT_GT(got_len, 0) << what;
        ASSERT_EQ(Bytes(pixel_buf, pixel_buf + got_len), want) << what;
        for (int32_t i = got_len; i < got_len + 64; i++)
            ASSERT_EQ(pixel_buf[i], sentinel) << what << ": byte " << i << " past the result";
    }
};

// Bytes without a short period, so a piece taken from the wrong place shows.
Bytes distinct(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 3));
    return b;
}

TEST_F(UnpackPieces, EveryLiteralCountMatchesTheByteRule) {
    for (int n = 1; n <= 63; n++) {
        Bytes s = block_head(0x01);
        op_literal(s, distinct(static_cast<size_t>(n), static_cast<uint8_t>(n)));
        op_literal(s, distinct(5, 0x90));  // a neighbour right after the run
        op_end(s);
        expect_like_reference(s, "literal " + std::to_string(n));
    }
}

TEST_F(UnpackPieces, EveryRunCountMatchesTheByteRule) {
    const int long_counts[] = {0, 1, 2, 3, 15, 16, 17, 255, 256, 257, 1000, 65535};
    for (int n = 3; n <= 65; n++) {
        Bytes s = block_head(0x02);
        op_literal(s, {0x11});
        op_byte_run(s, n, 0xA5);
        op_literal(s, {0x22});
        op_end(s);
        expect_like_reference(s, "byte run " + std::to_string(n));
    }
    for (int n : long_counts) {
        Bytes s = block_head(0x02);
        op_literal(s, {0x11});
        op_long_byte_run(s, static_cast<uint16_t>(n), 0x5A);
        op_literal(s, {0x22});
        op_end(s);
        expect_like_reference(s, "long byte run " + std::to_string(n));
    }
}

TEST_F(UnpackPieces, EveryPairCountKeepsThePairInPhase) {
    const int long_counts[] = {0, 1, 7, 8, 9, 127, 128, 129, 1000, 65535};
    for (int n = 2; n <= 64; n++) {
        Bytes s = block_head(0x01);
        op_literal(s, {0x33});  // an odd start, so the pair begins on an odd byte
        op_pair_run(s, n, 0x01, 0x02);
        op_literal(s, {0x44});
        op_end(s);
        expect_like_reference(s, "pair run " + std::to_string(n));
    }
    for (int n : long_counts) {
        Bytes s = block_head(0x01);
        op_literal(s, {0x33});
        op_long_pair_run(s, static_cast<uint16_t>(n), 0x03, 0x04);
        op_literal(s, {0x44});
        op_end(s);
        expect_like_reference(s, "long pair run " + std::to_string(n));
    }
}

// Method 2, index 0 reaches 17 to 80 bytes back: every gap with every count,
// so overlapping copies of each gap below the count repeat the right period.
TEST_F(UnpackPieces, EveryReferenceGapAndCountMatchesTheByteRule) {
    for (int offset = 0; offset <= 63; offset++)
        for (int n = 3; n <= 66; n++) {
            Bytes s = block_head(0x02);
            for (int k = 0; k < 2; k++) op_literal(s, distinct(40, static_cast<uint8_t>(k * 40)));
            op_back_ref(s, n, 0, offset);
            op_literal(s, {0x55});
            op_end(s);
            expect_like_reference(s, "gap " + std::to_string(80 - offset) + ", count " + std::to_string(n));
        }
}

}  // namespace
