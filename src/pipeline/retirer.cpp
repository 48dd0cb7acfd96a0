// The retirer: blocks retired in input order, their output written.

#include "pipeline/retirer.h"

#include "pipeline/block_runner.h"
#include "pipeline/held_back.h"
#include "pipeline/snapshots.h"
#include "pipeline/write_behind.h"
#include "pipeline/writer.h"

#include <algorithm>

// Writes the first `length` output bytes of a retired block (or takes the
// outcome of its write ahead, which wrote all its output or failed after
// `ahead.reached` bytes: the first `length` reached the file if they lie
// before that).  When a write fails, the block's records are assembled once
// more up to the bytes that reached the file, so that the slot's records
// and counts are those the file holds whole, and a regular file is cut
// back to the end of the last of them.  A cut-back that fails is the write
// failure reported (the file then ends in a cut record).
int writeRetired(Run& run, PipelineSlot& slot, std::size_t length) {
    if (length == 0) return 0;
    std::size_t reached = 0;
    int error = 0;
    if (slot.ahead.written) {
        slot.ahead.written = false;
        if (slot.ahead.error == 0 || length <= slot.ahead.reached) {
            run.sink.written += length;
        } else {
            error = slot.ahead.error;
            reached = slot.ahead.reached;
        }
    } else {
        error = writeBlock(run.sink, slot.out.get(), length, reached);
    }
    if (error) {
        // Running the block again is safe: it starts over from the slot's
        // bytes and caps, which the first run left as they were (EBCDIC is
        // translated once, and the bytes as read for the reject file are
        // kept), the engine's output for a record depends on the record
        // alone, and nothing of the block has been counted or shown yet.
        // So its output is the same bytes, of which the file holds the
        // first `reached`, and the bound stops it at the last record they
        // hold whole.
        runBlock(run.p, slot, run.engine.scratch, reached);
        if (reached > slot.outLength)
            if (int cut = cutSinkBack(run.sink, slot.outLength)) error = cut;
    }
    return error;
}

