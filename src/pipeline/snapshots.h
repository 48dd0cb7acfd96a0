#pragma once
// Screen snapshots: the screen is drawn only at record boundaries that one
// thread taking the records one by one passes through, at the first record,
// at the records that first reach the two estimate positions and at the end
// of each block retired.  A lane keeps a block's counts at those records;
// the reader shows them as it retires the block.

#include "common/settings.h"
#include "progress/progress.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

// Counts and place at one record of a block, for the screen.
struct BlockSnapshot {
    uint64_t records = 0;   // records of the block up to and with this one
    RunCounters counts;     // BAD and output counts of the block up to there
    uint64_t position = 0;  // the input offset after the record's line end
    std::size_t output = 0; // output bytes of the block up to there
};

// A block's snapshots.  The first record and the two estimates, each taken
// once, need no more than the three places; the bound holds should that
// change.
struct BlockSnapshots {
    BlockSnapshot at[3];
    unsigned count = 0;
};

// The lane's watch for the estimate positions while it runs a block.
struct SnapshotWatch {
    const uint64_t* estimateAt = nullptr; // the pipeline's two positions
    bool taken[2] = {false, false};
    // The input position from which the next record is shown on its own
    // (the first record at or past each estimate's position): one compare
    // a record.
    uint64_t nextAt = UINT64_MAX;
};

inline uint64_t nextSnapshotAt(const SnapshotWatch& watch) {
    uint64_t at = UINT64_MAX;
    for (int which = 0; which < 2; ++which)
        if (!watch.taken[which]) at = std::min(at, watch.estimateAt[which]);
    return at;
}

inline SnapshotWatch watchEstimates(const uint64_t estimateAt[2]) {
    SnapshotWatch watch;
    watch.estimateAt = estimateAt;
    watch.nextAt = nextSnapshotAt(watch);
    return watch;
}

// Takes the snapshot of a record, the block's `records`-th, that ends at
// `position`, when the screen is to show it.
inline void noteSnapshot(BlockSnapshots& snaps, SnapshotWatch& watch, uint64_t records,
                         const RunCounters& counts, uint64_t position, std::size_t output) {
    bool snap = records == 1;
    if (position >= watch.nextAt) {
        for (int which = 0; which < 2; ++which)
            if (!watch.taken[which] && position >= watch.estimateAt[which])
                watch.taken[which] = true;
        watch.nextAt = nextSnapshotAt(watch);
        snap = true;
    }
    if (snap && snaps.count < std::size(snaps.at))
        snaps.at[snaps.count++] = {records, counts, position, output};
}

// Counts at a snapshot of a block whose records follow `before`.
RunCounters countsAt(const RunCounters& before, const BlockSnapshot& snap);

// Draws the screen at `position` with `counts`, when there is one: true
// when its clock failed.
bool clockFailedAt(ProgressState* progress, uint64_t position, const RunCounters& counts,
                   const RunSettings& settings);

// Shows a retired block's snapshots, whose records follow `before`; gives
// the one at which the screen's clock failed, or null.  The first record of
// a block is shown only when it is the run's.
const BlockSnapshot* showSnapshots(ProgressState* progress, const BlockSnapshots& snaps,
                                   const RunCounters& before, uint64_t firstEstimate,
                                   const RunSettings& settings);

// The input position shown for the input offsets of a block of a
// decompressed source: the compressed bytes read, spread evenly over the
// block's decoded bytes, so that the display follows the file, and a
// block's positions never pass those of the next one.
struct ShownSpan {
    bool scaled = false;   // a decompressed source
    uint64_t rawBegin = 0; // the compressed bytes read before the block
    uint64_t rawEnd = 0;   // and after it
};

// The position shown for input offset `at` of a block that holds `held`
// bytes from input offset `offset`.
inline uint64_t shownPosition(const ShownSpan& span, uint64_t offset, uint64_t held, uint64_t at) {
    if (!span.scaled) return at;
    if (held == 0) return span.rawEnd;
    const uint64_t into = std::min<uint64_t>(at - offset, held);
    return span.rawBegin +
           static_cast<uint64_t>(static_cast<unsigned __int128>(span.rawEnd - span.rawBegin) *
                                 into / held);
}
