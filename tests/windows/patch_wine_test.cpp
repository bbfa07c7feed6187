// paco.exe patch under Wine: a PPF and a VCDIFF made of an image pair with
// Windows paths, applied again by paco.exe, the VCDIFF by xdelta3 too, and
// the lzma-compressed VCDIFF xdelta3 writes applied by paco.exe.
#include <filesystem>

#include "disc_fixture.h"
#include "wine_support.h"

namespace {

struct PatchRun {
    WinProgram p;
    Bytes original, edited;
    PatchRun() {
        // gtest's ASSERT_ macros cannot be used in a constructor, so a failed install throws and
        // ends the test here.
        if (!copy_executable(PACO_EXE, p.bin + "/paco.exe")) throw std::runtime_error("cannot install paco.exe");
        IsoNode tree = iso_folder("", {iso_file("GAME.PKG;1", Bytes(20000, 3))});
        original = wrap_mode2(build_iso(tree, "WINE"));
        edited = original;
        // XOR with a nonzero value alters every touched byte and keeps the length. Offsets 30000
        // to 34998 fall in 2352-byte sectors 12 to 14 (bytes 28224 to 35279), and the sector count
        // expected in the lzma test depends on this range.
        for (size_t at = 30000; at < 30000 + 5000; at += 3) edited[at] ^= 0x5A;
        write_file(p.work + "/game.bin", original);
        write_file(p.work + "/edited game.bin", edited);
        std::filesystem::create_directories(p.work + "/out");
    }
    RunResult paco(const std::string &arguments) const { return run_paco_exe(p, arguments); }
};

}  // namespace

TEST(PacoExePatch, PpfAndVcdiffRoundTripsWithWindowsPaths) {
    PatchRun run;
    // The two rounds' commands differ only in this name, so its extension is what selects the
    // patch format.
    for (const char *name : {"game.ppf", "game.xdelta"}) {
        SCOPED_TRACE(name);
        const RunResult made = run.paco(std::string("patch make game.bin \"edited game.bin\" -o out\\") + name);
        ASSERT_EQ(made.exit_code, 0) << made.err;
        // Both rounds name the same result.bin, so the second apply has to replace the first one's
        // file.
        const RunResult applied = run.paco(std::string("patch apply game.bin out\\") + name + " -o out\\result.bin");
        ASSERT_EQ(applied.exit_code, 0) << applied.err;
        Bytes result;
        ASSERT_TRUE(read_whole_file(run.p.work + "/out/result.bin", result));
        EXPECT_EQ(result, run.edited);
    }
    // Decodes the game.xdelta left by the loop's second round, against the same unedited image it
    // was made from.
    const RunResult x = run_tool({"xdelta3", "-d", "-f", "-s", run.p.work + "/game.bin", run.p.work + "/out/game.xdelta",
                                  run.p.work + "/by-xdelta3.bin"});
    ASSERT_EQ(x.exit_code, 0) << x.err;
    Bytes by_xdelta3;
    ASSERT_TRUE(read_whole_file(run.p.work + "/by-xdelta3.bin", by_xdelta3));
    EXPECT_EQ(by_xdelta3, run.edited);
}

TEST(PacoExePatch, TheLzmaVcdiffXdelta3WritesIsApplied) {
    PatchRun run;
    const RunResult x = run_tool({"xdelta3", "-e", "-f", "-s", run.p.work + "/game.bin", run.p.work + "/edited game.bin",
                                  run.p.work + "/x.vcdiff"});
    ASSERT_EQ(x.exit_code, 0) << x.err;
    const RunResult applied = run.paco("patch apply game.bin x.vcdiff -o result.bin");
    ASSERT_EQ(applied.exit_code, 0) << applied.err;
    // The report counts whole sectors, 3 * 2352 = 7,056 bytes, not the 1,667 bytes that were
    // altered.
    EXPECT_EQ(applied.out, "game.bin: 3 sectors changed (7,056 bytes in 1 window), written to result.bin\r\n");
    Bytes result;
    ASSERT_TRUE(read_whole_file(run.p.work + "/result.bin", result));
    EXPECT_EQ(result, run.edited);
}
