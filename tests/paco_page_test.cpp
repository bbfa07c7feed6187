// paco extract --page, opened in headless Chromium (Debian's chromium). The
// page itself holds no script; the test puts a copy of it beside it with a
// few lines of script added that report, once the page has loaded, each
// image's state, natural and shown size and rendering, and reads them from
// Chromium's dump of the document. It also takes a screenshot of the page
// made from samples/SAMPLE.PKG (PACO_PAGE_SCREENSHOT) for a person to look at.
//
// Without Chromium the tests are skipped, saying so; under CI=true they fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

#include <spng.h>

#include "e2e_model.h"
#include "paco_support.h"

#ifndef PACO_PAGE_SCREENSHOT
#error "PACO_PAGE_SCREENSHOT must name where the sample page's screenshot goes"
#endif

namespace {

std::string find_chromium() {
    const char *path = getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        for (const char *name : {"chromium", "chromium-browser"}) {
            const std::string candidate = dir + "/" + name;
            if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
        }
    return "";
}

#define REQUIRE_CHROMIUM(chromium)                                                              \
    const std::string chromium = find_chromium();                                               \
    if (chromium.empty()) {                                                                     \
        const char *ci = getenv("CI");                                                          \
        if (ci != nullptr && std::string(ci) == "true") FAIL() << "chromium is missing (CI=true)"; \
        GTEST_SKIP() << "SKIPPED: chromium not found; install Debian's chromium to test the page"; \
    }

// Headless Chromium on a file URL with a fresh profile, nothing fetched from
// the network, and (only as root, where it must) without its sandbox.
RunResult run_chromium(const std::string &chromium, const std::vector<std::string> &extra,
                       const std::string &page_path) {
    TempDir profile;
    std::vector<std::string> args = {"--headless", "--disable-gpu", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--user-data-dir=" + profile.path};
    if (geteuid() == 0) args.push_back("--no-sandbox");
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("file://" + page_path);
    return run_program(chromium, args, "", 120);
}

// Written by the test beside the page, never by paco.
const char image_report_script[] = R"(<script>
window.addEventListener("load", function () {
  var lines = [];
  for (var i = 0; i < document.images.length; i++) {
    var img = document.images[i];
    lines.push([img.getAttribute("src"), img.complete, img.naturalWidth, img.naturalHeight,
                img.width, img.height, getComputedStyle(img).imageRendering].join(" "));
  }
  var pre = document.createElement("pre");
  pre.id = "image-report";
  pre.textContent = lines.join("\n");
  document.body.appendChild(pre);
});
</script>
)";

std::string percent_decoded(const std::string &url) {
    std::string out;
    for (size_t i = 0; i < url.size(); i++) {
        if (url[i] == '%' && i + 2 < url.size()) {
            out += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += url[i];
        }
    }
    return out;
}

struct PictureSize {
    int width, height;
};
PictureSize bmp_size(const Bytes &bmp) {
    const auto le32 = [&](size_t at) {
        return static_cast<int>(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24);
    };
    return {le32(18), le32(22)};
}
PictureSize png_size(const Bytes &png) {
    const auto be32 = [&](size_t at) {
        return static_cast<int>(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
    };
    return {be32(16), be32(20)};
}
bool ends_with(const std::string &s, const std::string &end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Every src and href of the page, and whether it holds anything that runs
// or loads from elsewhere.
void expect_self_contained(const std::string &page) {
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("url("), std::string::npos);
    EXPECT_EQ(page.find("@import"), std::string::npos);
    static const std::regex reference("(src|href)=\"([^\"]*)\"");
    for (std::sregex_iterator m(page.begin(), page.end(), reference), end; m != end; ++m) {
        const std::string target = (*m)[2];
        EXPECT_TRUE(!target.empty() && target[0] != '/' && target.find(':') == std::string::npos &&
                    ("/" + target + "/").find("/../") == std::string::npos)
            << "reaches outside the folder: " << target;
    }
}

std::vector<PackageEntry> page_entries() {
    return {image_entry(direct_image(1, 1, 1), 0x00),              // scaled by the most
            skipped_entry(block_head(0x05, 4)),                    // unknown method 5
            image_entry(indexed_image(9, 300, 200, 256, 2), 0x02),  // larger than the scaled side
            image_entry(direct_image(0, 3, 3), 0x00),              // no pixels: no picture
            image_entry(indexed_image(8, 8, 4, 16, 4), 0x01)};
}

TEST(PicturePage, EveryImageLoadsAtItsRealSizeScaledUpWithSharpPixels) {
    REQUIRE_CHROMIUM(chromium);
    TempDir dir;
    Bytes sample;
    ASSERT_TRUE(read_whole_file(PACO2BMP_SOURCE_DIR "/samples/SAMPLE.PKG", sample));
    put_file(dir.path + "/CD/MAP/SAMPLE.PKG", sample);
    // Names a URL must encode: a blank, '#', '%' and letters beyond ASCII.
    put_file(dir.path + "/CD/odd #1 %41/caf\xC3\xA9.PKG", package_of(page_entries()));
    put_file(dir.path + "/ONE.TMZ", image_block(indexed_image(9, 6, 4, 256, 5), 0x01));
    const RunResult r = run_paco({"extract", "-o", "out", "--page", "CD", "ONE.TMZ"}, dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "3 inputs read, 20 images written, 4 entries skipped\npage: out/index.html\n");

    const std::string out = dir.path + "/out";
    const std::string page = read_text(out + "/index.html");
    expect_self_contained(page);
    EXPECT_NE(page.find("<h2>MAP/SAMPLE.PKG</h2>"), std::string::npos);
    EXPECT_NE(page.find("<h2>odd #1 %41/caf\xC3\xA9.PKG</h2>"), std::string::npos);
    EXPECT_NE(page.find("<li>entry 07: skipped, unknown method 5</li>"), std::string::npos);
    EXPECT_NE(page.find("<li>entry 04: skipped, unknown pixel mode 3</li>"), std::string::npos);
    EXPECT_NE(page.find("<li>entry 01: skipped, unknown method 5</li>"), std::string::npos);
    EXPECT_NE(page.find("no pixels"), std::string::npos) << "the 0 x 3 image";

    std::string checked = page;
    checked.insert(checked.rfind("</body>"), image_report_script);
    put_file(out + "/check.html", Bytes(checked.begin(), checked.end()));
    const RunResult dump = run_chromium(chromium, {"--window-size=1280,1000", "--virtual-time-budget=10000", "--dump-dom"},
                                         out + "/check.html");
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    std::smatch report;
    ASSERT_TRUE(std::regex_search(dump.out, report, std::regex("<pre id=\"image-report\">([^<]*)</pre>")))
        << "no report in the dump:\n" << dump.out.substr(0, 2000);

    // Every BMP with pixels is on the page once, as the page's PNG picture of
    // the same size (with the layer of its bit-15 pixels, if any); the 0 x 3
    // one is not.
    std::map<std::string, PictureSize> bmps;
    size_t bmp_count = 0;
    for (const auto &f : files_under(out)) {
        if (!ends_with(f.first, ".BMP")) continue;
        const PictureSize size = bmp_size(f.second);
        if (size.width <= 0 || size.height <= 0) continue;
        bmp_count++;
        const std::string picture = f.first.substr(0, f.first.size() - 4) + ".PNG";
        for (const char *folder : {"index_files/images/", "index_files/marks/"}) {
            Bytes png;
            if (!read_whole_file(out + "/" + folder + picture, png)) continue;
            const PictureSize png_has = png_size(png);
            EXPECT_EQ(png_has.width, size.width) << folder << picture;
            EXPECT_EQ(png_has.height, size.height) << folder << picture;
            bmps[folder + picture] = size;
        }
    }
    EXPECT_EQ(bmp_count, 19u);
    for (const auto &f : files_under(out))
        if (ends_with(f.first, ".PNG")) {
            EXPECT_EQ(f.first.rfind("index_files/", 0), 0u) << "in the extract: " << f.first;
        }
    EXPECT_GT(bmps.size(), bmp_count) << "no layer of bit-15 pixels";
    std::set<std::string> shown;
    std::istringstream lines(report[1].str());
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        std::istringstream fields(line);
        std::string src, complete, rendering;
        int natural_w = 0, natural_h = 0, shown_w = 0, shown_h = 0;
        fields >> src >> complete >> natural_w >> natural_h >> shown_w >> shown_h >> rendering;
        const std::string file = percent_decoded(src);
        ASSERT_EQ(bmps.count(file), 1u) << "no such image: " << file;
        EXPECT_TRUE(shown.insert(file).second) << "shown twice";
        EXPECT_EQ(complete, "true");
        EXPECT_EQ(natural_w, bmps[file].width);
        EXPECT_EQ(natural_h, bmps[file].height);
        // A whole factor, the same both ways, larger than 1 for small images.
        ASSERT_GT(natural_w, 0);
        const int scale = shown_w / natural_w;
        EXPECT_EQ(shown_w, scale * natural_w);
        EXPECT_EQ(shown_h, scale * natural_h);
        EXPECT_GE(scale, std::max(natural_w, natural_h) <= 96 ? 2 : 1);
        EXPECT_EQ(rendering, "pixelated");
    }
    EXPECT_EQ(shown.size(), bmps.size());
}

// Written beside the page by the test: where each image is drawn, in CSS
// pixels from the page's top left corner.
const char place_report_script[] = R"(<script>
window.addEventListener("load", function () {
  var lines = [];
  for (var i = 0; i < document.images.length; i++) {
    var r = document.images[i].getBoundingClientRect();
    lines.push([document.images[i].getAttribute("src"), Math.round(r.left + scrollX), Math.round(r.top + scrollY)].join(" "));
  }
  var pre = document.createElement("pre");
  pre.id = "place-report";
  pre.textContent = lines.join("\n");
  document.body.appendChild(pre);
});
</script>
)";

