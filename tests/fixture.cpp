/*
 * Builds little-endian byte vectors from the bottom up: the put and op functions append to a
 * caller's vector, and the record, block and package builders call them in the exact order of the
 * layout. A record from a tim function can be wrapped by stored_block or encode_block, and the
 * resulting blocks joined by build_package. encode_block and reference_unpack share one table of
 * distances, so both must agree on every opcode's bias. The picture functions draw from a
 * generator whose state is passed by reference, which makes the order of draws part of the result.
 */
#include "fixture.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

void put16(Bytes &b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Each wider writer calls the narrower one and adds the next higher byte, so 0x123456 goes out as
// 56 34 12. Bits above the written width are dropped without an error.
void put24(Bytes &b, uint32_t v) {
    put16(b, v);
    b.push_back(static_cast<uint8_t>(v >> 16));
}
void put32(Bytes &b, uint32_t v) {
    put24(b, v);
    b.push_back(static_cast<uint8_t>(v >> 24));
}

static void put_zeros(Bytes &b, size_t n) { b.insert(b.end(), n, 0); }

// Bytes the program does not read get a value that is not zero, so that a
// field read one byte too wide takes in something that shows.
constexpr uint8_t unread_byte = 0xA5;
static void put_unread(Bytes &b, size_t n) { b.insert(b.end(), n, unread_byte); }

Bytes tim_direct15(uint16_t width, uint16_t height, const std::vector<uint16_t> &pixels) {
    Bytes r;
    put32(r, 0x10);  // ID
    put32(r, 2);     // flags: mode 2
    // The block length counts itself (4 bytes) and the four 16-bit fields after it (8), hence the
    // 12. A 2 by 2 image gives 12 + 8 = 20. The pixel count is not checked against width and
    // height.
    put32(r, 12 + 2u * width * height);
    put16(r, 0);  // DX
    put16(r, 0);  // DY
    put16(r, width);
    put16(r, height);
    for (uint16_t p : pixels) put16(r, p);
    return r;
}

Bytes tim_indexed(uint8_t mode, uint16_t colours_per_table, uint8_t tables,
                  const std::vector<uint16_t> &clut, uint16_t row_units, uint16_t height,
                  const Bytes &rows, uint32_t clut_gap) {
    Bytes r;
    put32(r, 0x10);
    put32(r, 8u | mode);  // bit 3: has a colour table
    // With 16 colours, one table and no gap this is 12 + 32 = 44. The gap is counted in the
    // length, so a reader that steps by the length still lands on the pixel block.
    put24(r, 12 + 2u * colours_per_table * tables + clut_gap);
    put_unread(r, 1);  // the length's high byte
    put16(r, 0);
    put16(r, 0);
    put16(r, colours_per_table);
    r.push_back(tables);
    put_unread(r, 1);  // the table count's high byte
    for (uint16_t c : clut) put16(r, c);
    put_zeros(r, clut_gap);
    // The length comes from the bytes really passed in, not from row_units and height, so a caller
    // can make the two disagree.
    put32(r, 12 + static_cast<uint32_t>(rows.size()));
    put16(r, 0);
    put16(r, 0);
    put16(r, row_units);
    put16(r, height);
    r.insert(r.end(), rows.begin(), rows.end());
    return r;
}

Bytes block_head(uint8_t method_byte, uint32_t stored_len, uint8_t reserved) {
    Bytes b;
    b.push_back(method_byte);
    put24(b, stored_len);
    b.push_back(reserved);
    return b;
}

Bytes stored_block(const Bytes &record, uint8_t method_byte) {
    // The length is that of the record alone, without the five-byte head. reference_unpack checks
    // it as 5 + length against the block's size.
    Bytes b = block_head(method_byte, static_cast<uint32_t>(record.size()));
    b.insert(b.end(), record.begin(), record.end());
    return b;
}

static void require(bool ok, const char *what) {
    if (!ok) throw std::invalid_argument(what);
}

void op_literal(Bytes &s, const Bytes &bytes) {
    // The count is itself the opcode: 0 would read as the end mark and 64 (0x40) as a byte run of
    // 3, so both are refused.
    require(!bytes.empty() && bytes.size() <= 63, "literal run of 1..63 bytes");
    s.push_back(static_cast<uint8_t>(bytes.size()));
    s.insert(s.end(), bytes.begin(), bytes.end());
}
void op_byte_run(Bytes &s, int n, uint8_t value) {
    require(n >= 3 && n <= 65, "byte run of 3..65");
    // Lengths 3..65 map to 0x40..0x7E. The next code, 0x7F, marks the long form with a 16-bit
    // count.
    s.push_back(static_cast<uint8_t>(n + 0x3D));
    s.push_back(value);
}
// Takes any 16-bit count, even one the short form could hold or 0, for which reference_unpack
// produces no bytes.
void op_long_byte_run(Bytes &s, uint16_t n, uint8_t value) {
    s.push_back(0x7F);
    put16(s, n);
    s.push_back(value);
}
void op_pair_run(Bytes &s, int n, uint8_t first, uint8_t second) {
    require(n >= 2 && n <= 64, "pair run of 2..64");
    // Here n counts pairs, not bytes: 2..64 map to 0x80..0xBE, which leaves 0xBF for the long
    // form.
    s.push_back(static_cast<uint8_t>(n + 0x7E));
    s.push_back(first);
    s.push_back(second);
}
void op_long_pair_run(Bytes &s, uint16_t n, uint8_t first, uint8_t second) {
    s.push_back(0xBF);
    put16(s, n);
    s.push_back(first);
    s.push_back(second);
}
void op_back_ref(Bytes &s, int n, int index, int offset) {
    require(n >= 3 && n <= 66 && index >= 0 && index <= 3 && offset >= 0 && offset <= 63,
            "back reference of 3..66, index 0..3, offset 0..63");
    s.push_back(static_cast<uint8_t>(n + 0xBD));
    // The top two bits pick a base distance and the low six shorten it. Index 2 with offset 5 is
    // stored as 0x85; under method 1 that reaches back 1280 - 5 = 1275 bytes.
    s.push_back(static_cast<uint8_t>(index << 6 | offset));
}
void op_end(Bytes &s) { s.push_back(0x00); }

// Bit 7 is ignored, and anything other than method 1 gets the short table, so callers rule out
// other methods first. The tables are static, so the returned pointer stays valid.
static const int32_t *distances_for(uint8_t method_byte) {
    static const int32_t long_d[4] = {320, 640, 1280, 2560};
    static const int32_t short_d[4] = {80, 160, 320, 640};
    return (method_byte & 0x7F) == 1 ? long_d : short_d;
}

// Splits the waiting bytes into runs the literal opcode can hold: 150 bytes become 63, 63 and 24.
// Does nothing when none are waiting, so it can be called before every other opcode.
static void flush_literals(Bytes &s, Bytes &pending) {
    for (size_t i = 0; i < pending.size(); i += 63) {
        size_t n = pending.size() - i < 63 ? pending.size() - i : 63;
        op_literal(s, Bytes(pending.begin() + static_cast<long>(i),
                            pending.begin() + static_cast<long>(i + n)));
    }
    pending.clear();
}

// At each position it measures a byte run, a pair run and a back reference, and takes the one
// covering the most bytes; bytes that none covers wait in pending. The record 7 7 7 7 1 2 becomes,
// after the head, 41 07, then 02 01 02, then 00. An empty record gives just the head and the end
// mark.
Bytes encode_block(uint8_t method_byte, const Bytes &rec) {
    require((method_byte & 0x7F) == 1 || (method_byte & 0x7F) == 2, "method 1 or 2");
    const int32_t *dist = distances_for(method_byte);
    // The stored length stays 0 here; reference_unpack reads that field only for method 0 and
    // otherwise stops at the end mark.
    Bytes s = block_head(method_byte);
    Bytes pending;
    const size_t n = rec.size();
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && rec[i + run] == rec[i] && run < 65535) run++;
        size_t pairs = 0;
        // The first test makes sure a whole pair is left, so rec[i + 1] is never read past the
        // end.
        while (i + 2 * pairs + 1 < n && rec[i + 2 * pairs] == rec[i] &&
               rec[i + 2 * pairs + 1] == rec[i + 1] && pairs < 65535)
            pairs++;
        size_t ref_len = 0;
        int ref_index = 0, ref_offset = 0;
        for (int idx = 0; idx < 4 && ref_len < 66; idx++) {
            for (int off = 0; off < 64 && ref_len < 66; off++) {
                size_t gap = static_cast<size_t>(dist[idx] - off);
                // A source before the start of the record does not exist yet for the decoder,
                // which rejects it. The smallest gap is 80 - 63 = 17, but a match may be up to 66
                // long: it can run into its own output, which works because the decoder copies
                // byte by byte.
                if (gap > i) continue;
                size_t len = 0;
                while (len < 66 && i + len < n && rec[i + len] == rec[i + len - gap]) len++;
                // Strictly longer, so on a tie the first find stays: the lower index, then the
                // lower offset.
                if (len > ref_len) {
                    ref_len = len;
                    ref_index = idx;
                    ref_offset = off;
                }
            }
        }
        // Candidates are compared in bytes produced, so pairs count double. A flat stretch of
        // 100000 bytes stops run at its cap of 65535 but gives 50000 pairs, and is therefore
        // written as one long pair run.
        size_t best = 0;
        if (run >= 3) best = run;
        if (pairs >= 2 && 2 * pairs > best) best = 2 * pairs;
        if (ref_len >= 3 && ref_len > best) best = ref_len;
        if (best == 0) {
            pending.push_back(rec[i++]);
            continue;
        }
        // Waiting literals come earlier in the record than the opcode about to be written, so they
        // must go out first.
        flush_literals(s, pending);
        // On equal length a run is preferred to a reference, and a byte run to a pair run: four
        // equal bytes also make two pairs, but are written as a byte run.
        if (best == ref_len && ref_len > run && ref_len > 2 * pairs) {
            op_back_ref(s, static_cast<int>(ref_len), ref_index, ref_offset);
        } else if (best == run) {
            if (run <= 65) op_byte_run(s, static_cast<int>(run), rec[i]);
            else op_long_byte_run(s, static_cast<uint16_t>(run), rec[i]);
        } else {
            if (pairs <= 64) op_pair_run(s, static_cast<int>(pairs), rec[i], rec[i + 1]);
            else op_long_pair_run(s, static_cast<uint16_t>(pairs), rec[i], rec[i + 1]);
        }
        i += best;
    }
    flush_literals(s, pending);
    op_end(s);
    return s;
}

