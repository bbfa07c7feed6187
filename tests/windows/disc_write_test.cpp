// The disc write path's Windows host under Wine: the probe checks every
// step itself; here its report, and its working folder afterwards: the
// image, the copy, and nothing else (no journal, no temporary file).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wine_support.h"

TEST(WindowsDiscWrite, JournalRecoveryAndCopyHoldOnWindows) {
    WinProgram p;
    ASSERT_TRUE(copy_executable(DISC_WRITE_PROBE_EXE, p.exe));
    const RunResult r = run_command_line(p, "paco2bmp.exe");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const char *step : {"journaled write: 3 sectors written", "roll back: game.cue: a write was cut short",
                             "cut-short journal: removed", "far sector: written at byte 4294983760", "copy: "})
        EXPECT_NE(r.out.find(step), std::string::npos) << step << "\n" << r.out << r.err;
    EXPECT_EQ(list_files(p.work),
              (std::vector<std::string>{"game (Track 1).bin", "game (Track 2).bin", "game.cue", "out"}));
    EXPECT_EQ(list_files(p.work + "/out"),
              (std::vector<std::string>{"copy (Track 1).bin", "copy (Track 2).bin", "copy.cue"}));
}