struct Screenshot {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    Rgb at(int x, int y) const {
        const size_t i = 4 * (static_cast<size_t>(y) * width + static_cast<size_t>(x));
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
};

bool read_screenshot(const std::string &path, Screenshot &shot) {
    Bytes png;
    if (!read_whole_file(path, png)) return false;
    spng_ctx *ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr ihdr{};
    size_t size = 0;
    bool ok = spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
    if (ok) {
        shot.width = ihdr.width;
        shot.height = ihdr.height;
        shot.rgba.resize(size);
        ok = spng_decode_image(ctx, shot.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0;
    }
    spng_ctx_free(ctx);
    return ok;
}

bool near(const Rgb &a, const Rgb &b, int by) {
    return std::abs(a.red - b.red) <= by && std::abs(a.green - b.green) <= by && std::abs(a.blue - b.blue) <= by;
}
std::string text_of(const Rgb &c) {
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

// A 16 x 16 image drawn 8 times larger: the left half the transparent
// word 0x0000, the top right opaque red, the bottom right green with bit
// 15 set.
TestImage checker_fixture() {
    TestImage im = direct_image(16, 16, 1);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            im.pixels15[static_cast<size_t>(16 * y + x)] = x < 8 ? 0x0000 : y < 8 ? 0x001F : 0x83E0;
    return im;
}

// The page of the fixture extracted in `format`, whose picture is at
// `picture` below the output folder.
void expect_checkerboard_and_layer(const std::string &chromium, const std::string &format, const std::string &picture) {
    TempDir dir;
    put_file(dir.path + "/T.TMZ", image_block(checker_fixture(), 0x00));
    const RunResult r = run_paco({"extract", "-o", "out", "--page", "--format", format, "T.TMZ"}, dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string out = dir.path + "/out";
    // The extract holds the format asked for; the page's pictures are PNG.
    std::vector<std::string> files;
    for (const auto &f : files_under(out)) files.push_back(f.first);
    const std::string extracted = "T." + std::string(format == "bmp" ? "BMP" : format == "png" ? "PNG" : "TIM");
    std::vector<std::string> expected = {"index.html", "index_files/marks/T.PNG", extracted};
    if (picture != extracted) expected.push_back(picture);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
    std::string page = read_text(out + "/index.html");
    page.insert(page.rfind("</body>"), place_report_script);
    put_file(out + "/check.html", Bytes(page.begin(), page.end()));
    const std::vector<std::string> window = {"--window-size=800,600", "--force-device-scale-factor=1",
                                             "--hide-scrollbars", "--virtual-time-budget=10000"};
    std::vector<std::string> dump_args = window;
    dump_args.push_back("--dump-dom");
    const RunResult dump = run_chromium(chromium, dump_args, out + "/check.html");
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    std::smatch places;
    ASSERT_TRUE(std::regex_search(dump.out, places, std::regex("<pre id=\"place-report\">([^<]*)</pre>"))) << dump.out;
    int left = -1, top = -1, marks_left = -1, marks_top = -1;
    std::istringstream lines(places[1].str());
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string src;
        int x = 0, y = 0;
        fields >> src >> x >> y;
        if (src == picture) left = x, top = y;
        if (src == "index_files/marks/T.PNG") marks_left = x, marks_top = y;
    }
    ASSERT_GE(left, 0) << places[1];
    EXPECT_EQ(marks_left, left) << "the layer lies over the image";
    EXPECT_EQ(marks_top, top);

    const std::string shot_path = dir.path + "/shot.png";
    std::vector<std::string> shot_args = window;
    shot_args.push_back("--screenshot=" + shot_path);
    const RunResult s = run_chromium(chromium, shot_args, out + "/check.html");
    ASSERT_EQ(s.exit_code, 0) << s.err;
    Screenshot shot;
    ASSERT_TRUE(read_screenshot(shot_path, shot));
    ASSERT_GE(shot.width, static_cast<uint32_t>(left + 128));
    ASSERT_GE(shot.height, static_cast<uint32_t>(top + 128));

    // The transparent half, 64 x 128 CSS pixels: 8-pixel checker squares,
    // sampled at their middles, alternate between two greys.
    const Rgb light{0xCC, 0xCC, 0xCC}, dark{0x99, 0x99, 0x99};
    for (int row = 0; row < 16; row++)
        for (int column = 0; column < 8; column++) {
            const Rgb c = shot.at(left + 8 * column + 4, top + 8 * row + 4);
            const bool is_light = near(c, light, 2);
            ASSERT_TRUE(is_light || near(c, dark, 2)) << "square " << column << "," << row << ": " << text_of(c);
            const Rgb first = shot.at(left + 4, top + 4);
            const bool first_light = near(first, light, 2);
            EXPECT_EQ(is_light, ((row + column) % 2 == 0) == first_light) << "square " << column << "," << row;
        }
    // The opaque red quarter shows the image's own colour, and the bit-15
    // green one that green half tinted by the magenta layer.
    const Rgb red{0xF8, 0, 0}, tinted{(0xF8 + 0) / 2, (0 + 0xF8) / 2, (0xF8 + 0) / 2};
    for (int y = 2; y < 64; y += 15)
        for (int x = 66; x < 128; x += 15) {
            EXPECT_TRUE(near(shot.at(left + x, top + y), red, 2)) << x << "," << y << ": " << text_of(shot.at(left + x, top + y));
            EXPECT_TRUE(near(shot.at(left + x, top + 64 + y), tinted, 3))
                << x << "," << 64 + y << ": " << text_of(shot.at(left + x, top + 64 + y));
        }
}

TEST(PicturePage, TransparentPixelsShowTheCheckerboardAndBit15PixelsAMagentaLayer) {
    REQUIRE_CHROMIUM(chromium);
    for (const auto &format_picture : std::vector<std::pair<std::string, std::string>>{
             {"bmp", "index_files/images/T.PNG"}, {"png", "T.PNG"}, {"tim", "index_files/images/T.PNG"}}) {
        SCOPED_TRACE("--format " + format_picture.first);
        expect_checkerboard_and_layer(chromium, format_picture.first, format_picture.second);
    }
}

// Swatches of the document as Chromium builds it: class names per figure.
std::vector<std::vector<std::string>> swatches_in(const std::string &dom) {
    std::vector<std::vector<std::string>> figures;
    static const std::regex figure("<figure>([\\s\\S]*?)</figure>");
    static const std::regex swatch("<span class=\"(sw[^\"]*)\"");
    for (std::sregex_iterator f(dom.begin(), dom.end(), figure), end; f != end; ++f) {
        const std::string body = (*f)[1];
        std::vector<std::string> classes;
        for (std::sregex_iterator w(body.begin(), body.end(), swatch); w != end; ++w) classes.push_back((*w)[1]);
        figures.push_back(classes);
    }
    return figures;
}

TEST(PicturePage, EachIndexedImageShowsItsPaletteWithHolesAndLeftoversMarked) {
    REQUIRE_CHROMIUM(chromium);
    TempDir dir;
    // A 256-colour table whose word 3 is the hole and word 5 red with bit
    // 15, then a mode 8 image of 12 colours: its last 4 swatches are what
    // the first record left.
    TestImage wide = indexed_image(9, 8, 4, 256, 7);
    wide.clut[3] = 0x0000;
    wide.clut[5] = 0x801F;   // red with bit 15
    wide.clut[6] = 0x001F;   // opaque red
    wide.clut[14] = 0x0000;  // left over behind the short table below
    const TestImage short_table = indexed_image(8, 8, 4, 12, 8);
    put_file(dir.path + "/P.PKG", package_of({image_entry(wide, 0x00), image_entry(short_table, 0x00),
                                              image_entry(direct_image(4, 4, 9), 0x00)}));
    const RunResult r = run_paco({"extract", "-o", "out", "--page", "P.PKG"}, dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const RunResult dump = run_chromium(chromium, {"--virtual-time-budget=5000", "--dump-dom"},
                                        dir.path + "/out/index.html");
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    const auto figures = swatches_in(dump.out);
    ASSERT_EQ(figures.size(), 3u) << dump.out;
    const auto count = [](const std::vector<std::string> &classes, const std::string &word) {
        return std::count_if(classes.begin(), classes.end(), [&](const std::string &c) {
            return (" " + c + " ").find(" " + word + " ") != std::string::npos;
        });
    };
    EXPECT_EQ(figures[0].size(), 256u);
    EXPECT_EQ(count(figures[0], "hole"), 2);
    EXPECT_EQ(figures[0][3], "sw hole");
    EXPECT_EQ(figures[0][5], "sw semi");
    EXPECT_EQ(figures[0][6], "sw");
    EXPECT_EQ(count(figures[0], "left"), 0);
    EXPECT_EQ(figures[1].size(), 16u);
    EXPECT_EQ(count(figures[1], "left"), 4);
    for (int i = 12; i < 16; i++) EXPECT_NE(figures[1][static_cast<size_t>(i)].find("left"), std::string::npos) << i;
    EXPECT_EQ(figures[1][14], "sw hole left") << "the hole the first table left";
    EXPECT_TRUE(figures[2].empty()) << "direct colour has no palette";
}

TEST(PicturePage, ScreenshotOfTheSamplePage) {
    REQUIRE_CHROMIUM(chromium);
    TempDir dir;
    const RunResult r =
        run_paco({"extract", "-o", dir.path + "/page", "--page", PACO2BMP_SOURCE_DIR "/samples/SAMPLE.PKG"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string shot = PACO_PAGE_SCREENSHOT;
    unlink(shot.c_str());
    const RunResult s = run_chromium(chromium, {"--hide-scrollbars", "--window-size=1280,1400",
                                                "--screenshot=" + shot},
                                     dir.path + "/page/index.html");
    ASSERT_EQ(s.exit_code, 0) << s.err;
    Bytes png;
    ASSERT_TRUE(read_whole_file(shot, png));
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    const auto be32 = [&](size_t at) { return png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]; };
    EXPECT_EQ(be32(16), 1280);
    EXPECT_EQ(be32(20), 1400);
    // A page of colourful images compresses far worse than a blank one.
    EXPECT_GT(png.size(), 100000u) << "the screenshot looks empty: " << shot;
    printf("screenshot of the sample page: %s\n", shot.c_str());
}

}  // namespace
