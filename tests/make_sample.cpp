// Writes the sample package shipped in samples/: images of all three pixel
// modes in blocks of all three methods, entries that are skipped, and enough
// entries that a letter appears in an output name.
#include <cstdio>

#include "fixture.h"

static Bytes direct15_record(int w, int h, uint32_t seed) {
    return tim_direct15(static_cast<uint16_t>(w), static_cast<uint16_t>(h), picture15(w, h, seed));
}

static Bytes indexed8_record(int w, int h, uint32_t seed) {
    return tim_indexed(9, 256, 1, palette15(256, seed), static_cast<uint16_t>(w / 2),
                       static_cast<uint16_t>(h), picture_indices(w, h, 256, seed));
}

static Bytes indexed4_record(int w, int h, uint32_t seed) {
    return tim_indexed(8, 16, 1, palette15(16, seed), static_cast<uint16_t>(w / 4),
                       static_cast<uint16_t>(h), pack_nibbles(picture_indices(w, h, 16, seed)));
}

Bytes sample_package() {
    std::vector<Bytes> blocks;
    const uint8_t methods[3] = {0x00, 0x01, 0x02};
    for (int i = 0; i < 18; i++) {
        const uint8_t method = methods[i % 3];
        Bytes record;
        switch (i % 3) {
            case 0: record = direct15_record(64 + 8 * (i % 4), 48, 100 + i); break;
            case 1: record = indexed8_record(96, 64, 200 + i); break;
            default: record = indexed4_record(64, 64, 300 + i); break;
        }
        if (i % 9 == 4) record[4] = 3;  // an unknown pixel mode: passed over
        Bytes block = method == 0 ? stored_block(record) : encode_block(method, record);
        if (i == 7) block[0] = 0x05;  // an unknown method: passed over
        blocks.push_back(block);
    }
    return build_package(blocks);
}

#ifndef SAMPLE_NO_MAIN
int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_sample OUTPUT.PKG\n");
        return 2;
    }
    write_file(argv[1], sample_package());
    return 0;
}
#endif
