// The real common file-open dialog, shown by the program started without an
// argument, on a virtual X display and driven with xdotool. With no window
// manager there, the dialog is focused with `windowfocus` before each key:
// key events sent to a window directly may be ignored.
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "wine_support.h"

namespace {

constexpr int dialog_wait_seconds = 60;

// The dialog's X window: the program's windows carry its module name as
// their class. Empty when none showed up in time.
std::string wait_for_dialog(std::future<RunResult> &run) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(dialog_wait_seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (run.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) return "";
        const RunResult r = run_tool({"xdotool", "search", "--onlyvisible", "--class", "paco2bmp.exe"});
        const std::string id = r.out.substr(0, r.out.find('\n'));
        if (r.exit_code == 0 && !id.empty()) {
            // Let it finish laying out and painting its controls.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            return id;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return "";
}

void focus(const std::string &window) {
    run_tool({"xdotool", "windowfocus", "--sync", window}, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void press(const std::string &window, const std::string &key) {
    focus(window);
    run_tool({"xdotool", "key", key});
}

void type_text(const std::string &window, const std::string &text) {
    focus(window);
    run_tool({"xdotool", "type", "--delay", "40", "--", text}, 60);
}

// The program without an argument, in the code page whose characters the
// filter's description is written in.
std::future<RunResult> start_without_argument(const WinProgram &p) {
    RunOptions options;
    options.japanese = true;
    options.timeout_seconds = dialog_wait_seconds + 60;
    return std::async(std::launch::async, [&p, options] { return run_command_line(p, "paco2bmp.exe", options); });
}

// The result, or a timed-out run when the dialog never closed: the run is
// killed at its own deadline, so this never hangs.
RunResult finish(std::future<RunResult> &run) { return run.get(); }

// Whole screen as PNG in the build folder; true when it shows more than a
// black screen.
bool save_screenshot(const std::string &name) {
    const std::string xwd = std::string(SCREENSHOT_DIR) + "/" + name + ".xwd";
    const std::string png = std::string(SCREENSHOT_DIR) + "/" + name + ".png";
    if (run_tool({"xwd", "-root", "-silent", "-out", xwd}).exit_code != 0) return false;
    if (run_tool({"convert", xwd, png}).exit_code != 0) return false;
    const RunResult mean = run_tool({"convert", png, "-format", "%[fx:mean]", "info:"});
    printf("screenshot of the open dialog: %s (mean brightness %s)\n", png.c_str(), mean.out.c_str());
    return mean.exit_code == 0 && std::stod(mean.out) > 0.05;
}

void put(const std::string &path, const Bytes &bytes) { ASSERT_TRUE(write_whole_file(path, bytes)) << path; }

class OpenDialog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ensure_display()) << "no virtual X display (Xvfb)"; }
};

}  // namespace

TEST_F(OpenDialog, EscapeCancelsWithExitCode1AndNoOutput) {
    WinProgram p;
    put(p.work + "/MAP.PKG", package_of({image_entry(indexed_image(9, 6, 2, 256, 21), 0x01)}));
    auto run = start_without_argument(p);
    const std::string dialog = wait_for_dialog(run);
    EXPECT_FALSE(dialog.empty()) << "the dialog did not show";
    if (!dialog.empty()) {
        EXPECT_TRUE(save_screenshot("open-dialog"));
        press(dialog, "Escape");
    }
    const RunResult r = finish(run);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(holds(p.bin, {}));
}

TEST_F(OpenDialog, TypedPackagePathIsExtracted) {
    WinProgram p;
    const std::vector<PackageEntry> entries = {image_entry(indexed_image(9, 6, 2, 256, 22), 0x01),
                                               image_entry(direct_image(3, 2, 23), 0x02),
                                               image_entry(indexed_image(8, 4, 3, 16, 24), 0x00)};
    put(p.work + "/CHOSEN.PKG", package_of(entries));
    auto run = start_without_argument(p);
    const std::string dialog = wait_for_dialog(run);
    EXPECT_FALSE(dialog.empty()) << "the dialog did not show";
    if (!dialog.empty()) {
        type_text(dialog, win_path(p.work + "/CHOSEN.PKG"));
        press(dialog, "Return");
    }
    const RunResult r = finish(run);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(holds(p.bin, expected_files("CHOSEN", entries)));
}

// The folder must exist, the file need not: the dialog hands the name over
// and the open step reports it with its full path.
TEST_F(OpenDialog, MissingFileInExistingFolderIsReportedWithItsFullPath) {
    WinProgram p;
    const std::string missing = win_path(p.work + "/NOTHERE.PKG");
    auto run = start_without_argument(p);
    const std::string dialog = wait_for_dialog(run);
    EXPECT_FALSE(dialog.empty()) << "the dialog did not show";
    if (!dialog.empty()) {
        type_text(dialog, missing);
        press(dialog, "Return");
    }
    const RunResult r = finish(run);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, win_message("file open error![", missing));
    EXPECT_TRUE(holds(p.bin, {}));
}