// Returns the number of bytes produced, or -1 for a block it rejects; after a failure in a
// compressed stream, out keeps what was produced up to then. A stream must reach its end mark, and
// bytes after that mark are ignored.
int32_t reference_unpack(const Bytes &block, Bytes &out) {
    constexpr size_t out_cap = 921600;
    out.clear();
    const size_t size = block.size();
    if (size < 1) return -1;
    const int method = block[0] & 0x7F;
    if (method > 2) return -1;
    if (method == 0) {
        if (size < 4) return -1;
        const size_t len = block[1] | block[2] << 8 | block[3] << 16;
        if (len == 0 || 5 + len > size) return -1;
        out.assign(block.begin() + 5, block.begin() + 5 + static_cast<long>(len));
        return static_cast<int32_t>(len);
    }
    const int32_t *dist = distances_for(block[0]);
    // The block may be shorter than its head; the check at the top of the loop then rejects it
    // before anything is read.
    size_t ip = 5;
    for (;;) {
        if (ip >= size) return -1;
        const int code = block[ip++];
        if (code == 0) return static_cast<int32_t>(out.size());
        if (code <= 0x3F) {
            for (int k = 0; k < code; k++) {
                if (ip >= size || out.size() >= out_cap) return -1;
                out.push_back(block[ip++]);
            }
        } else if (code <= 0x7F) {
            // Undoes the encoder's bias. For 0x7F the computed value is replaced by the 16-bit
            // count that follows.
            long n = code - 0x3D;
            if (code == 0x7F) {
                if (ip + 2 > size) return -1;
                n = block[ip] | block[ip + 1] << 8;
                ip += 2;
            }
            if (ip >= size) return -1;
            const uint8_t v = block[ip++];
            for (long k = 0; k < n; k++) {
                if (out.size() >= out_cap) return -1;
                out.push_back(v);
            }
        } else if (code <= 0xBF) {
            long n = code - 0x7E;
            if (code == 0xBF) {
                if (ip + 2 > size) return -1;
                n = block[ip] | block[ip + 1] << 8;
                ip += 2;
            }
            if (ip + 2 > size) return -1;
            const uint8_t a = block[ip], b = block[ip + 1];
            ip += 2;
            for (long k = 0; k < n; k++) {
                // Both bytes of a pair must fit, so a pair is never half written at the cap.
                if (out.size() + 2 > out_cap) return -1;
                out.push_back(a);
                out.push_back(b);
            }
        } else {
            const int n = code - 0xBD;
            if (ip >= size) return -1;
            const int ref = block[ip++];
            // With 400 bytes out under method 1, the byte 0x05 gives 400 - 320 + 5 = 85, while
            // 0x45 gives 400 - 640 + 5 = -235 and is rejected.
            const long src = static_cast<long>(out.size()) - dist[ref >> 6] + (ref & 0x3F);
            if (src < 0) return -1;
            for (int k = 0; k < n; k++) {
                if (out.size() >= out_cap) return -1;
                // The source index grows together with out, so it stays below the current size and
                // may read bytes this same loop has just added.
                out.push_back(out[static_cast<size_t>(src + k)]);
            }
        }
    }
}

