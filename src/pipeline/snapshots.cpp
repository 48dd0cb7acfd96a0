// Screen snapshots of the blocks, shown as they retire.

#include "pipeline/snapshots.h"

RunCounters countsAt(const RunCounters& before, const BlockSnapshot& snap) {
    RunCounters at = before;
    // The records come from the snapshot's own field, as its counts hold only BAD and output: 100
    // before and 5 here give 105.
    at.inputCount += snap.records;
    at.badCount += snap.counts.badCount;
    at.outputCount += snap.counts.outputCount;
    return at;
}

bool clockFailedAt(ProgressState* progress, uint64_t position, const RunCounters& counts,
                   const RunSettings& settings) {
    return progress && updateProgress(*progress, position, counts, settings) != 0;
}

// The pointer returned points into `snaps`, so it is good only while they live unchanged.
const BlockSnapshot* showSnapshots(ProgressState* progress, const BlockSnapshots& snaps,
                                   const RunCounters& before, uint64_t firstEstimate,
                                   const RunSettings& settings) {
    for (unsigned i = 0; i < snaps.count; ++i) {
        const BlockSnapshot& snap = snaps.at[i];
        // From `firstEstimate` on, a later block's first record is still shown, since noteSnapshot
        // may have kept it for reaching an estimate.
        if (snap.records == 1 && before.inputCount != 0 && snap.position < firstEstimate) continue;
        if (clockFailedAt(progress, snap.position, countsAt(before, snap), settings)) return &snap;
    }
    return nullptr;
}
