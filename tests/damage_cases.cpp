#include "damage_cases.h"

#include <algorithm>

namespace {

// --- good blocks, small, one of each pixel mode ------------------------------

Bytes record9() {  // 8 x 3 pixels, one table of 256 colours
    return tim_indexed(9, 256, 1, palette15(256, 91), 4, 3, picture_indices(8, 3, 256, 92));
}
Bytes record8() {  // 8 x 3 pixels, one table of 16 colours
    return tim_indexed(8, 16, 1, palette15(16, 81), 2, 3,
                       pack_nibbles(picture_indices(8, 3, 16, 82)));
}
Bytes record2() { return tim_direct15(5, 3, picture15(5, 3, 21)); }  // 5 x 3 pixels

Bytes good9() { return encode_block(0x02, record9()); }
Bytes good2() { return encode_block(0x01, record2()); }
Bytes good8() { return stored_block(record8()); }

// --- building damaged files ----------------------------------------------------

struct Entry {
    uint32_t offset;  // block_offset, counted from data_base
    uint32_t size;    // block_size
};

// Header, `entries` as the directory, then `data` at data_base. Unless given,
// dir_size covers the entries and data_base lies right behind them; `gap`
// bytes go between the directory and data_base.
Bytes package(const std::vector<Entry> &entries, const Bytes &data, int entry_count = -1,
              int64_t dir_size = -1, const Bytes &gap = {}) {
    const auto dir_bytes = static_cast<uint32_t>(12 * entries.size());
    const uint32_t data_base = 28 + dir_bytes + static_cast<uint32_t>(gap.size());
    Bytes file = package_header(
        static_cast<uint16_t>(entry_count >= 0 ? entry_count : static_cast<int>(entries.size())),
        dir_size >= 0 ? static_cast<uint32_t>(dir_size) : dir_bytes, data_base);
    for (const Entry &e : entries) put_dir_entry(file, e.offset, e.size);
    file.insert(file.end(), gap.begin(), gap.end());
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Where each block lands when `blocks` are laid out one after another.
std::vector<Entry> layout(const std::vector<Bytes> &blocks, Bytes &data) {
    std::vector<Entry> entries;
    data.clear();
    for (const Bytes &b : blocks) {
        entries.push_back({static_cast<uint32_t>(data.size()), static_cast<uint32_t>(b.size())});
        data.insert(data.end(), b.begin(), b.end());
    }
    return entries;
}

Bytes concat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes cut(Bytes b, size_t drop) {
    b.resize(b.size() - drop);
    return b;
}

// A block of method 1 that writes `record_head`, then `pair_bytes` bytes of
// the colour word 0x1234, then zeros up to `total` bytes, then the opcodes
// `extra`: records that fill pixel_buf, built without a slow encoder.
Bytes long_stream(const Bytes &record_head, int64_t pair_bytes, int64_t total,
                  const Bytes &extra = {}) {
    Bytes s = block_head(0x01);
    for (size_t i = 0; i < record_head.size(); i += 63) {
        const size_t end = std::min(i + 63, record_head.size());
        op_literal(s, Bytes(record_head.begin() + static_cast<long>(i),
                            record_head.begin() + static_cast<long>(end)));
    }
    for (int64_t left = pair_bytes / 2; left > 0; left -= 65535)
        op_long_pair_run(s, static_cast<uint16_t>(std::min<int64_t>(left, 65535)), 0x34, 0x12);
    for (int64_t left = total - static_cast<int64_t>(record_head.size()) - pair_bytes; left > 0;
         left -= 65535)
        op_long_byte_run(s, static_cast<uint16_t>(std::min<int64_t>(left, 65535)), 0);
    s.insert(s.end(), extra.begin(), extra.end());
    op_end(s);
    return s;
}

// The 20 header bytes of a mode-2 record of width x height pixels.
Bytes direct15_head(uint16_t width, uint16_t height) {
    Bytes r = tim_direct15(width, height, {});
    r.resize(20);
    return r;
}

void add(std::vector<DamageCase> &cases, std::string name, Bytes input,
         std::vector<Output> outputs, int exit_code = 0, std::string message = "",
         std::vector<std::string> full_links = {}) {
    cases.push_back({std::move(name), std::move(input), std::move(outputs), exit_code,
                     std::move(message), std::move(full_links)});
}


}  // namespace

std::vector<DamageCase> damage_cases() {
    std::vector<DamageCase> cases;
    Bytes data;

    // The file is shorter than the 28-byte header. It is read as one block:
    // a block that short can still be whole, and a cut package header is not.
    {
        const Bytes tiny = stored_block(tim_direct15(1, 1, {0x7FFF}));  // 27 bytes
        add(cases, "header_short_whole_block", tiny, {{"IN.BMP", {}, 58}});
        add(cases, "header_short_package", cut(package_header(1, 12, 40), 4), {});
        add(cases, "header_short_empty_file", {}, {});
    }

    // A truncated package: cut inside the last block, or inside the directory.
    {
        const Bytes full = package(layout({good9(), good2(), good9()}, data), data);
        add(cases, "truncated_in_last_block", cut(full, 10),
                         {{"IN00.BMP", good9()}, {"IN01.BMP", good2()}});
        add(cases, "truncated_in_directory", Bytes(full.begin(), full.begin() + 28 + 18), {});
    }

    // dir_size over 6,144: the directory is read as far as dir_buf reaches.
    {
        const auto entries = layout({good9(), good2()}, data);
        add(cases, "dir_size_over_limit", package(entries, data, -1, 0xFFFFFF),
                         {{"IN00.BMP", good9()}, {"IN01.BMP", good2()}});
        // 514 entries: those past the 512 that fit dir_buf are never reached,
        // though they name a good block.
        Bytes blocks = concat(good9(), block_head(0x03, 4));
        const auto good_at = Entry{0, static_cast<uint32_t>(good9().size())};
        const auto bad_at = Entry{good_at.size, 5};
        std::vector<Entry> many(514, bad_at);
        many[0] = many[511] = many[512] = many[513] = good_at;
        add(cases, "dir_size_over_limit_514_entries", package(many, blocks),
                         {{"IN00.BMP", good9()}, {"INVF.BMP", good9()}});
    }

    // entry_count beyond the directory read: dir_size holds two and a half
    // entries; the three entries behind them are never read as entries.
    {
        const Bytes g = good9();
        const auto n = static_cast<uint32_t>(g.size());
        std::vector<Entry> five = {{0, n}, {n, n}, {0, n}, {n, n}, {0, n}};
        add(cases, "entry_count_beyond_directory",
                         package(five, concat(g, g), 5, 30),
                         {{"IN00.BMP", g}, {"IN01.BMP", g}});
    }

    // data_base + block_offset past the end of the file, or over 32 bits. The
    // overflowing sum would wrap to a good block in front of data_base.
    {
        auto entries = layout({good9(), good2(), good8()}, data);
        auto past = entries;
        past[1].offset = 1000000;
        add(cases, "block_offset_past_end", package(past, data),
                         {{"IN00.BMP", good9()}, {"IN02.BMP", good8()}});
        const Bytes hidden = good2();
        const uint32_t data_base = 28 + 36 + static_cast<uint32_t>(hidden.size());
        auto wrap = entries;
        wrap[1] = {static_cast<uint32_t>(0x100000000 - data_base + 28 + 36), entries[1].size};
        add(cases, "block_offset_overflows_32_bits", package(wrap, data, -1, -1, hidden),
                         {{"IN00.BMP", good9()}, {"IN02.BMP", good8()}});
    }

    // block_size over 307,200 is skipped, though the block there is good; a
    // block_size within the limit that runs past the end of the file loads
    // what is there, and a block that is all there still converts.
    {
        auto entries = layout({good9(), good2(), good8()}, data);
        entries[1].size = 307201;
        entries[2].size = 307200;
        add(cases, "block_size_over_limit_or_past_end", package(entries, data),
                         {{"IN00.BMP", good9()}, {"IN02.BMP", good8()}});
    }

    // A single-block file over 307,200 bytes; one of exactly 307,200 (a good
    // block and trailing bytes) converts.
    {
        Bytes at_limit = good9();
        at_limit.resize(307200, 0xEE);
        add(cases, "single_block_at_limit", at_limit, {{"IN.BMP", good9()}});
        Bytes over = at_limit;
        over.push_back(0xEE);
        add(cases, "single_block_over_limit", over, {});
    }

    // A stream without its end code, or whose last opcode wants more bytes
    // than were loaded. Entry 0 is a good stream; the entries behind it are
    // the same stream cut short, so packed_buf still holds the missing bytes
    // from entry 0 right behind the loaded ones: cut by its end code, inside
    // a literal run, between a pair run's operands, inside a long byte run's
    // count.
    {
        Bytes s = block_head(0x02);
        const Bytes rec = record9();
        for (size_t i = 0; i < rec.size(); i += 63)
            op_literal(s, Bytes(rec.begin() + static_cast<long>(i),
                                rec.begin() + static_cast<long>(std::min(i + 63, rec.size()))));
        const size_t pair_at = s.size();
        op_pair_run(s, 2, 0x11, 0x22);
        const size_t long_at = s.size();
        op_long_byte_run(s, 3, 0x33);
        op_end(s);
        const Bytes in_literal(s.begin(), s.begin() + static_cast<long>(pair_at - 4));
        const Bytes in_pair(s.begin(), s.begin() + static_cast<long>(pair_at + 2));
        const Bytes in_count(s.begin(), s.begin() + static_cast<long>(long_at + 2));
        const auto entries = layout({s, cut(s, 1), in_literal, in_pair, in_count, good2()}, data);
        add(cases, "stream_without_end_code", package(entries, data),
            {{"IN00.BMP", s}, {"IN05.BMP", good2()}});
    }

    // Streams that fill packed_buf to its last byte and end in an opcode
    // whose operands would lie behind it: the decoder must not read past the
    // buffer to find them (the sanitizer build and the fuzz targets' guard
    // pages see such a read).
    {
        std::vector<Bytes> tails = {{0x3F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                                    {0x7F, 0x05},
                                    {0xBF, 0x05, 0x00},
                                    {0x80, 0x11},
                                    {0x40},
                                    {0xC0}};
        std::vector<Bytes> blocks;
        for (const Bytes &tail : tails) {
            Bytes b = block_head(0x02);
            if ((307200 - b.size() - tail.size()) % 2 != 0) b.insert(b.end(), {0x02, 0xAB, 0xCD});
            while (b.size() + tail.size() < 307200) b.insert(b.end(), {0x01, 0xAB});
            b.insert(b.end(), tail.begin(), tail.end());
            blocks.push_back(b);
        }
        blocks.push_back(good2());
        const auto entries = layout(blocks, data);
        add(cases, "stream_cut_at_end_of_packed_buf", package(entries, data), {{"IN06.BMP", good2()}});
    }

    // A back reference before the start of the output, in the pixels of an
    // otherwise good record: method 2 reaching 21 bytes back after 20 (one
    // byte before the start), method 1 reaching 257 back after 256. Reaching
    // exactly to the start is good.
    {
        const Bytes head = direct15_head(4, 1);
        Bytes at_start = block_head(0x02);
        op_literal(at_start, head);
        op_back_ref(at_start, 8, 0, 60);  // 80 - 60 = 20: from byte 0
        op_end(at_start);
        Bytes m2 = block_head(0x02);
        op_literal(m2, head);
        op_back_ref(m2, 8, 0, 59);  // 80 - 59 = 21: from byte -1
        op_end(m2);
        Bytes m1 = block_head(0x01);
        op_literal(m1, direct15_head(130, 1));
        op_long_byte_run(m1, 236, 9);
        op_back_ref(m1, 24, 0, 63);  // 320 - 63 = 257 after 256
        op_end(m1);
        const auto entries = layout({at_start, m2, m1, good2()}, data);
        add(cases, "back_reference_before_start", package(entries, data),
            {{"IN00.BMP", at_start}, {"IN03.BMP", good2()}});
    }

    // Output past the end of pixel_buf: a 640 x 480 record padded to exactly
    // 921,600 bytes converts; a literal, byte run, pair run or back reference
    // behind it that writes past the end makes the block skipped.
    {
        Bytes literal, byte_run, pair_run, back_ref;
        op_literal(literal, {1, 2, 3});
        op_byte_run(byte_run, 3, 0);
        op_pair_run(pair_run, 2, 0x34, 0x12);
        op_back_ref(back_ref, 3, 0, 0);
        const Bytes head = direct15_head(640, 480);
        const Bytes exact = long_stream(head, 614400, 921600);
        std::vector<Bytes> blocks = {exact};
        for (const Bytes *extra : {&literal, &byte_run, &pair_run, &back_ref})
            blocks.push_back(long_stream(head, 614400, 921600, *extra));
        blocks.push_back(good9());
        const auto entries = layout(blocks, data);
        add(cases, "output_past_pixel_buf", package(entries, data),
            {{"IN00.BMP", exact, 921654}, {"IN05.BMP", good9()}});
    }

    // A method 0 stored length beyond the loaded bytes or over 921,600.
    // Entry 1 is entry 0 cut by one byte, the missing byte still standing in
    // packed_buf from entry 0.
    {
        Bytes huge = block_head(0x00, 921601);
        huge.resize(600, 0);
        const auto entries = layout({good8(), cut(good8(), 1), huge, good2()}, data);
        add(cases, "stored_length_beyond_loaded_or_over_limit", package(entries, data),
                         {{"IN00.BMP", good8()}, {"IN03.BMP", good2()}});
    }

    // A colour-table length L that puts the pixel block outside the record.
    // Entry 1 is entry 0's record cut after 100 bytes: its colour table is
    // whole, and its L still points at entry 0's pixel block (at 252), which
    // stands in pixel_buf behind the 100 bytes unpacked.
    {
        const Bytes gapped = tim_indexed(9, 16, 1, palette15(16, 93), 4, 3,
                                         picture_indices(8, 3, 16, 94), 200);
        Bytes far = record9();
        far[8] = far[9] = far[10] = 0xFF;
        Bytes head_cut = record9();  // pixel block head only half inside
        const uint32_t l = static_cast<uint32_t>(head_cut.size()) - 8 - 6;
        head_cut[8] = static_cast<uint8_t>(l);
        head_cut[9] = static_cast<uint8_t>(l >> 8);
        head_cut[10] = static_cast<uint8_t>(l >> 16);
        const Bytes stale = stored_block(Bytes(gapped.begin(), gapped.begin() + 100));
        const auto entries = layout(
            {stored_block(gapped), stale, stored_block(far), stored_block(head_cut), good2()},
            data);
        add(cases, "clut_length_outside_record", package(entries, data),
                         {{"IN00.BMP", stored_block(gapped)}, {"IN04.BMP", good2()}});
    }

    // Colour tables of more than 256 words: the first 256 words are taken and
    // the image is written as if the first table were the only one.
    {
        const auto pal = palette15(512, 55);
        const Bytes rows = picture_indices(8, 3, 256, 56);
        const Bytes two_tables = tim_indexed(9, 256, 2, pal, 4, 3, rows);
        const Bytes one_table = tim_indexed(9, 256, 1, {pal.begin(), pal.begin() + 256}, 4, 3, rows);
        const Bytes rows4 = pack_nibbles(picture_indices(8, 3, 16, 57));
        const Bytes many4 = tim_indexed(8, 16, 17, palette15(272, 58), 2, 3, rows4);
        const auto pal4 = palette15(272, 58);
        const Bytes one4 = tim_indexed(8, 16, 1, {pal4.begin(), pal4.begin() + 16}, 2, 3, rows4);
        // Claims 65,535 colours in each of 255 tables but holds 256 words.
        Bytes claims = one_table;
        claims[16] = claims[17] = 0xFF;
        claims[18] = 0xFF;
        const auto entries =
            layout({stored_block(two_tables), stored_block(many4), stored_block(claims)}, data);
        add(cases, "clut_over_256_words", package(entries, data),
                         {{"IN00.BMP", stored_block(one_table)},
                          {"IN01.BMP", stored_block(one4)},
                          {"IN02.BMP", stored_block(one_table)}});
    }

    // Pixel rows past the unpacked bytes: each record claims one row more
    // than it holds, in all three modes. Entry 0 leaves a larger record in
    // pixel_buf, so the missing rows' bytes are there, only not unpacked.
    {
        Bytes tall9 = record9();
        tall9[tall9.size() - 24 - 2] = 4;  // pixel block H
        Bytes tall8 = record8();
        tall8[tall8.size() - 12 - 2] = 4;
        Bytes tall2 = record2();
        tall2[18] = 4;
        const Bytes big = tim_direct15(64, 64, picture15(64, 64, 3));
        const auto entries = layout({stored_block(big), stored_block(tall9), stored_block(tall8),
                                     stored_block(tall2), good8()},
                                    data);
        add(cases, "pixel_rows_past_unpacked", package(entries, data),
                         {{"IN00.BMP", stored_block(big)}, {"IN04.BMP", good8()}});
    }

    // A mode-2 image of more than 307,200 pixels cannot be widened in
    // pixel_buf: 640 x 481 is skipped.
    {
        const Bytes over = long_stream(direct15_head(640, 481), 615680, 615700);
        const auto entries = layout({over, good9()}, data);
        add(cases, "direct_colour_over_307200_pixels", package(entries, data),
                         {{"IN01.BMP", good9()}});
    }

    // A width or a height of 0: written, headers (and palette) only.
    {
        const Bytes w0 = tim_direct15(0, 3, {});
        const Bytes h0 = tim_direct15(4, 0, {});
        const Bytes w0_9 = tim_indexed(9, 256, 1, palette15(256, 7), 0, 3, {});
        const Bytes h0_8 = tim_indexed(8, 16, 1, palette15(16, 8), 2, 0, {});
        const auto entries = layout({stored_block(w0), stored_block(h0), stored_block(w0_9),
                                     stored_block(h0_8)},
                                    data);
        add(cases, "width_or_height_zero", package(entries, data),
                         {{"IN00.BMP", {}, 54},
                          {"IN01.BMP", {}, 54},
                          {"IN02.BMP", {}, 1078},
                          {"IN03.BMP", {}, 118}});
    }

    // A failed write ends the run with a message and exit code 1: the files
    // written before stay, the later entries are not extracted.
    {
        const auto entries = layout({good9(), good2(), good8()}, data);
        const Bytes pkg = package(entries, data);
        add(cases, "failed_write_24_bit", pkg, {{"IN00.BMP", good9()}}, 1,
                         "file write error![{dir}/IN01.BMP]\n", {"IN01.BMP"});
        add(cases, "failed_write_indexed", pkg, {}, 1, "file write error![{dir}/IN00.BMP]\n",
                         {"IN00.BMP"});
    }
    return cases;
}

