// Writes the seed corpora of the three fuzz targets, made with the fixture
// builder: blocks of every method and opcode for the decompressor,
// single-block files and packages of all three pixel modes, with entries the
// walk skips, for the whole walk, and records for the compressor.
//   make_seeds <walk folder> <unpack folder> <encode folder>
#include <algorithm>
#include <cstdio>
#include <string>

#include "fixture.h"

static int seed_count = 0;

static void put_seed(const std::string &dir, const std::string &name, const Bytes &bytes) {
    write_file(dir + "/" + name, bytes);
    seed_count++;
}

static Bytes record_direct15(int width, int height, uint32_t seed) {
    return tim_direct15(static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                        picture15(width, height, seed));
}

// Mode 9: `tables` tables of 256 colours, 2 * row_units pixels a row.
static Bytes record_indexed8(int row_units, int height, int tables, uint32_t seed,
                             uint32_t clut_gap = 0) {
    return tim_indexed(9, 256, static_cast<uint8_t>(tables), palette15(256 * tables, seed),
                       static_cast<uint16_t>(row_units), static_cast<uint16_t>(height),
                       picture_indices(2 * row_units, height, 256, seed), clut_gap);
}

// Mode 8: `tables` tables of 16 colours, 4 * row_units pixels a row.
static Bytes record_indexed4(int row_units, int height, int tables, uint32_t seed) {
    return tim_indexed(8, 16, static_cast<uint8_t>(tables), palette15(16 * tables, seed),
                       static_cast<uint16_t>(row_units), static_cast<uint16_t>(height),
                       pack_nibbles(picture_indices(4 * row_units, height, 16, seed)));
}

// The worked example of a method 2 block: every kind of run and an
// overlapping back reference, 65 bytes out.
static Bytes worked_example() {
    return {0x02, 0x00, 0x00, 0x00, 0x00, 0x11, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
            0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0xC2, 0x3F, 0x45, 0x2E, 0x80,
            0x30, 0x31, 0xBF, 0x03, 0x00, 0x58, 0x59, 0x7F, 0x03, 0x00, 0x5A, 0xD3, 0x3F, 0x00};
}

// Every opcode at its smallest and largest count, and back references of
// every index at both ends of their reach.
static Bytes every_opcode(uint8_t method_byte) {
    Bytes s = block_head(method_byte);
    op_literal(s, {1});
    op_literal(s, Bytes(63, 7));
    op_byte_run(s, 3, 0x11);
    op_byte_run(s, 65, 0x22);
    op_long_byte_run(s, 0, 0x33);
    op_long_byte_run(s, 2600, 0x44);  // enough output for the longest reach
    op_pair_run(s, 2, 0x55, 0x66);
    op_pair_run(s, 64, 0x77, 0x88);
    op_long_pair_run(s, 0, 0x99, 0xAA);
    op_long_pair_run(s, 257, 0xBB, 0xCC);
    for (int index = 0; index < 4; index++) {
        op_back_ref(s, 3, index, 0);
        op_back_ref(s, 66, index, 63);
    }
    op_end(s);
    return s;
}

static void unpack_seeds(const std::string &dir) {
    put_seed(dir, "worked_example", worked_example());
    for (uint8_t m : {0x01, 0x02, 0x81, 0x82})
        put_seed(dir, "every_opcode_" + std::to_string(m), every_opcode(m));
    put_seed(dir, "stored", stored_block(record_direct15(4, 2, 1)));
    put_seed(dir, "stored_bit7", stored_block(record_indexed4(2, 2, 1, 2), 0x80));
    put_seed(dir, "stored_empty", block_head(0x00, 0));
    for (uint8_t m : {0x03, 0x7F, 0x83, 0xFF})
        put_seed(dir, "method_" + std::to_string(m), block_head(m, 4));
    Bytes empty = block_head(0x02);
    op_end(empty);
    put_seed(dir, "end_first", empty);

    Bytes no_end = encode_block(0x02, record_indexed8(4, 4, 1, 3));
    no_end.pop_back();
    put_seed(dir, "no_end_code", no_end);
    Bytes early_ref = block_head(0x02);
    op_literal(early_ref, {1, 2, 3, 4, 5});
    op_back_ref(early_ref, 3, 0, 63);
    op_end(early_ref);
    put_seed(dir, "ref_before_start", early_ref);
    // 14 long runs of 65,535 and one of 4,110 fill pixel_buf exactly.
    Bytes full = block_head(0x01);
    for (int i = 0; i < 14; i++) op_long_byte_run(full, 65535, static_cast<uint8_t>(i));
    op_long_byte_run(full, 4110, 0xEE);
    op_end(full);
    put_seed(dir, "fills_destination", full);
    full.insert(full.end() - 1, {0x40, 0x01});
    put_seed(dir, "past_destination", full);
}

