// The free-space finder: hand-made maps with the cases a disc has (a file
// right before the next, one at the track's end, the system area), then
// random maps against a sector-by-sector model.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "free_space.h"

namespace {

// A track of 100 sectors from LBA 0: system area 0-15, descriptors 16-17,
// path tables 18-19, root directory 22, files at 23-29 and 40-41 and 95-99.
SectorMap small_track() {
    return make_sector_map(0, 100, {{40, 2}, {16, 2}, {18, 2}, {22, 1}, {23, 7}, {95, 5}});
}

TEST(FreeSpace, UsedRunsAreSortedMergedAndHoldTheSystemArea) {
    const SectorMap map = small_track();
    ASSERT_EQ(map.used.size(), 4u);
    EXPECT_EQ(map.used[0].first, 0u);
    EXPECT_EQ(map.used[0].count, 20u);  // 0-15, 16-17, 18-19 merged
    EXPECT_EQ(map.used[1].first, 22u);
    EXPECT_EQ(map.used[1].count, 8u);   // 22 and 23-29 adjoin
    EXPECT_TRUE(sector_in_use(map, 5));
    EXPECT_FALSE(sector_in_use(map, 20));
    EXPECT_TRUE(sector_in_use(map, 29));
    EXPECT_FALSE(sector_in_use(map, 30));
}

TEST(FreeSpace, RunBehindAnExtent) {
    const SectorMap map = small_track();
    struct Case {
        SectorSpan extent;
        uint32_t first, count;
    };
    const Case cases[] = {
        {{23, 7}, 30, 10},   // up to the file at 40
        {{40, 2}, 42, 53},   // up to the file at 95
        {{95, 5}, 100, 0},   // the track's last sectors
        {{22, 1}, 23, 0},    // the next sector is in use
        {{40, 0}, 40, 0},    // an empty extent on a used sector
        {{35, 0}, 35, 5},    // an empty extent in free space
        {{98, 5}, 103, 0},   // past the track's end
    };
    for (const Case &c : cases) {
        const SectorSpan run = free_run_after(map, c.extent);
        EXPECT_EQ(run.first, c.first) << c.extent.first << "+" << c.extent.count;
        EXPECT_EQ(run.count, c.count) << c.extent.first << "+" << c.extent.count;
    }
    EXPECT_TRUE(fits_in_place(map, {23, 7}, 17));
    EXPECT_FALSE(fits_in_place(map, {23, 7}, 18));
    EXPECT_TRUE(fits_in_place(map, {95, 5}, 3));
    EXPECT_FALSE(fits_in_place(map, {95, 5}, 6));
}

TEST(FreeSpace, FirstFreeRunOfN) {
    const SectorMap map = small_track();
    struct Case {
        uint32_t count;
        bool found;
        uint32_t first;
    };
    const Case cases[] = {{1, true, 20}, {2, true, 20}, {3, true, 30}, {10, true, 30},
                          {11, true, 42}, {53, true, 42}, {54, false, 0}, {0, false, 0}};
    for (const Case &c : cases) {
        SectorSpan run;
        ASSERT_EQ(first_free_run(map, c.count, run), c.found) << c.count;
        if (c.found) {
            EXPECT_EQ(run.first, c.first) << c.count;
            EXPECT_EQ(run.count, c.count);
        }
    }
}

TEST(FreeSpace, TrackNotAtZeroAndRunsOutsideItLeftOut) {
    const SectorMap map = make_sector_map(1000, 50, {{990, 20}, {1040, 30}});
    // System area 1000-1015; 990-1009 clipped to 1000-1009; 1040-1069 to 1040-1049.
    ASSERT_EQ(map.used.size(), 2u);
    EXPECT_EQ(map.used[0].first, 1000u);
    EXPECT_EQ(map.used[0].count, 16u);
    EXPECT_EQ(map.used[1].end(), 1050u);
    SectorSpan run;
    ASSERT_TRUE(first_free_run(map, 24, run));
    EXPECT_EQ(run.first, 1016u);
    EXPECT_FALSE(first_free_run(map, 25, run));
    EXPECT_EQ(free_run_after(map, {1010, 6}).count, 24u);
    EXPECT_EQ(free_run_after(map, {500, 1}).count, 0u);  // before the track
}

// Random maps against the model: a flag per sector.
TEST(FreeSpace, RandomMapsAgreeWithSectorBySectorModel) {
    const uint32_t seed = 7;
    std::mt19937 random(seed);
    auto below = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    for (int round = 0; round < 300; round++) {
        const uint32_t first = below(3) == 0 ? 0 : below(5000);
        const uint32_t sectors = 16 + below(200);
        std::vector<SectorSpan> used;
        std::vector<bool> model(sectors, false);
        for (uint32_t i = 0; i < 16; i++)
            model[i] = true;
        const uint32_t spans = below(12);
        for (uint32_t s = 0; s < spans; s++) {
            const SectorSpan span{first + below(sectors), below(20)};
            used.push_back(span);
            for (uint64_t l = span.first; l < span.end() && l < uint64_t{first} + sectors; l++)
                model[l - first] = true;
        }
        const SectorMap map = make_sector_map(first, sectors, used);
        for (uint32_t i = 0; i < sectors; i++)
            ASSERT_EQ(sector_in_use(map, first + i), model[i]) << "seed " << seed << " round " << round;
        std::vector<bool> from_runs(sectors, true);  // every sector, less those of free_runs
        uint64_t last_end = 0;
        for (const SectorSpan &run : free_runs(map)) {
            ASSERT_GT(run.count, 0u);
            ASSERT_GT(run.first, last_end) << "runs that touch or come out of order";
            last_end = run.end();
            for (uint64_t l = run.first; l < run.end(); l++) from_runs[l - first] = false;
        }
        ASSERT_EQ(from_runs, model) << "seed " << seed << " round " << round;
        for (uint32_t n = 1; n <= 30; n++) {
            uint32_t expected = UINT32_MAX;
            for (uint32_t i = 0; i + n <= sectors && expected == UINT32_MAX; i++) {
                uint32_t k = 0;
                while (k < n && !model[i + k])
                    k++;
                if (k == n)
                    expected = first + i;
            }
            SectorSpan run;
            const bool found = first_free_run(map, n, run);
            ASSERT_EQ(found, expected != UINT32_MAX) << "seed " << seed << " round " << round << " n " << n;
            if (found) {
                ASSERT_EQ(run.first, expected) << "seed " << seed << " round " << round << " n " << n;
            }
        }
        for (const SectorSpan &extent : used) {
            uint64_t until = extent.end();
            while (until < uint64_t{first} + sectors && !model[until - first])
                until++;
            const SectorSpan run = free_run_after(map, extent);
            const uint64_t expected = extent.end() >= uint64_t{first} + sectors ? 0 : until - extent.end();
            ASSERT_EQ(run.count, expected) << "seed " << seed << " round " << round;
        }
    }
}

}  // namespace
