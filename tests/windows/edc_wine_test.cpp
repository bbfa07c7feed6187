// The EDC's ways in the 32-bit Windows build under Wine: the probe judges
// each by the bit-by-bit EDC itself; here its report. The carry-less way
// runs where the processor under Wine has it, and the probe says which.
#include <gtest/gtest.h>

#include <string>

#include "wine_support.h"

TEST(WindowsEdc, BothWaysEqualBitwiseInTheThirtyTwoBitBuild) {
    WinProgram p;
    ASSERT_TRUE(copy_executable(EDC_PROBE_EXE, p.exe));
    const RunResult r = run_command_line(p, "paco2bmp.exe");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("tables: every case agrees"), std::string::npos) << r.out;
    const bool carry_less_ran = r.out.find("carry-less: every case agrees") != std::string::npos;
    const bool carry_less_absent = r.out.find("carry-less: this processor has none") != std::string::npos;
    EXPECT_TRUE(carry_less_ran || carry_less_absent) << r.out;
    if (carry_less_absent) GTEST_SKIP() << "the processor under Wine has no carry-less multiply: " << r.out;
}