// The fields add up to 28 bytes, the figure build_package uses to place the data; a change in
// width here has to be made there too.
Bytes package_header(uint16_t entry_count, uint32_t dir_size, uint32_t data_base) {
    Bytes b = {'P', 'A', 'C', 'O'};
    put_unread(b, 4);
    put16(b, entry_count);
    put_unread(b, 6);
    put24(b, dir_size);
    put_unread(b, 1);
    put24(b, data_base);
    put_unread(b, 5);
    return b;
}

void put_dir_entry(Bytes &b, uint32_t block_offset, uint32_t block_size) {
    put32(b, block_offset);
    put24(b, block_size);
    put_unread(b, 5);
}

Bytes build_package(const std::vector<Bytes> &blocks) {
    // 12 is the size of one entry from put_dir_entry. Two blocks give a directory of 24 bytes and
    // a data base of 28 + 24 = 52.
    const uint32_t dir_size = 12 * static_cast<uint32_t>(blocks.size());
    Bytes b = package_header(static_cast<uint16_t>(blocks.size()), dir_size, 28 + dir_size);
    // Offsets count from the data base, not from the start of the package, so the first block is
    // at 0. The blocks must then be appended in the same order, without padding.
    uint32_t offset = 0;
    for (const Bytes &block : blocks) {
        put_dir_entry(b, offset, static_cast<uint32_t>(block.size()));
        offset += static_cast<uint32_t>(block.size());
    }
    for (const Bytes &block : blocks) b.insert(b.end(), block.begin(), block.end());
    return b;
}

