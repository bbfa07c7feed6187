// Writes the package for the whole-run comparison: `count` entries of
// 640 x 480 images (default 512, the most a directory holds), cycling over
// the three pixel modes and the block methods that hold them. A few distinct
// blocks are encoded once and repeated, which keeps the generator quick.
#include <cstdio>
#include <cstdlib>

#include "fixture.h"

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: make_bench_package OUTPUT.PKG [COUNT]\n");
        return 2;
    }
    const int count = argc == 3 ? atoi(argv[2]) : 512;
    if (count < 1 || count > 512) {
        fprintf(stderr, "make_bench_package: COUNT is 1 to 512\n");
        return 2;
    }
    constexpr int w = 640;
    constexpr int h = 480;
    const Bytes rgb = tim_direct15(w, h, picture15(w, h, 15));
    const Bytes idx8 = tim_indexed(9, 256, 1, palette15(256, 9), w / 2, h, picture_indices(w, h, 256, 9));
    const Bytes idx4 = tim_indexed(8, 16, 1, palette15(16, 8), w / 4, h,
                                   pack_nibbles(picture_indices(w, h, 16, 8)));
    // 640 x 480 records of modes 2 and 9 are larger than a block may be, so
    // only the 4-bit one can also be stored as it is; method 2 cannot reach a
    // row back in 15-bit colour at this width, so that image takes method 1.
    const Bytes rgb2 = tim_direct15(w, h, picture15(w, h, 16));
    const Bytes kinds[6] = {encode_block(1, rgb),  encode_block(1, rgb2), encode_block(1, idx8),
                            encode_block(2, idx8), stored_block(idx4),    encode_block(2, idx4)};
    std::vector<Bytes> blocks;
    for (int i = 0; i < count; i++) blocks.push_back(kinds[i % 6]);
    write_file(argv[1], build_package(blocks));
    return 0;
}
