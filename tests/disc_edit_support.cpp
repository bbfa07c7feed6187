/*
 * Builds a small disc image with its sheet, edits what paco extracts from it, and runs paco either
 * to its end or as a child that may be killed. A Disc only names its edit folder; extract_and_edit
 * fills it, and imports then read it. start_quiet leaves its child for the caller to reap, which
 * run_and_kill does on both of its ways out.
 */
#include "disc_edit_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "disc_fixture.h"

RunResult paco(const std::vector<std::string> &args) { return run_program(PACO_PROGRAM, args); }

Disc::Disc(const std::string &name, size_t filler) {
    const Bytes sample = read_file(std::string(PACO2BMP_SOURCE_DIR) + "/samples/SAMPLE.PKG");
    const Bytes other = build_package({stored_block(tim_direct15(2, 2, {1, 2, 3, 4}))});
    IsoNode root = iso_folder("", {iso_file("README.TXT;1", varied_bytes(100, 1)),
                                   iso_folder("DATA", {iso_file("MAP.PKG;1", sample), iso_file("OTHER.PKG;1", other)})});
    if (filler > 0) root.children.push_back(iso_file("MOVIE.BIN;1", Bytes(filler, 0x5A)));
    cue = dir.file(name + ".cue");
    bin = dir.file(name + ".bin");
    write_file(bin, wrap_mode2(build_iso(root, "IMPORT", 40)));
    // The sheet names the BIN without a folder, as both files lie side by side.
    const std::string sheet = "FILE \"" + name + ".bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    write_file(cue, Bytes(sheet.begin(), sheet.end()));
    folder = dir.file("edit");
}

void extract_and_edit(const Disc &d, const std::string &folder, size_t pixel) {
    const RunResult r = paco({"extract", d.cue, "-o", folder});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string bmp = folder + "/DATA/MAP00.BMP";
    Bytes b = read_file(bmp);
    // Keeps both changed bytes at offset 59 or later, behind the BMP's 54 bytes of headers.
    ASSERT_GT(b.size(), 60u + 2 * pixel);
    b[b.size() - 1 - 2 * pixel] ^= 0xF8;
    b[b.size() - 2 - 2 * pixel] ^= 0xF8;
    write_file(bmp, b);
}

pid_t start_quiet(const std::vector<std::string> &args) {
    // Output still buffered at the fork would be copied into the child and printed twice.
    fflush(stdout);
    std::cout.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        std::string program = PACO_PROGRAM;
        argv.push_back(program.data());
        // argv points into these strings, so they must stay unchanged until execv.
        std::vector<std::string> copy = args;
        for (std::string &a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execv(PACO_PROGRAM, argv.data());
        // Reached only if execv fails; _exit skips the exit handlers inherited from the test.
        _exit(127);
    }
    return pid;
}

bool run_and_kill(const std::vector<std::string> &args, long delay_us) {
    const pid_t pid = start_quiet(args);
    usleep(static_cast<useconds_t>(delay_us));
    int status = 0;
    // WNOHANG returns 0 while the child still runs; its pid means it ended and is now reaped.
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    kill(pid, SIGKILL);
    // Waits until the child is gone, so nothing still writes when the caller reads the image.
    waitpid(pid, &status, 0);
    return false;
}
