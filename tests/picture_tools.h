// Third-party image tools as referees: Pillow (through a small script in
// the test's own folder) and ImageMagick's convert, run at test time in a
// temporary folder per test. A missing tool skips the test, or fails it
// under CI=true.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fixture.h"

// The PNG tests' Pillow script (picture_tools.cpp); other tests give their own.
extern const char png_pillow_script[];

class PictureTools : public ::testing::Test {
protected:
    explicit PictureTools(const char *pillow_script = png_pillow_script) : pillow_script_(pillow_script) {}
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    std::string text(const std::string &name) const;

    bool imagemagick_present() const;
    static bool pillow_present();
    static bool under_ci();
    // Runs a tool; a failure shows its output.
    void tool(const std::string &command);
    // Runs the Pillow script (picture_tools.cpp) with these arguments.
    void pillow(const std::string &args);

    const char *pillow_script_;
    std::string dir_;
};

// Both ends of the missing-tool rule. GTEST_SKIP and FAIL leave the test
// body, so these are macros.
#define REQUIRE_IMAGEMAGICK()                                                                  \
    do {                                                                                       \
        if (imagemagick_present()) break;                                                      \
        if (under_ci()) FAIL() << "ImageMagick's convert is missing (required under CI=true)"; \
        GTEST_SKIP() << "SKIPPED: ImageMagick's convert is missing: install imagemagick";      \
    } while (0)
#define REQUIRE_PILLOW()                                                                        \
    do {                                                                                        \
        if (pillow_present()) break;                                                            \
        if (under_ci()) FAIL() << "Pillow for python3 is missing (required under CI=true)";     \
        GTEST_SKIP() << "SKIPPED: Pillow for python3 is missing: install python3-pil";          \
    } while (0)
