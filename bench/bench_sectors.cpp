// The sector codes' speed: a whole Form 1, Form 2 and Mode 1 sector built
// (EDC and, but for Form 2, P and Q parity), beside the checker and disc
// check's judgement of the parity by its syndromes; the EDC's ways
// (carry-less multiply where the processor has it, sixteen bytes a step
// through tables, one bit at a time) over 2,324 bytes, and a plain copy of
// a sector. Rates are in bytes of raw sector per second; the ratios are
// measured side by side in one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ratio_report.h"
#include "sector_check.h"
#include "sector_codes.h"
#include "sector_edc.h"

namespace {

// A fixed pattern, the same in every run: 7, 38, 69 and so on, cut to eight bits, so index 9 holds
// 286 - 256 = 30. All three builders are handed a buffer of this one size, whatever sector they
// make.
std::vector<uint8_t> data_bytes() {
    std::vector<uint8_t> d(form2_data_size);
    for (size_t i = 0; i < d.size(); i++)
        d[i] = static_cast<uint8_t>(i * 31 + 7);
    return d;
}

// Counts one full raw sector per iteration, however many data bytes the call handles, so the ratio
// of two such rates is also the ratio of their sectors per second.
void per_sector(benchmark::State &state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * raw_sector_size);
}

// The data is made before the timed loop. The address starts at 16 and moves on with each pass;
// the mask keeps it within 0 to 65535, so after 65535 it goes on from 0.
void BM_BuildForm1(benchmark::State &state) {
    const auto data = data_bytes();
    uint8_t sector[raw_sector_size];
    uint32_t lba = 16;
    for (auto _ : state) {
        build_form1_sector(sector, lba++ & 0xFFFF, Subheader{0, 0, submode_data, 0}, data.data());
        benchmark::DoNotOptimize(sector);
    }
    per_sector(state);
}
BENCHMARK(BM_BuildForm1);

void BM_BuildForm2(benchmark::State &state) {
    const auto data = data_bytes();
    uint8_t sector[raw_sector_size];
    uint32_t lba = 16;
    for (auto _ : state) {
        build_form2_sector(sector, lba++ & 0xFFFF, Subheader{0, 0, submode_form2, 0}, data.data());
        benchmark::DoNotOptimize(sector);
    }
    per_sector(state);
}
BENCHMARK(BM_BuildForm2);

void BM_BuildMode1(benchmark::State &state) {
    const auto data = data_bytes();
    uint8_t sector[raw_sector_size];
    uint32_t lba = 16;
    for (auto _ : state) {
        build_mode1_sector(sector, lba++ & 0xFFFF, data.data());
        benchmark::DoNotOptimize(sector);
    }
    per_sector(state);
}
BENCHMARK(BM_BuildMode1);

void BM_CheckForm1(benchmark::State &state) {
    const auto data = data_bytes();
    uint8_t sector[raw_sector_size];
    // Built once, outside the timing, with the same address 16 that the checker is given, so each
    // pass checks an identical sector.
    build_form1_sector(sector, 16, Subheader{0, 0, submode_data, 0}, data.data());
    for (auto _ : state) {
        SectorCheck c = check_sector(sector, 16);
        benchmark::DoNotOptimize(c);
    }
    per_sector(state);
}
BENCHMARK(BM_CheckForm1);

// The parity of a sound sector judged as disc check judges it.
void BM_ParityRightForm1(benchmark::State &state) {
    const auto data = data_bytes();
    uint8_t sector[raw_sector_size];
    build_form1_sector(sector, 16, Subheader{0, 0, submode_data, 0}, data.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(pq_parity_is_right(sector, true));
        benchmark::ClobberMemory();
    }
    per_sector(state);
}
BENCHMARK(BM_ParityRightForm1);

void BM_EdcTables(benchmark::State &state) {
    const auto data = data_bytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(edc_by_tables(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_EdcTables);

void BM_EdcCarryLess(benchmark::State &state) {
    if (!edc_carry_less_runs()) {
        state.SkipWithError("this processor has no carry-less multiply (PCLMULQDQ)");
        return;
    }
    const auto data = data_bytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(edc_by_carry_less(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_EdcCarryLess);

void BM_EdcBitwise(benchmark::State &state) {
    const auto data = data_bytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(edc_bitwise(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_EdcBitwise);

void BM_CopySector(benchmark::State &state) {
    const auto data = data_bytes();
    uint8_t sector[raw_sector_size];
    for (auto _ : state) {
        std::memcpy(sector, data.data(), form2_data_size);
        benchmark::DoNotOptimize(sector);
        // Makes the compiler assume memory is read and changed here, so it can't drop a copy that
        // is the same on every pass.
        benchmark::ClobberMemory();
    }
    per_sector(state);
}
BENCHMARK(BM_CopySector);

}  // namespace

int main(int argc, char **argv) {
    return run_with_ratios(argc, argv,
                           {{"EDC, carry-less multiply over sixteen bytes a step", "BM_EdcCarryLess", "BM_EdcTables", 0},
                            {"EDC, sixteen bytes a step over one bit at a time", "BM_EdcTables", "BM_EdcBitwise", 0},
                            {"Form 1 sector built over checked", "BM_BuildForm1", "BM_CheckForm1", 0},
                            {"Form 1 parity judged by its syndromes over the sector built", "BM_ParityRightForm1",
                             "BM_BuildForm1", 0},
                            {"Form 2 sector built (EDC) over Form 1 (EDC, P, Q)", "BM_BuildForm2", "BM_BuildForm1", 0},
                            {"Form 1 sector built over a sector's memcpy", "BM_BuildForm1", "BM_CopySector", 0}});
}
