// The VCDIFF room on its own: patches written window by window read back
// by paco's reader (xdelta3 judges them in patch_command_test.cpp), with
// and without lzma sections, any window size; damaged and cut-short
// patches refused; the window's checksum checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "disc_support.h"
#include "vcdiff.h"

namespace {

Bytes random_bytes(size_t n, uint32_t seed) { return varied_bytes(n, seed); }

// The writer's settings, including the 2048-byte sector size the change counts go by, have to be
// in place before the write. A failed write is only recorded by EXPECT_TRUE, so the function still
// returns whatever bytes the writer holds, and the test goes on. Each call has a writer of its
// own, so counts is overwritten rather than added to.
Bytes make_patch(const Bytes &source, const Bytes &target, size_t window, bool lzma, ChangeCount *counts = nullptr) {
    VcdiffWriter writer;
    writer.try_lzma = lzma;
    writer.counts.sector_size = 2048;
    std::string error;
    EXPECT_TRUE(vcdiff_write_in_windows(writer, source.data(), source.size(), target.data(), target.size(), window, error))
        << error;
    if (counts != nullptr) *counts = writer.counts;
    return vcdiff_file_bytes(writer);
}

// Joins vcdiff_apply to two vectors. The target is cleared first because callers pass the same one
// again after a refusal. The number of windows is not handed back.
bool apply(const Bytes &patch, const Bytes &source, Bytes &target, std::string &error) {
    target.clear();
    size_t windows = 0;
    // Copies without checking the range: it relies on vcdiff_apply, which is told source.size(),
    // to refuse a copy past the end before calling it.
    const ReadBytesAt read = [&source](uint64_t offset, uint8_t *out, size_t n, std::string &) {
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(offset), n, out);
        return true;
    };
    // Output has to arrive in order and without gaps: each offset must equal the number of bytes
    // already collected.
    const TargetSink sink = [&target](uint64_t offset, const uint8_t *bytes, size_t n, std::string &) {
        EXPECT_EQ(offset, target.size());
        target.insert(target.end(), bytes, bytes + n);
        return true;
    };
    return vcdiff_apply(patch.data(), patch.size(), source.size(), read, sink, windows, error);
}

// The source must hold at least 7001 bytes, or the fixed positions fall outside it. A source of
// 10000 bytes gives a target of 10777.
Bytes edited(const Bytes &source) {
    Bytes t = source;
    for (size_t at = 100; at < 150; at++) t[at] ^= 0x11;  // a changed span
    std::fill(t.begin() + 3000, t.begin() + 3500, 0);   // a run
    t[7000] ^= 1;                                         // one byte
    const Bytes more = random_bytes(777, 8);
    t.insert(t.end(), more.begin(), more.end());          // longer
    return t;
}

TEST(Vcdiff, WrittenPatchesReadBackAsTheEditedFileForAnyWindowAndEitherSectionKind) {
    const Bytes source = random_bytes(10000, 1);
    const Bytes target = edited(source);
    // For the 10777-byte target these mean one window, three (the last of 2585 bytes), eleven (the
    // last of 787), and one for every byte.
    for (const size_t window : {size_t{1} << 20, size_t{4096}, size_t{999}, size_t{1}}) {
        for (const bool lzma : {false, true}) {
            SCOPED_TRACE(std::to_string(window) + (lzma ? " with lzma" : " plain"));
            const Bytes patch = make_patch(source, target, window, lzma);
            Bytes out;
            std::string error;
            ASSERT_TRUE(apply(patch, source, out, error)) << error;
            EXPECT_EQ(out, target);
        }
    }
}

TEST(Vcdiff, UnchangedFilesGiveOneCopyPerWindowAndTheChangesAreCounted) {
    const Bytes source = random_bytes(50000, 2);
    ChangeCount counts;
    const Bytes same = make_patch(source, source, 1 << 20, false, &counts);
    EXPECT_LT(same.size(), 30u);
    EXPECT_EQ(counts.bytes, 0u);
    Bytes target = source;
    target[10] ^= 1;
    target[2047] ^= 1;
    target[4096] ^= 1;
    make_patch(source, target, 1 << 20, false, &counts);
    EXPECT_EQ(counts.bytes, 3u);
    // Bytes 10 and 2047 share sector 0 and byte 4096 is the first of sector 2, so three changed
    // bytes count as two sectors.
    EXPECT_EQ(counts.sectors, 2u);
}

// Bytes that moved (an insertion shifts the rest) are copied from nearby
// source, bytes said twice from the earlier target: the plain patch holds
// little more than the new bytes.
TEST(Vcdiff, MovedAndRepeatedBytesAreCopiedRatherThanAdded) {
    const Bytes source = random_bytes(100000, 5);
    Bytes target = source;
    const Bytes inserted = random_bytes(1000, 6);
    target.insert(target.begin() + 2000, inserted.begin(), inserted.end());
    // Position 60000 is in the target already lengthened by 1000, so it matches source offset
    // 59000. From here on the source lies 2000 bytes back instead of 1000.
    target.insert(target.begin() + 60000, inserted.begin(), inserted.end());  // the same bytes again
    const Bytes patch = make_patch(source, target, 1 << 20, false);
    // Without lzma the 1000 inserted bytes are stored as they are, which leaves under 300 for
    // everything else. Adding the second insertion too would need 2000.
    EXPECT_LT(patch.size(), 1300u);
    Bytes out;
    std::string error;
    ASSERT_TRUE(apply(patch, source, out, error)) << error;
    EXPECT_EQ(out, target);
}

