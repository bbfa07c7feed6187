// compress_record on the realistic mix of the decoder's benchmarks (the
// fixture's pictures: flat tiles, gradients, stripes and noise, in every
// pixel mode and both methods), next to unpack_block decoding the very blocks
// it made. The figure that counts is how many times faster the decoder is,
// measured side by side in the same run: the goal is at most 300, on one
// core. Before the timings, a table compares the block sizes with the
// fixture's greedy encoder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compress_record.h"
#include "fixture.h"
#include "mix_records.h"
#include "paco2bmp.h"
#include "ratio_report.h"

namespace {

constexpr double slowdown_goal = 300;

struct Mix {
    std::string name;  // e.g. "m1/mix_rgb15_640x480"
    uint8_t method;
    Bytes record;
    Bytes block;  // compress_record's
};

// The records of bench_unpack's mix, with the same seeds. Method 2 reaches
// 640 bytes back at most, less than a 640-pixel row of 15-bit colour: its
// direct-colour image is one of 320 pixels a row.
std::vector<Mix> make_mixes() {
    std::vector<Mix> v = {
        {"m1/mix_rgb15_640x480", 1, direct15_record(640, 480, 15), {}},
        {"m1/mix_idx8_640x480", 1, indexed8_record(640, 480, 9), {}},
        {"m1/mix_idx4_640x480", 1, indexed4_record(640, 480, 8), {}},
        {"m2/mix_rgb15_320x240", 2, direct15_record(320, 240, 15), {}},
        {"m2/mix_idx8_640x480", 2, indexed8_record(640, 480, 9), {}},
        {"m2/mix_idx4_640x480", 2, indexed4_record(640, 480, 8), {}},
    };
    for (Mix &m : v) m.block = compress_record(block_head(m.method).data(), m.record.data(), m.record.size());
    return v;
}

void bm_encode(benchmark::State &state, const Mix *m) {
    const Bytes head = block_head(m->method);
    for (auto _ : state) {
        Bytes block = compress_record(head.data(), m->record.data(), m->record.size());
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(m->record.size()));
}

void bm_unpack(benchmark::State &state, const Mix *m) {
    memcpy(packed_buf, m->block.data(), m->block.size());
    packed_len = static_cast<int32_t>(m->block.size());
    for (auto _ : state) {
        int32_t r = unpack_block(pixel_buf);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(m->record.size()));
}

// The block must fit packed_buf and unpack to the record; the greedy
// encoder's block must be no shorter.
bool check_and_report_size(const Mix &m) {
    const size_t greedy = encode_block(m.method, m.record).size();
    const double saved = 100.0 * (static_cast<double>(greedy) - static_cast<double>(m.block.size())) /
                         static_cast<double>(greedy);
    printf("%-24s %9zu %9zu %9zu %7.2f%%\n", m.name.c_str(), m.record.size(), greedy, m.block.size(), saved);
    if (m.block.size() > packed_buf_size || m.block.size() > greedy) {
        fprintf(stderr, "%s: block of %zu bytes (greedy %zu)\n", m.name.c_str(), m.block.size(), greedy);
        return false;
    }
    memcpy(packed_buf, m.block.data(), m.block.size());
    packed_len = static_cast<int32_t>(m.block.size());
    if (unpack_block(pixel_buf) != static_cast<int32_t>(m.record.size()) ||
        memcmp(pixel_buf, m.record.data(), m.record.size()) != 0) {
        fprintf(stderr, "%s: the block does not unpack to the record\n", m.name.c_str());
        return false;
    }
    return true;
}

void print_slowdowns(const RateCollector &rc, const std::vector<Mix> &mixes) {
    printf("\n%-24s %12s %12s %10s %8s\n", "record", "encode MB/s", "unpack MB/s", "unpack/enc", "goal");
    for (const Mix &m : mixes) {
        const auto enc = rc.rate.find("encode/" + m.name);
        const auto dec = rc.rate.find("unpack/" + m.name);
        if (enc == rc.rate.end() || dec == rc.rate.end() || enc->second <= 0) continue;
        const double slowdown = dec->second / enc->second;
        printf("%-24s %12.1f %12.1f %10.1f %8.0f %s\n", m.name.c_str(), enc->second / 1e6, dec->second / 1e6,
               slowdown, slowdown_goal, slowdown <= slowdown_goal ? "met" : "MISSED");
    }
}

}  // namespace

int main(int argc, char **argv) {
    packed_buf = static_cast<uint8_t *>(malloc(packed_buf_size));
    pixel_buf = static_cast<uint8_t *>(malloc(pixel_buf_size));
    if (packed_buf == nullptr || pixel_buf == nullptr) return 1;

    static const std::vector<Mix> mixes = make_mixes();
    printf("%-24s %9s %9s %9s %8s\n", "block sizes", "record", "greedy", "optimal", "saved");
    for (const Mix &m : mixes)
        if (!check_and_report_size(m)) return 1;
    printf("\n");

    for (const Mix &m : mixes) {
        // Side by side, so drift hits both alike.
        benchmark::RegisterBenchmark(("encode/" + m.name).c_str(), bm_encode, &m);
        benchmark::RegisterBenchmark(("unpack/" + m.name).c_str(), bm_unpack, &m);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RateCollector rc;
    benchmark::RunSpecifiedBenchmarks(&rc);
    benchmark::Shutdown();
    print_slowdowns(rc, mixes);
    return 0;
}
