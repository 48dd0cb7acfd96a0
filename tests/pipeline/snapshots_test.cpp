// The screen's snapshots of a block: at its first record and at the records
// that first reach each estimate position, never more than their places.

#include "pipeline/snapshots.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Step {
    uint64_t records;
    uint64_t position;
};

std::vector<uint64_t> snappedRecords(const uint64_t estimateAt[2], const std::vector<Step>& steps,
                                     BlockSnapshots& snaps) {
    SnapshotWatch watch = watchEstimates(estimateAt);
    for (const Step& step : steps) {
        RunCounters counts;
        counts.outputCount = step.records;
        noteSnapshot(snaps, watch, step.records, counts, step.position, step.records * 10);
    }
    std::vector<uint64_t> records;
    for (unsigned i = 0; i < snaps.count; ++i)
        records.push_back(snaps.at[i].records);
    return records;
}

TEST(BlockSnapshots, FirstRecordAndEachEstimateOnce) {
    const uint64_t estimates[2] = {100, 200};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<uint64_t> snapped;
    } cases[] = {
        {"each estimate by its own record",
         {{1, 50}, {2, 100}, {3, 150}, {4, 200}, {5, 250}},
         {1, 2, 4}},
        {"both estimates passed by one record", {{1, 50}, {2, 60}, {3, 300}, {4, 400}}, {1, 3}},
        {"the first record past both", {{1, 500}, {2, 600}}, {1}},
        {"no estimate reached", {{1, 10}, {2, 20}, {3, 30}}, {1}},
    };
    for (const Case& c : cases) {
        BlockSnapshots snaps;
        EXPECT_EQ(snappedRecords(estimates, c.steps, snaps), c.snapped) << c.name;
    }
    BlockSnapshots snaps;
    snappedRecords(estimates, {{1, 50}, {2, 120}}, snaps);
    ASSERT_EQ(snaps.count, 2u);
    EXPECT_EQ(snaps.at[1].position, 120u);
    EXPECT_EQ(snaps.at[1].output, 20u);
    EXPECT_EQ(snaps.at[1].counts.outputCount, 2u);
}

// The first record and the two estimates need no more than the three
// places; should more ever be asked for, the snapshots stop at the last.
TEST(BlockSnapshots, NeverMoreThanTheirPlaces) {
    const uint64_t none[2] = {UINT64_MAX, UINT64_MAX};
    BlockSnapshots snaps;
    const std::vector<uint64_t> snapped =
        snappedRecords(none, {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}}, snaps);
    EXPECT_EQ(snapped, (std::vector<uint64_t>{1, 1, 1}));
    EXPECT_EQ(snaps.at[2].position, 3u);
}

} // namespace