namespace {

// A run that ends inside the blocks written ahead (a screen's clock failed
// at one of their records) leaves the file with only what it took.
// A cut-back that fails is a write failure: 0 or its error number.
int cutAhead(Run& run) {
    if (run.sink.aheadEnd <= run.sink.written) return 0;
    const int error = cutSinkBack(run.sink, 0);
    run.sink.aheadEnd = run.sink.written;
    return error;
}

RejectSource rejectSource(const Run& run, const PipelineSlot& slot) {
    return {run.p.rules, run.p.translate,
            bytesAsRead(slot.rejects, slot.translated, slot.in.get())};
}

// Appends the slot's rejects of its records up to the `upTo`-th.
int writeSlotRejects(Run& run, const PipelineSlot& slot, uint64_t upTo) {
    return writeRejects(run.p.rejectFd, rejectSource(run, slot), slot.rejects.spans, upTo,
                        run.counters.rejectedCount);
}

// The counts of a block whose records follow `before`, all of them taken.
void addBlockCounts(Run& run, const RunCounters& before, const PipelineSlot& slot) {
    run.counters = countsAt(before, {slot.records, slot.counts, 0, 0});
    run.counters.skippedCount += slot.skipped;
}

// The screen's clock failed at the snapshot `snap` of the block: the
// records up to it are written, as one thread would have them when its
// clock failed.
PipelineResult endAtSnapshot(Run& run, PipelineSlot& slot, const RunCounters& before,
                             const BlockSnapshot& snap) {
    run.counters = countsAt(before, snap);
    run.counters.skippedCount += slot.skipped;
    if (int error = writeRetired(run, slot, snap.output)) {
        addBlockCounts(run, before, slot);
        return writeEnding(error);
    }
    if (int error = cutAhead(run)) return writeEnding(error);
    if (int error = writeSlotRejects(run, slot, snap.records)) return rejectEnding(error);
    return ending(PipelineEnd::clockFailed);
}

// What a block whose records were all taken and written ends: a failed
// record, an impossible descriptor, the screen's clock, a stop of the
// input, or nothing.  Sets `stop` when the run ends here.
PipelineResult blockEnding(Run& run, PipelineSlot& slot, uint64_t left, bool& stop) {
    stop = true;
    if (slot.check != FieldCheck::ok) {
        PipelineResult result = recordEnding(slot.check);
        result.failed = std::move(slot.failed);
        return result;
    }
    // An impossible descriptor right after the -n limit's last record comes
    // after the input the run takes.
    if (slot.fault.kind != DescriptorFault::none && slot.records == left)
        slot.stop = InputStop::limit;
    else if (slot.fault.kind != DescriptorFault::none) {
        PipelineResult result = ending(PipelineEnd::badFraming);
        result.fault = slot.fault;
        return result;
    }
    if (slot.records > 0 &&
        clockFailedAt(run.progress, slot.endPosition, run.counters, run.p.settings)) {
        if (int error = cutAhead(run)) return writeEnding(error);
        return ending(PipelineEnd::clockFailed);
    }
    stop = slot.stop != InputStop::end;
    return inputStopOf(slot);
}

// Retires the oldest block, which its lane has finished.  Gives completed
// while the run goes on, and sets `stop` when the block ended it.
PipelineResult retire(Run& run, PipelineSlot& slot, bool& stop) {
    stop = false;
    // A block run before the records ahead of it were counted may hold more
    // than -n leaves, or pass over more than --skip-head leaves: it is run
    // again, here, with the right caps.  Running it again is safe: nothing
    // of it has been written, counted or shown yet, and it starts over from
    // the slot's bytes (translated once) with the caps it is given.
    const RecordCaps left = capsLeft(run);
    if (outrunsCaps(slot.records, slot.skipped, left)) {
        slot.caps = left;
        runBlock(run.p, slot, run.engine.scratch);
    }
    if (run.p.tail > 0) return retireHeldBack(run, slot, stop);
    const RunCounters before = run.counters;
    if (const BlockSnapshot* snap = showSnapshots(run.progress, slot.snapshots, before,
                                                  run.p.estimateAt[0], run.p.settings)) {
        stop = true;
        return endAtSnapshot(run, slot, before, *snap);
    }
    addBlockCounts(run, before, slot);
    if (int error = writeRetired(run, slot, slot.outLength)) {
        stop = true;
        // The block was assembled again up to what the file holds.
        addBlockCounts(run, before, slot);
        return writeEnding(error);
    }
    if (int error = writeSlotRejects(run, slot, slot.records)) {
        stop = true;
        return rejectEnding(error);
    }
    return blockEnding(run, slot, left.records, stop);
}

} // namespace

// Whether a finished block's output may be written ahead of its
// retirement, in one write with its neighbours': a block whose retirement
// can only take all its records and write all its output, and go on.
// Where retiring may cut the output short or end the run after it (-n,
// --skip-head, --skip-tail, a failed record, the end of the input) or
// writes rejects after it, the block is written on its own, when it is
// retired, as before.  A screen's clock can fail at any of a block's
// records, which ends the run there: with a screen, blocks are written
// ahead only to a file that can be cut back to that record (cutAhead).
bool writesWhole(const Run& run, const PipelineSlot& slot) {
    const RunSettings& s = run.p.settings;
    return (!run.progress || run.sink.cutBack) && run.p.tail == 0 && !s.recordLimitOn &&
           s.skipHead <= 0 && run.p.rejectFd < 0 && slot.outLength > 0 &&
           slot.check == FieldCheck::ok && slot.fault.kind == DescriptorFault::none &&
           slot.stop == InputStop::end && !slot.own.inputEnded && !slot.own.chained;
}

