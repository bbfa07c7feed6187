// The 24-bit writer widens each row a piece at a time into a small buffer,
// by one of several ways: plain C one pixel at a time, SSE2 eight pixels at a
// time, AVX2 sixteen (the last two on x86, where the processor has them). Every way the build and host can run, on every pixel
// count across a few groups, in one row and in several, and on rows wider
// than one piece, must give each pixel its own triplet: a store that spilled
// onto a neighbour, a group taken from the wrong words or a piece written
// twice or not at all shows as a wrong pixel or a wrong file size.
#include <cstring>

#include "unit_support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WIDEN_TEST_ASAN 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define WIDEN_TEST_ASAN 1
#endif
#if defined(WIDEN_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

struct Way {
    const char *name;
    Widening way;
};
std::ostream &operator<<(std::ostream &os, const Way &w) { return os << w.name; }

class WidenGroups : public RunState, public ::testing::WithParamInterface<Way> {
protected:
    void SetUp() override {
        RunState::SetUp();
        if (!widening_runs(GetParam().way)) GTEST_SKIP() << GetParam().name << " is not built or not on this host";
        widening = GetParam().way;
    }
    void TearDown() override {
        widening = Widening::unset;
        RunState::TearDown();
    }

    // Writes a w x h image of distinct words and checks every pixel of the
    // file against the widening rule, and the file's size.
    void expect_each_pixel_widened(int32_t w, int32_t h) {
        std::vector<uint16_t> words(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (size_t i = 0; i < words.size(); i++) words[i] = static_cast<uint16_t>(0x1234 + i * 0x0F3B);
        memset(pixel_buf, 0xEE, pixel_buf_size);
        memcpy(pixel_buf, words.data(), 2 * words.size());
        image_width = w;
        image_height = h;
        // Under AddressSanitizer a way that read a word past the image's
        // last pixel is reported (the row buffer's own bounds are checked
        // there too).
        uint8_t *behind = pixel_buf + 2 * words.size();
        ASAN_POISON_MEMORY_REGION(behind, static_cast<size_t>(pixel_buf + pixel_buf_size - behind));
        write_rgb_bmp("W", -1);
        ASAN_UNPOISON_MEMORY_REGION(behind, static_cast<size_t>(pixel_buf + pixel_buf_size - behind));
        ASSERT_EQ(widening, GetParam().way);
        const Bmp bmp = read_bmp(out_path("W.BMP"));
        ASSERT_EQ(bmp.file.size(), 54 + static_cast<size_t>(h) * bmp.stored_row_bytes()) << w << "x" << h;
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                ASSERT_EQ(bmp.pixel24(x, y), widen(words[static_cast<size_t>(y) * static_cast<size_t>(w) +
                                                         static_cast<size_t>(x)]))
                    << w << "x" << h << " at " << x << "," << y;
    }
};

TEST_P(WidenGroups, EveryPixelCountWidensEachPixelToItsOwnTriplet) {
    const std::pair<int32_t, int32_t> shapes[] = {{1, 3}, {3, 3}, {5, 7}, {7, 9}, {9, 2}, {17, 3}, {33, 4}};
    for (const auto &shape : shapes) expect_each_pixel_widened(shape.first, shape.second);
    for (int32_t n = 1; n <= 70; n++) expect_each_pixel_widened(n, 1);
}

// 1,024 pixels go in one piece: rows of exactly one piece, one pixel either
// side of it, several pieces and a last piece of every kind of group tail.
TEST_P(WidenGroups, RowsWiderThanOnePieceGoOutWhole) {
    for (int32_t w : {1023, 1024, 1025, 2048, 2049, 3000 + 13}) expect_each_pixel_widened(w, 3);
    expect_each_pixel_widened(307200, 1);  // the widest image there can be
}

INSTANTIATE_TEST_SUITE_P(Ways, WidenGroups,
                         ::testing::Values(Way{"plain", Widening::plain}, Way{"sse2", Widening::sse2},
                                           Way{"avx2", Widening::avx2}),
                         [](const auto &info) { return std::string(info.param.name); });

// Left unset, the first image takes the widest way the host runs.
TEST_F(RunState, WideningLeftUnsetTakesTheWidestWayTheHostRuns) {
    widening = Widening::unset;
    image_width = image_height = 1;
    write_rgb_bmp("W", -1);
    const Widening widest = widening_runs(Widening::avx2)   ? Widening::avx2
                            : widening_runs(Widening::sse2) ? Widening::sse2
                                                            : Widening::plain;
    EXPECT_EQ(widening, widest);
    widening = Widening::unset;
}

}  // namespace
