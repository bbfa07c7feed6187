// unpack_block on streams made of one kind of opcode each, and on blocks
// made by encoding real-looking images, for methods 0, 1 and 2. Beside every
// stream the same run measures the byte-at-a-time baseline decoder, memcpy
// and memset of the same number of output bytes; the ratios between them are
// the figures that count, since absolute speeds drift on a shared machine.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "baseline_unpack.h"
#include "fixture.h"
#include "mix_records.h"
#include "paco2bmp.h"
#include "ratio_report.h"

namespace {

// Output of every synthetic stream; a literal stream of this size still fits
// packed_buf with its code bytes.
constexpr int32_t target_out = 300000;

enum class Against { copy, fill };

struct Stream {
    std::string name;  // e.g. "m1/literal63"
    Bytes block;
    int32_t out_len = 0;
    Against against = Against::copy;
    double copy_goal = 0;      // against memcpy/memset
    double baseline_goal = 0;  // against the baseline decoder
};

uint32_t rng_state = 0x9E3779B9u;
uint8_t random_byte() {
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 17;
    rng_state ^= rng_state << 5;
    return static_cast<uint8_t>(rng_state >> 24);
}
int random_below(int n) { return static_cast<int>(random_byte() * n / 256); }

Bytes random_bytes(int n) {
    Bytes b(static_cast<size_t>(n));
    for (uint8_t &v : b) v = random_byte();
    return b;
}

// Literal runs of n bytes until the target is reached, or as many as the
// block can hold when short runs make the code bytes too many.
Bytes literal_stream(uint8_t method, int n) {
    Bytes s = block_head(method);
    const int32_t fits = (packed_buf_size - 64) / (n + 1) * n;
    const int32_t target = fits < target_out ? fits : target_out;
    for (int32_t out = 0; out < target; out += n) op_literal(s, random_bytes(n));
    op_end(s);
    return s;
}

// Byte runs of n (0x7F long runs above 65).
Bytes byte_run_stream(uint8_t method, int n) {
    Bytes s = block_head(method);
    for (int32_t out = 0; out < target_out; out += n) {
        if (n <= 65) op_byte_run(s, n, random_byte());
        else op_long_byte_run(s, static_cast<uint16_t>(n), random_byte());
    }
    op_end(s);
    return s;
}

// Pair runs of n pairs (0xBF long runs above 64).
Bytes pair_run_stream(uint8_t method, int pairs) {
    Bytes s = block_head(method);
    for (int32_t out = 0; out < target_out; out += 2 * pairs) {
        if (pairs <= 64) op_pair_run(s, pairs, random_byte(), random_byte());
        else op_long_pair_run(s, static_cast<uint16_t>(pairs), random_byte(), random_byte());
    }
    op_end(s);
    return s;
}

// A random prefix that every distance can reach, then back references of n
// bytes. With overlap the gap is shorter than n (method 2, index 0), so the
// copy repeats what it has just written: a random gap from 17 to n - 1, or
// the fixed gap given; without, the gap is at least 97.
Bytes back_ref_stream(uint8_t method, int n, bool overlap, int fixed_gap = 0) {
    Bytes s = block_head(method);
    int32_t out = 0;
    for (; out < 2560; out += 40) op_literal(s, random_bytes(40));
    for (; out < target_out; out += n) {
        if (overlap && fixed_gap > 0) {
            op_back_ref(s, n, 0, 80 - fixed_gap);
        } else if (overlap) {
            const int min_offset = 80 - (n - 1);  // gap 17 .. n - 1
            op_back_ref(s, n, 0, 63 - random_below(64 - (min_offset > 0 ? min_offset : 0)));
        } else {
            const int index = method == 1 ? random_below(4) : 1 + random_below(3);
            op_back_ref(s, n, index, random_below(64));
        }
    }
    op_end(s);
    return s;
}

std::vector<Stream> make_streams() {
    std::vector<Stream> v;
    auto add = [&v](std::string name, Bytes block, Against against, double copy_goal,
                    double baseline_goal = 0) {
        Stream s;
        s.name = std::move(name);
        s.block = std::move(block);
        s.against = against;
        s.copy_goal = copy_goal;
        s.baseline_goal = baseline_goal;
        v.push_back(std::move(s));
    };
    for (uint8_t m : {uint8_t{1}, uint8_t{2}}) {
        const std::string p = "m" + std::to_string(m) + "/";
        for (int n : {8, 32, 63})
            add(p + "literal" + std::to_string(n), literal_stream(m, n), Against::copy, n >= 32 ? 0.5 : 0);
        for (int n : {3, 32, 65, 1024})
            add(p + "byte_run" + std::to_string(n), byte_run_stream(m, n), Against::fill, n >= 32 ? 0.5 : 0);
        for (int pairs : {2, 16, 64, 512})
            add(p + "pair_run" + std::to_string(2 * pairs), pair_run_stream(m, pairs), Against::fill,
                2 * pairs >= 32 ? 0.5 : 0);
        for (int n : {3, 32, 66})
            add(p + "back_ref" + std::to_string(n), back_ref_stream(m, n, false), Against::copy,
                n >= 32 ? 0.5 : 0);
    }
    for (int n : {32, 66})
        add("m2/back_ref_overlap" + std::to_string(n), back_ref_stream(2, n, true), Against::copy, 0.5);
    for (int gap : {17, 24, 40})
        add("m2/back_ref_overlap66_gap" + std::to_string(gap), back_ref_stream(2, 66, true, gap),
            Against::copy, 0.5);

    // Method 2 reaches 640 bytes back at most, less than a 640-pixel row of
    // 15-bit colour: its banded direct-colour image is one of 320 pixels a
    // row, since at 640 the block would not fit packed_buf.
    struct Mix {
        uint8_t method;
        const char *name;
        Bytes record;
    };
    const Mix mixes[] = {
        {1, "mix_rgb15_640x480", direct15_record(640, 480, 15)},
        {1, "mix_idx8_640x480", indexed8_record(640, 480, 9)},
        {1, "mix_idx4_640x480", indexed4_record(640, 480, 8)},
        {2, "mix_rgb15_320x240", direct15_record(320, 240, 15)},
        {2, "mix_idx8_640x480", indexed8_record(640, 480, 9)},
        {2, "mix_idx4_640x480", indexed4_record(640, 480, 8)},
        // Flat spans, short gradients and repeated rows, as in the whole
        // run's direct-colour package: method 2 holds them mostly as
        // literals of 32 to 63 bytes and pair runs.
        {1, "mix_rgb15_flat_rows_640x480", flat_rows_record(640, 480, 21)},
        {2, "mix_rgb15_flat_rows_640x480", flat_rows_record(640, 480, 21)},
    };
    for (const Mix &m : mixes)
        add("m" + std::to_string(m.method) + "/" + m.name, encode_block(m.method, m.record), Against::copy,
            0.25, 4);
    add("m0/stored_idx4_640x480", stored_block(indexed4_record(640, 480, 8)), Against::copy, 0);
    return v;
}

uint8_t *copy_src;  // the decoded bytes, source of the memcpy comparison

void bm_unpack(benchmark::State &state, const Stream *s) {
    memcpy(packed_buf, s->block.data(), s->block.size());
    packed_len = static_cast<int32_t>(s->block.size());
    for (auto _ : state) {
        int32_t r = unpack_block(pixel_buf);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * s->out_len);
}

void bm_baseline(benchmark::State &state, const Stream *s) {
    memcpy(packed_buf, s->block.data(), s->block.size());
    const auto len = static_cast<int32_t>(s->block.size());
    for (auto _ : state) {
        int32_t r = baseline_unpack(packed_buf, len, pixel_buf, pixel_buf_size);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * s->out_len);
}

void bm_baseline_vectorised(benchmark::State &state, const Stream *s) {
    memcpy(packed_buf, s->block.data(), s->block.size());
    const auto len = static_cast<int32_t>(s->block.size());
    for (auto _ : state) {
        int32_t r = baseline_unpack_vectorised(packed_buf, len, pixel_buf, pixel_buf_size);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * s->out_len);
}

void bm_memcpy(benchmark::State &state, const Stream *s) {
    for (auto _ : state) {
        memcpy(pixel_buf, copy_src, static_cast<size_t>(s->out_len));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * s->out_len);
}

void bm_memset(benchmark::State &state, const Stream *s) {
    for (auto _ : state) {
        memset(pixel_buf, 0x5A, static_cast<size_t>(s->out_len));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * s->out_len);
}

// Decodes each stream once with both decoders; they must agree byte for byte.
bool check_stream(Stream &s) {
    if (s.block.size() > packed_buf_size) {
        fprintf(stderr, "%s: block of %zu bytes does not fit packed_buf\n", s.name.c_str(), s.block.size());
        return false;
    }
    memcpy(packed_buf, s.block.data(), s.block.size());
    packed_len = static_cast<int32_t>(s.block.size());
    const int32_t got = unpack_block(pixel_buf);
    const int32_t want = baseline_unpack(packed_buf, packed_len, copy_src, pixel_buf_size);
    if (got <= 0 || got != want || memcmp(pixel_buf, copy_src, static_cast<size_t>(got)) != 0 ||
        baseline_unpack_vectorised(packed_buf, packed_len, copy_src, pixel_buf_size) != want ||
        memcmp(pixel_buf, copy_src, static_cast<size_t>(got)) != 0) {
        fprintf(stderr, "%s: decoders disagree (%d, %d)\n", s.name.c_str(), got, want);
        return false;
    }
    s.out_len = got;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    packed_buf = static_cast<uint8_t *>(malloc(packed_buf_size));
    pixel_buf = static_cast<uint8_t *>(malloc(pixel_buf_size));
    copy_src = static_cast<uint8_t *>(malloc(pixel_buf_size));
    if (packed_buf == nullptr || pixel_buf == nullptr || copy_src == nullptr) return 1;

    static std::vector<Stream> streams = make_streams();
    std::vector<Ratio> ratios;
    for (Stream &s : streams) {
        if (!check_stream(s)) return 1;
        const Stream *p = &s;
        // The five of a stream run next to each other, so drift hits them alike.
        benchmark::RegisterBenchmark(("unpack/" + s.name).c_str(), bm_unpack, p);
        benchmark::RegisterBenchmark(("baseline/" + s.name).c_str(), bm_baseline, p);
        benchmark::RegisterBenchmark(("baseline_vectorised/" + s.name).c_str(), bm_baseline_vectorised, p);
        benchmark::RegisterBenchmark(("memcpy/" + s.name).c_str(), bm_memcpy, p);
        benchmark::RegisterBenchmark(("memset/" + s.name).c_str(), bm_memset, p);
        const bool copy = s.against == Against::copy;
        ratios.push_back({s.name + " unpack/" + (copy ? "memcpy" : "memset"), "unpack/" + s.name,
                          (copy ? "memcpy/" : "memset/") + s.name, s.copy_goal});
        ratios.push_back({s.name + " unpack/baseline", "unpack/" + s.name, "baseline/" + s.name,
                          s.baseline_goal});
        ratios.push_back({s.name + " unpack/baseline_vectorised", "unpack/" + s.name,
                          "baseline_vectorised/" + s.name, 0});
    }
    return run_with_ratios(argc, argv, ratios);
}
