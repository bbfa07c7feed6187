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

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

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

struct BmpSize {
    int width, height;
};
BmpSize bmp_size(const Bytes &bmp) {
    const auto le32 = [&](size_t at) {
        return static_cast<int>(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24);
    };
    return {le32(18), le32(22)};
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

    // Every BMP with pixels is on the page once; the 0 x 3 one is not.
    std::map<std::string, BmpSize> bmps;
    for (const auto &f : files_under(out)) {
        if (f.first.size() < 4 || f.first.substr(f.first.size() - 4) != ".BMP") continue;
        const BmpSize size = bmp_size(f.second);
        if (size.width > 0 && size.height > 0) bmps[f.first] = size;
    }
    EXPECT_EQ(bmps.size(), 19u);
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
