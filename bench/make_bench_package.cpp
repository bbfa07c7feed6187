// Writes the package for the whole-run comparison: `count` entries of
// 640 x 480 images (default 512, the most a directory holds). A few distinct
// blocks are encoded once and repeated, which keeps the generator quick.
//   mixed   cycles over the three pixel modes and the block methods that
//           hold them (the default)
//   direct  direct colour only, flat spans and short gradients in rows that
//           mostly repeat the row above; method 1 and method 2 by turns
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fixture.h"

namespace {

constexpr int w = 640;
constexpr int h = 480;

std::vector<Bytes> mixed_kinds() {
    const Bytes rgb = tim_direct15(w, h, picture15(w, h, 15));
    const Bytes idx8 = tim_indexed(9, 256, 1, palette15(256, 9), w / 2, h, picture_indices(w, h, 256, 9));
    const Bytes idx4 = tim_indexed(8, 16, 1, palette15(16, 8), w / 4, h,
                                   pack_nibbles(picture_indices(w, h, 16, 8)));
    // 640 x 480 records of modes 2 and 9 are larger than a block may be, so
    // only the 4-bit one can also be stored as it is; method 2 cannot reach a
    // row back in 15-bit colour at this width, so that image takes method 1.
    const Bytes rgb2 = tim_direct15(w, h, picture15(w, h, 16));
    return {encode_block(1, rgb),  encode_block(1, rgb2), encode_block(1, idx8),
            encode_block(2, idx8), stored_block(idx4),    encode_block(2, idx4)};
}

// Two pictures, each under both methods: method 2's distances do not reach a
// row back, so its blocks are the within-row runs and literals of every row.
std::vector<Bytes> direct_kinds() {
    std::vector<Bytes> kinds;
    for (uint32_t seed : {21u, 22u}) {
        const Bytes rgb = tim_direct15(w, h, picture15_flat_rows(w, h, seed));
        kinds.push_back(encode_block(1, rgb));
        kinds.push_back(encode_block(2, rgb));
    }
    return kinds;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 4) {
        fprintf(stderr, "usage: make_bench_package OUTPUT.PKG [COUNT] [mixed|direct]\n");
        return 2;
    }
    const int count = argc >= 3 ? atoi(argv[2]) : 512;
    if (count < 1 || count > 512) {
        fprintf(stderr, "make_bench_package: COUNT is 1 to 512\n");
        return 2;
    }
    const char *kind = argc == 4 ? argv[3] : "mixed";
    if (strcmp(kind, "mixed") != 0 && strcmp(kind, "direct") != 0) {
        fprintf(stderr, "make_bench_package: the kind is mixed or direct\n");
        return 2;
    }
    const std::vector<Bytes> kinds = strcmp(kind, "mixed") == 0 ? mixed_kinds() : direct_kinds();
    for (const Bytes &k : kinds)
        if (k.size() > 307200) {
            fprintf(stderr, "make_bench_package: a block of %zu bytes is over 307,200\n", k.size());
            return 1;
        }
    std::vector<Bytes> blocks;
    for (int i = 0; i < count; i++) blocks.push_back(kinds[static_cast<size_t>(i) % kinds.size()]);
    write_file(argv[1], build_package(blocks));
    return 0;
}
