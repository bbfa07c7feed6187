// Running the 32-bit Windows program under Wine from Linux tests: one Wine
// prefix for the whole test run, the program installed in a folder of its
// own, raw command lines, Windows paths for Linux folders, and a virtual X
// display for the file-open dialog.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "e2e_model.h"

// The prefix is made once per run in a fresh temporary folder, its server is
// kept running between the cases, and both go at the end.
class WineEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
    static const std::string &prefix();

private:
    bool own_prefix_ = false;
};

// The folder the program sees as Z:\... for an absolute Linux path.
std::string win_path(const std::string &unix_path);

// paco2bmp.exe copied into <root>/<bin_below_root>, and <root>/work as a
// separate working folder. The command-line file lives in the root, outside
// both.
struct WinProgram {
    WinProgram() : WinProgram("bin") {}
    explicit WinProgram(const std::string &bin_below_root);
    TempDir root;
    std::string bin, work, exe;
};

// Ways to start a run.
struct RunOptions {
    std::string cwd;            // empty: the program's work folder
    bool japanese = false;      // ANSI code page 932 instead of 1252
    int timeout_seconds = 60;
    // Watched every millisecond while the program runs; once it is true,
    // the Windows program of this name working in the run's folder gets
    // SIGINT, which Wine hands it as Ctrl-C.
    std::function<bool()> interrupt_when;
    std::string interrupted_program = "paco.exe";
};

// Starts the program with exactly `command_line` (its first word included:
// the program must find itself by its module, not by that word).
RunResult run_command_line(const WinProgram &program, const std::string &command_line,
                           const RunOptions &options = {});
// The usual start: "paco2bmp.exe" followed by `arguments` as written.
RunResult run_with(const WinProgram &program, const std::string &arguments,
                   const RunOptions &options = {});

// paco.exe, copied into the program's folder beside paco2bmp.exe, started
// as "paco.exe" followed by `arguments`.
RunResult run_paco_exe(const WinProgram &program, const std::string &arguments, const RunOptions &options = {});

// One failure line as the program prints it: standard output is in text
// mode, so the line ends in CR LF.
std::string win_message(const char *format_head, const std::string &path);

// The folder holds exactly these files besides paco2bmp.exe.
::testing::AssertionResult holds(const std::string &dir, const FileMap &files);

// Runs a Linux tool (xdotool, xwd, ...) with output captured, killed at the
// deadline.
RunResult run_tool(const std::vector<std::string> &argv, int timeout_seconds = 20);

// Starts a virtual X display once (the environment does so before Wine);
// false when none could be started. DISPLAY is set for every later run.
bool ensure_display();
