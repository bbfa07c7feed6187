// Writes the seed corpus of the patch readers' fuzz target: hand-made PPF
// 1.0, 2.0 and 3.0 patches (tests/ppf_reference.cpp) and patches paco's
// writers make: PPF with and without undo data, validation block and
// FILE_ID.DIZ, VCDIFF plain and lzma-compressed.
//   make_patch_seeds <folder>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixture.h"
#include "ppf.h"
#include "ppf_reference.h"
#include "vcdiff.h"

// Turns fixed field values and pairs of computed buffers into patch files in one folder. main
// stores its only argument in seed_dir before any seed function runs, because put_seed builds
// every path from it. The seed functions assemble each patch in memory and pass the finished bytes
// to put_seed, which also keeps the count main prints at the end.
static std::string seed_dir;
static int seed_count = 0;

static void put_seed(const std::string &name, const std::vector<uint8_t> &bytes) {
    write_file(seed_dir + "/" + name, bytes);
    seed_count++;
}

static void hand_seeds() {
    // PPF's validation block is 1,024 bytes; v2 and v3-undo carry this one, v1 and v3 pass an
    // empty list.
    const PpfBytes block(1024, 0x5A);
    put_seed("v1.ppf", hand_ppf_bytes({1, "one", 0, {}, false, {{16, {'a', 'b'}, {}}, {40, {'z'}, {}, 9}}, ""}));
    put_seed("v2.ppf", hand_ppf_bytes({2, "two", 2000, block, false, {{100, {1, 2, 3}, {}}}, "a note"}));
    put_seed("v3.ppf", hand_ppf_bytes({3, "three", 0, {}, false, {{8, {7, 7}, {}}, {30, {1}, {}}}, ""}));
    // With the undo flag true, the record has a second list as long as the first: {3, 4} behind
    // {1, 2}.
    put_seed("v3-undo.ppf", hand_ppf_bytes({3, "undo", 0, block, true, {{12, {1, 2}, {3, 4}}}, "DIZ\r\n"}));
}

static void made_seeds() {
    std::vector<uint8_t> original(3000), edited;
    for (size_t i = 0; i < original.size(); i++) original[i] = static_cast<uint8_t>(i * 31 + i / 7);
    edited = original;
    // XOR with a nonzero value changes every byte it touches: 200 of them, at 100, 103 and so on
    // to 697.
    for (size_t i = 100; i < 700; i += 3) edited[i] ^= 0x11;
    edited.resize(3100, 0x42);
    for (const bool undo : {false, true}) {
        PpfPatch patch;
        patch.has_undo = undo;
        patch.description = "made";
        PpfDiff diff;
        ppf_diff_begin(diff, patch, 2352);
        ppf_diff_feed(diff, 0, original.data(), edited.data(), original.size());
        // The 100 bytes past offset 3,000 have no original counterpart, hence the null pointer;
        // the undo patch leaves them out and covers the first 3,000 only.
        if (!undo) ppf_diff_feed(diff, original.size(), nullptr, edited.data() + original.size(), 100);
        ppf_diff_end(diff);
        put_seed(undo ? "made-undo.ppf" : "made.ppf", ppf_file_bytes(patch));
    }
}

// VCDIFF patches of the same pair, plain and lzma-compressed, in windows
// of two sizes.
static void vcdiff_seeds() {
    std::vector<uint8_t> original(3000), edited;
    for (size_t i = 0; i < original.size(); i++) original[i] = static_cast<uint8_t>(i * 13 + i / 11);
    edited = original;
    for (size_t i = 200; i < 900; i += 5) edited[i] = 'x';
    edited.resize(3200, 0);
    // The 3,200 edited bytes fit one window of 4,096; at 700 they take five, the last holding 400.
    for (const size_t window : {size_t{4096}, size_t{700}}) {
        for (const bool lzma : {false, true}) {
            VcdiffWriter writer;
            writer.try_lzma = lzma;
            std::string error;
            if (!vcdiff_write_in_windows(writer, original.data(), original.size(), edited.data(), edited.size(), window,
                                         error))
                exit(1);
            put_seed("made-" + std::to_string(window) + (lzma ? "-lzma" : "") + ".vcdiff", vcdiff_file_bytes(writer));
        }
    }
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_patch_seeds <folder>\n");
        return 2;
    }
    seed_dir = argv[1];
    hand_seeds();
    made_seeds();
    vcdiff_seeds();
    printf("make_patch_seeds: %d seeds\n", seed_count);
    return 0;
}