// Writes the output of the oldest finished blocks with one writev when
// more than one is waiting to be retired: the thread that writes pays for
// each write, and a write of several hundred KiB costs less a byte than one
// of a block's 100 KiB.  Blocks are gathered only when the writing thread
// is behind the lanes, so a run that keeps up writes as before.  The
// outcome is left in each block (ahead), and retiring it takes that
// outcome for its own write: a failure part way is the failure of the
// block it fell in, after the blocks before it were written whole, just as
// when each block is written when it is retired.
void writeAhead(Run& run) {
    Pipeline& p = run.p;
    if (run.behind || slotOf(p, run.retired).ahead.written) return;
    AheadBatch batch;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        gatherFinished(run, run.retired, batch);
    }
    if (batch.count < 2) return;
    p.blocksWrittenAhead += batch.count;
    std::size_t reached = 0;
    const int error = writeParts(run.sink.fd, batch.parts, batch.count, reached);
    run.sink.aheadEnd = run.sink.written + reached;
    // Each block's share of the outcome; the blocks after the one the write
    // failed in are left to be written when they are retired (the run ends
    // at that block, so they never are).
    shareOutcome(batch, reached, error);
}

void gatherFinished(Run& run, uint64_t from, AheadBatch& batch) {
    Pipeline& p = run.p;
    batch.count = 0;
    batch.bytes = 0;
    for (uint64_t k = from;
         k < p.handedOut && batch.count < aheadBlocks && batch.bytes < aheadBytes; ++k) {
        PipelineSlot& slot = slotOf(p, k);
        if (slot.stage != SlotStage::done || !writesWhole(run, slot)) break;
        batch.slot[batch.count] = &slot;
        batch.parts[batch.count].iov_base = slot.out.get();
        batch.parts[batch.count].iov_len = slot.outLength;
        ++batch.count;
        batch.bytes += slot.outLength;
    }
}

unsigned shareOutcome(AheadBatch& batch, std::size_t reached, int error) {
    std::size_t start = 0;
    unsigned handled = 0;
    while (handled < batch.count) {
        PipelineSlot& slot = *batch.slot[handled++];
        const bool whole = start + slot.outLength <= reached;
        slot.ahead.written = true;
        slot.ahead.error = whole ? 0 : error;
        slot.ahead.reached = whole ? slot.outLength : reached - start;
        if (!whole) break;
        start += slot.outLength;
    }
    return handled;
}

bool oldestRetirable(Run& run) {
    if (!run.behind) return blockDone(run.p, run.retired);
    if (run.retired == run.p.handedOut) return false;
    std::lock_guard<std::mutex> lock(run.p.mutex);
    const PipelineSlot& slot = slotOf(run.p, run.retired);
    return slot.stage == SlotStage::done && !awaitsWriter(run, slot, run.retired);
}

bool retireOldest(Run& run, PipelineResult& result) {
    Pipeline& p = run.p;
    PipelineSlot& oldest = slotOf(p, run.retired);
    waitForBlock(p, oldest, run.engine.scratch);
    waitForWriter(run, oldest);
    // Blocks after one that may drop them are not written until it is
    // retired and they are dropped (see offset_reader.cpp).
    if (oldest.own.chained || oldest.own.inputEnded) holdWrites(run, true);
    // Before retiring, which empties the output; blocks that kept no output
    // in their slot (run before the lanes started, or taking no record)
    // tell nothing of it.
    if (oldest.outLength > 0)
        run.blockBytes = std::max(run.blockBytes, oldest.capacity + oldest.outLength);
    // A writing thread waits for the blocks it leaves to this one.
    const bool writerWaits = run.behind && !oldest.ahead.written;
    bool stop = false;
    result = retire(run, oldest, stop);
    freeSlot(p, oldest);
    countRetired(run, stop, writerWaits);
    if (!stop) return false;
    stopWriteBehind(run);
    cancelBlocks(p);
    return true;
}

PipelineResult inputEnded(Run& run) {
    if (run.inputEnding.end == PipelineEnd::completed) dropTail(run);
    return run.inputEnding;
}