// An xorshift step. A state of 0 would stay 0 for good, which is why callers seed with seed | 1;
// seeds 2 and 3 therefore give the same sequence.
static uint32_t next_random(uint32_t &state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Four bands: flat tiles, a horizontal gradient, two-colour stripes, noise.
static int picture_value(int x, int y, int width, int height, int range, uint32_t &rng) {
    // Rows 0..height-1 map to bands 0..3. Only the last band draws from rng, so the seed changes
    // just the noise.
    const int band = height > 0 ? y * 4 / height : 0;
    switch (band) {
        case 0: return ((x / 16 + y / 16) * 7) % range;
        case 1: return width > 0 ? x * range / width : 0;
        case 2: return (x & 1) ? range / 3 : range - 1;
        default: return static_cast<int>(next_random(rng) % static_cast<uint32_t>(range));
    }
}

std::vector<uint16_t> picture15(int width, int height, uint32_t seed) {
    uint32_t rng = seed | 1;
    std::vector<uint16_t> px;
    px.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // A range of 32768 keeps the top bit of each pixel clear.
            const int v = picture_value(x, y, width, height, 32768, rng);
            px.push_back(static_cast<uint16_t>(v));
        }
    return px;
}

// A row of spans 4 to 90 pixels long, each either flat in one of the eight
// base colours or a gradient away from one. A gradient's every step moves
// blue, and red or green by turns, one unit each, turning back at the ends
// of their range: both bytes of each pixel differ from the pixel before, as
// they do in a smooth colour ramp.
static void flat_and_gradient_row(uint16_t *row, int width, const uint16_t *bases, uint32_t &rng) {
    // x advances in the inner loop, which also cuts the last span off at the row's end. Each span
    // makes three draws, flat or not.
    for (int x = 0; x < width;) {
        const int len = 4 + static_cast<int>(next_random(rng) % 87);
        const uint16_t base = bases[next_random(rng) % 8];
        const bool gradient = next_random(rng) % 5 < 2;
        int ch[3] = {base & 31, base >> 5 & 31, base >> 10 & 31};
        int step[3] = {1, 1, 1};
        for (int k = 0; k < len && x < width; k++, x++) {
            // Channel 0 on even k and 1 on odd k, then 2 every time. The pixel at k == 0 keeps the
            // base colour.
            for (int c : {k % 2, 2}) {
                if (!gradient || k == 0) break;
                // The step turns before it would leave 0..31: a channel at 31 going up moves to
                // 30, so it never spills into its neighbour's bits.
                if (ch[c] + step[c] < 0 || ch[c] + step[c] > 31) step[c] = -step[c];
                ch[c] += step[c];
            }
            row[x] = static_cast<uint16_t>(ch[0] | ch[1] << 5 | ch[2] << 10);
        }
    }
}