TEST(Vcdiff, ThePatchOfAnotherSourceIsRefusedByItsChecksum) {
    const Bytes source = random_bytes(10000, 3);
    const Bytes patch = make_patch(source, edited(source), 4096, true);
    Bytes other = source;
    // Byte 5000 lies in window 2 (4096 to 8191) and edited leaves it alone, so the patch copies it
    // from the source. Window 1 still matches and window 2 is the first to fail.
    other[5000] ^= 1;
    Bytes out;
    std::string error;
    EXPECT_FALSE(apply(patch, other, out, error));
    EXPECT_EQ(error, "made from another image: what window 2 makes differs from its checksum");
    // Losing the last 100 bytes leaves windows 1 and 2 intact. Window 3 starts at 8192 and copies
    // up to 10000, so the range check names it before any checksum can.
    Bytes shorter(source.begin(), source.end() - 100);
    EXPECT_FALSE(apply(patch, shorter, out, error));
    EXPECT_NE(error.find("window 3 copies from bytes 8,192 to 10,000, past the end of the image (9,900 bytes)"),
              std::string::npos)
        << error;
}

// Every cut and every flipped byte of a patch is refused with one line or
// still makes a window the checksum accepts, never a crash.
TEST(Vcdiff, DamagedAndCutShortPatchesAreRefusedInOneLine) {
    const Bytes source = random_bytes(3000, 4);
    Bytes target = source;
    // Changes 31 bytes, at 0, 97 and so on to 2910, so each of the three windows mixes copies with
    // new bytes.
    for (size_t at = 0; at < target.size(); at += 97) target[at] ^= 0x5A;
    for (const bool lzma : {false, true}) {
        const Bytes patch = make_patch(source, target, 1000, lzma);
        for (size_t keep = 0; keep < patch.size(); keep++) {
            Bytes out;
            std::string error;
            const Bytes cut(patch.begin(), patch.begin() + static_cast<std::ptrdiff_t>(keep));
            // A cut between two windows can read as a complete, shorter patch. Success is
            // therefore allowed, but what came out must be the beginning of the target.
            if (apply(cut, source, out, error)) {
                EXPECT_TRUE(std::equal(out.begin(), out.end(), target.begin())) << "cut at " << keep;
                continue;
            }
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(error.find('\n'), std::string::npos);
        }
        for (size_t at = 0; at < patch.size(); at++) {
            Bytes flipped = patch;
            flipped[at] ^= 0x40;
            Bytes out;
            std::string error;
            // A flip that is still accepted is not compared with the target here; only a refusal
            // has its message checked.
            if (!apply(flipped, source, out, error)) {
                EXPECT_EQ(error.find('\n'), std::string::npos) << error;
            }
        }
    }
}

TEST(Vcdiff, HeadersThatAreNotReadAreRefusedByName) {
    struct Case {
        Bytes head;
        const char *says;
    };
    // The first four bytes are the same in all but the last case, so the fifth decides: 0x01 is
    // followed by the compressor's number, 0x02 announces a code table, and 0x04 is followed by a
    // length of 5 with only one byte behind it. With 0x00 the header passes and the window's own
    // first byte, 0x02, is what gets refused.
    const std::vector<Case> cases = {
        {{0xD6, 0xC3, 0xC4, 0x00, 0x01, 1}, "compressed with xdelta's djw secondary compressor"},
        {{0xD6, 0xC3, 0xC4, 0x00, 0x01, 16}, "compressed with xdelta's fgk secondary compressor"},
        {{0xD6, 0xC3, 0xC4, 0x00, 0x01, 9}, "an unknown secondary compressor (9)"},
        {{0xD6, 0xC3, 0xC4, 0x00, 0x02}, "a code table of its own"},
        {{0xD6, 0xC3, 0xC4, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00}, "copies from the target file"},
        {{0xD6, 0xC3, 0xC4, 0x00, 0x04, 0x05, 'a'}, "cut short in its header"},
        {{'P', 'P', 'F', '3', '0'}, "not a VCDIFF patch"},
    };
    for (const Case &c : cases) {
        Bytes out;
        std::string error;
        EXPECT_FALSE(apply(c.head, {}, out, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(Vcdiff, Adler32IsZlibs) {
    const std::string text = "Wikipedia";
    EXPECT_EQ(adler32(1, reinterpret_cast<const uint8_t *>(text.data()), text.size()), 0x11E60398u);
    // The largest byte value makes both sums grow fastest, so over 100000 bytes an adler32 that
    // puts off its modulo for too long would overflow 32 bits. The loop below reduces after every
    // byte and cannot.
    const Bytes big(100000, 0xFF);
    uint32_t a = 1, b = 0;
    for (const uint8_t byte : big) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(adler32(1, big.data(), big.size()), b << 16 | a);
}

}  // namespace