static void walk_seeds(const std::string &dir) {
    const Bytes direct = record_direct15(8, 4, 11);
    const Bytes indexed8 = record_indexed8(4, 4, 1, 12);
    const Bytes indexed4 = record_indexed4(2, 4, 1, 13);
    int n = 0;
    for (const Bytes *rec : {&direct, &indexed8, &indexed4}) {
        put_seed(dir, "single_stored_" + std::to_string(n), stored_block(*rec));
        for (uint8_t m : {0x01, 0x02, 0x81, 0x82})
            put_seed(dir, "single_m" + std::to_string(m) + "_" + std::to_string(n),
                     encode_block(m, *rec));
        n++;
    }
    put_seed(dir, "single_picture", encode_block(0x02, record_indexed8(32, 32, 1, 14)));

    // Entries the walk passes over: an unknown method, a stored length of 0,
    // a stream that begins with its end code, a record of pixel mode 3.
    Bytes mode3 = direct;
    mode3[4] = 3;
    Bytes end_first = block_head(0x01);
    op_end(end_first);
    put_seed(dir, "package_mixed",
             build_package({encode_block(0x01, direct), block_head(0x05, 9), stored_block(indexed8),
                            block_head(0x00, 0), encode_block(0x82, indexed4), end_first,
                            stored_block(mode3)}));
    put_seed(dir, "package_tables",
             build_package({stored_block(record_indexed4(2, 2, 16, 15)),
                            encode_block(0x02, record_indexed8(2, 2, 2, 16, 6)),
                            stored_block(record_direct15(0, 3, 17))}));

    // One block reached from several entries, the data found through
    // data_base, and an entry count beyond the directory.
    const Bytes block = encode_block(0x02, indexed8);
    Bytes shared = package_header(5, 36, 64);
    for (int i = 0; i < 3; i++) put_dir_entry(shared, 0, static_cast<uint32_t>(block.size()));
    shared.resize(64, 0);
    shared.insert(shared.end(), block.begin(), block.end());
    put_seed(dir, "package_shared_block", shared);
}

// The compressor's input: a selector (even: method 1 or 2 by bit 1, bit 7
// kept; odd: a distance table made of the next four bytes), four head bytes
// and the record.
static Bytes encode_input(uint8_t selector, const Bytes &head, const Bytes &record) {
    // Sized once and filled in place: g++ 12 sees false bounds faults in
    // insert() of an inlined one-byte vector.
    Bytes b(1 + head.size() + record.size());
    b[0] = selector;
    std::copy(head.begin(), head.end(), b.begin() + 1);
    std::copy(record.begin(), record.end(), b.begin() + 1 + static_cast<std::ptrdiff_t>(head.size()));
    return b;
}

static void encode_seeds(const std::string &dir) {
    const Bytes head = {0x12, 0x34, 0x56, 0x78};
    const Bytes short_table = {9, 10, 11, 12};  // distances 1 to 4
    const Bytes wide_table = {72, 90, 110, 127};  // 64 and more: every reach inside
    Bytes runs;
    for (int n : {1, 2, 3, 65, 66, 200}) runs.insert(runs.end(), static_cast<size_t>(n), static_cast<uint8_t>(n));
    for (int k = 0; k < 70; k++) runs.insert(runs.end(), {0xAB, 0xCD});
    const Bytes records[] = {
        record_direct15(16, 8, 21), record_indexed8(8, 16, 1, 22), record_indexed4(4, 16, 1, 23), runs,
        Bytes{}, Bytes{7},
    };
    int n = 0;
    for (const Bytes &r : records) {
        const std::string tag = std::to_string(n++);
        put_seed(dir, "m1_" + tag, encode_input(0x00, head, r));
        put_seed(dir, "m2_bit7_" + tag, encode_input(0x82, head, r));
        put_seed(dir, "short_table_" + tag, encode_input(0x01, short_table, r));
        put_seed(dir, "wide_table_" + tag, encode_input(0x01, wide_table, r));
    }
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: make_seeds <walk folder> <unpack folder> <encode folder>\n");
        return 2;
    }
    walk_seeds(argv[1]);
    unpack_seeds(argv[2]);
    encode_seeds(argv[3]);
    printf("%d seeds\n", seed_count);
    return 0;
}