std::vector<uint16_t> picture15_flat_rows(int width, int height, uint32_t seed) {
    uint32_t rng = seed | 1;
    uint16_t bases[8];
    for (uint16_t &b : bases) b = static_cast<uint16_t>(next_random(rng) & 0x7FFF);
    std::vector<uint16_t> px(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; y++) {
        uint16_t *row = px.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        // Row 0 is always generated, so a copied row has one above it to copy from.
        if (y % 7 == 0) flat_and_gradient_row(row, width, bases, rng);
        else std::copy(row - width, row, row);
    }
    return px;
}

Bytes picture_indices(int width, int height, int colours, uint32_t seed) {
    uint32_t rng = seed | 1;
    Bytes px;
    px.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            px.push_back(static_cast<uint8_t>(picture_value(x, y, width, height, colours, rng)));
    return px;
}

std::vector<uint16_t> palette15(int colours, uint32_t seed) {
    uint32_t rng = seed | 1;
    std::vector<uint16_t> pal;
    for (int i = 0; i < colours; i++) pal.push_back(static_cast<uint16_t>(next_random(rng)));
    return pal;
}

// Indices 1, 2 pack to 0x21. Each is cut to four bits, and a last index without a partner is not
// written.
Bytes pack_nibbles(const Bytes &indices) {
    Bytes packed;
    for (size_t i = 0; i + 1 < indices.size(); i += 2)
        packed.push_back(static_cast<uint8_t>((indices[i] & 15) | (indices[i + 1] & 15) << 4));
    return packed;
}

void write_file(const std::string &path, const Bytes &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create " + path);
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the test so that the file is closed even after a short write; it also
    // flushes, so its own failure can mean lost data.
    if (fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}

Bytes read_file(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) throw std::runtime_error("cannot open " + path);
    Bytes bytes;
    uint8_t chunk[65536];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    return bytes;
}
