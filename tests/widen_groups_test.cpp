// The 24-bit writer widens pixels in groups of eight with wide stores, and
// the pixels below the lowest group one at a time. Every pixel count across
// a few groups, in one row and in several, must give each pixel's own
// triplet: a store that spilled onto a neighbour or a group read after it was
// overwritten shows as a wrong pixel.
#include <cstring>

#include "unit_support.h"

namespace {

class WidenGroups : public RunState {};

TEST_F(WidenGroups, EveryPixelCountWidensEachPixelToItsOwnTriplet) {
    const std::pair<int32_t, int32_t> shapes[] = {{1, 3}, {3, 3}, {5, 7}, {7, 9}, {9, 2}, {17, 3}};
    std::vector<std::pair<int32_t, int32_t>> sizes(std::begin(shapes), std::end(shapes));
    for (int32_t n = 1; n <= 40; n++) sizes.push_back({n, 1});
    for (const auto &size : sizes) {
        const int32_t w = size.first;
        const int32_t h = size.second;
        std::vector<uint16_t> words(static_cast<size_t>(w * h));
        for (size_t i = 0; i < words.size(); i++) words[i] = static_cast<uint16_t>(0x1234 + i * 0x0F3B);
        memset(pixel_buf, 0xEE, 4096);
        memcpy(pixel_buf, words.data(), 2 * words.size());
        image_width = w;
        image_height = h;
        write_rgb_bmp("W", -1);
        const Bmp bmp = read_bmp(out_path("W.BMP"));
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                ASSERT_EQ(bmp.pixel24(x, y), widen(words[static_cast<size_t>(y * w + x)]))
                    << w << "x" << h << " at " << x << "," << y;
    }
}

}  // namespace
