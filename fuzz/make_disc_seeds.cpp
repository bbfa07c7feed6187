// Writes the seed corpus of fuzz_disc, made with the tests' ISO builder and
// the sector builders: plain ISOs and raw Mode 2 and Mode 1 images, alone
// and under CUE sheets of every kind the reader takes (see fuzz_disc.h for
// the input layout).
//   make_disc_seeds <folder>
#include <cstdio>
#include <string>

#include "disc_fixture.h"
#include "fuzz_disc.h"

static int seed_count = 0;

// The input: the sheet, a NUL, the image from sector 16 on.
static void put_seed(const std::string &dir, const std::string &name, const std::string &cue, const Bytes &image,
                     bool raw) {
    Bytes input(cue.begin(), cue.end());
    if (!cue.empty()) input.push_back(0);
    const size_t skip = (raw ? 2352 : 2048) * size_t{fuzz_disc_system_sectors};
    input.insert(input.end(), image.begin() + static_cast<long>(skip), image.end());
    write_file(dir + "/" + name, input);
    seed_count++;
}

static std::string msf(size_t frames) {
    char t[16];
    snprintf(t, sizeof t, "%02zu:%02zu:%02zu", frames / 4500, frames / 75 % 60, frames % 75);
    return t;
}

// A small tree: a package, a Form 2 file and a folder with a file in it.
static IsoNode small_tree() {
    Bytes package = build_package({stored_block(tim_direct15(1, 1, {0x7FFF}))});
    IsoNode movie = iso_file("MOVIE.STR;1", Bytes(2048, 0x55));
    movie.xa_attributes = 0x1555;
    return iso_folder("", {iso_file("A.PKG;1", package), movie, iso_folder("SUB", {iso_file("B.TMZ;1", package)})});
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_disc_seeds <folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    IsoNode tree = small_tree();
    const Bytes iso = build_iso(tree, "SEED", 0);
    const IsoNode *movie = iso_node(tree, "MOVIE.STR;1");
    const Bytes mode2 = wrap_mode2(iso, 0, {movie->lba});
    put_seed(dir, "plain-iso", "", iso, false);
    put_seed(dir, "raw-mode2", "", mode2, true);
    put_seed(dir, "raw-mode1", "", wrap_mode1(iso), true);
    put_seed(dir, "cue-mode2", "FILE \"d.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n", mode2, true);
    put_seed(dir, "cue-mode1-2048", "FILE d.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n", iso, false);
    Bytes with_audio = mode2;
    const Bytes audio = audio_sectors(4, 1);
    with_audio.insert(with_audio.end(), audio.begin(), audio.end());
    const size_t n = mode2.size() / 2352;
    put_seed(dir, "cue-data-and-audio",
             "REM seed\nFILE \"d.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
             "  TRACK 02 AUDIO\n    PREGAP 00:00:10\n    INDEX 00 " + msf(n) + "\n    INDEX 01 " + msf(n + 2) +
                 "\n    POSTGAP 00:00:05\n",
             with_audio, true);
    put_seed(dir, "cue-comments-and-cd-text",
             "\xEF\xBB\xBF; ripped by a tool\r\n\r\nCATALOG 0000000000000\r\nTITLE \"T\"\r\nPERFORMER \"P\"\r\n"
             "FILE \"d.bin\" BINARY\r\n ; a comment\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n",
             mode2, true);
    printf("make_disc_seeds: %d seeds\n", seed_count);
    return 0;
}
