// The BMP files a run writes, read back by an independent decoder
// (stb_image): every pixel must show the colour its record gives it.
#include <gtest/gtest.h>
#include <stb_image.h>

#include "e2e_model.h"

namespace {

// Every image a run over entries writes, decoded and compared with the
// record's own colours, the palette as the run left it at that entry.
void expect_decoded_colours(const std::string &bin, const std::string &base,
                            const std::vector<PackageEntry> &entries) {
    Palette palette;
    for (size_t k = 0; k < entries.size(); k++) {
        const TestImage &im = entries[k].image;
        palette.take(im);
        const std::string path = bin + "/" + base + entry_suffix(static_cast<int>(k)) + ".BMP";
        SCOPED_TRACE(path);
        int w = 0, h = 0, channels = 0;
        stbi_uc *px = stbi_load(path.c_str(), &w, &h, &channels, 3);
        ASSERT_NE(px, nullptr) << stbi_failure_reason();
        EXPECT_EQ(channels, 3);
        EXPECT_EQ(w, im.width);
        EXPECT_EQ(h, im.height);
        int wrong = 0;
        for (int y = 0; y < h && y < im.height; y++)
            for (int x = 0; x < w && x < im.width; x++) {
                const stbi_uc *p = px + 3 * (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x));
                const Rgb got = {p[0], p[1], p[2]};
                const Rgb want = pixel_colour(im, palette, x, y);
                if (got == want) continue;
                if (++wrong <= 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << int{got.red} << "," << int{got.green}
                                  << "," << int{got.blue} << " want " << int{want.red} << "," << int{want.green}
                                  << "," << int{want.blue};
            }
        EXPECT_EQ(wrong, 0);
        stbi_image_free(px);
    }
}

TEST(Reader, DecodedPixelsShowTheRecordsColours) {
    // Odd widths (row padding), one palette of only 16 words (the rest from
    // the record before), sixteen tables of which the first is the palette.
    const std::vector<PackageEntry> entries = {
        image_entry(direct_image(5, 3, 101), 0x00),
        image_entry(indexed_image(9, 6, 3, 256, 102), 0x01),
        image_entry(indexed_image(8, 12, 3, 16, 103), 0x02),
        image_entry(indexed_image(9, 10, 5, 16, 104), 0x82),
        image_entry(indexed_image(8, 20, 7, 16, 105, 16), 0x81),
        image_entry(direct_image(33, 17, 106), 0x02),
        image_entry(indexed_image(9, 64, 40, 256, 107), 0x80),
        image_entry(indexed_image(8, 64, 40, 16, 108), 0x01),
    };
    ProgramFolder dir;
    ASSERT_TRUE(write_whole_file(dir.work + "/READ.PKG", package_of(entries)));
    const RunResult r = run_program(dir.exe, {"READ.PKG"}, dir.work);
    expect_success(r);
    expect_decoded_colours(dir.bin, "READ", entries);
}

}  // namespace
