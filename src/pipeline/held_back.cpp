// The held-back tail (--skip-tail), retired block by block.

#include "pipeline/held_back.h"

#include "pipeline/retirer.h"
#include "pipeline/run_state.h"
#include "pipeline/snapshots.h"
#include "pipeline/writer.h"

#include <algorithm>
#include <optional>

namespace {

PipelineResult limitReached() {
    PipelineResult result;
    result.stop = InputStop::limit;
    return result;
}

// The mark of the block's `record`-th record framed (0: the block's start).
RecordMark markOf(const PipelineSlot& slot, uint64_t tail, uint64_t record) {
    return record == 0 ? RecordMark{} : slot.marks.marks[(record - 1) % (tail + 1)];
}

// The held records released from the front, with their lengths.
struct Released {
    std::size_t output = 0;
    std::vector<std::size_t> lengths, rejectLengths;
    std::vector<HeldRecord> records;
    std::optional<PipelineResult> ended; // the record that ends the run, if one did
};

// Takes the held records from the front while more than `keep` of the
// records to release remain, up to the first that ends the run.
Released releaseFront(Run& run, uint64_t release, uint64_t keep) {
    HeldBack& held = run.held;
    Released out;
    while (release > keep) {
        const HeldRecord r = held.records.front();
        if (!r.run) {
            out.ended = limitReached();
            break;
        }
        held.records.pop_front();
        --release;
        ++run.counters.inputCount;
        run.counters.badCount += r.bad;
        run.counters.outputCount += r.written;
        out.output += r.output;
        if (r.reject > 0) out.rejectLengths.push_back(r.reject);
        out.lengths.push_back(r.output);
        out.records.push_back(r);
        if (r.check != FieldCheck::ok) {
            out.ended = recordEnding(r.check);
            out.ended->failed = std::move(held.failed);
            break;
        }
    }
    return out;
}

// Drops what HeldBack holds before its fronts once that is the larger part.
void compactHeld(HeldBack& held) {
    if (held.outputFront > held.output.size() / 2) {
        held.output.erase(0, held.outputFront);
        held.outputFront = 0;
    }
    if (held.rejectsFront > held.rejects.size() / 2) {
        held.rejects.erase(0, held.rejectsFront);
        held.rejectsFront = 0;
    }
}

// Writes the output and rejects of the records released; the run's result
// when that ends it.
std::optional<PipelineResult> writeReleased(Run& run, const Released& out,
                                            const RunCounters& beforeHeld) {
    HeldBack& held = run.held;
    std::size_t whole = 0;
    if (int error = writeRecords(run.sink, held.output.data() + held.outputFront, out.output,
                                 out.lengths, whole)) {
        // The counts are those of the records the file holds whole.
        run.counters = beforeHeld;
        for (std::size_t i = 0; i < whole; ++i) {
            ++run.counters.inputCount;
            run.counters.badCount += out.records[i].bad;
            run.counters.outputCount += out.records[i].written;
        }
        return writeEnding(error);
    }
    held.outputFront += out.output;
    std::size_t rejects = 0;
    for (std::size_t n : out.rejectLengths)
        rejects += n;
    if (run.p.rejectFd >= 0 && rejects > 0) {
        uint64_t wholeRejects = 0;
        const int error = writeRejectForms(run.p.rejectFd, held.rejects.data() + held.rejectsFront,
                                           out.rejectLengths, wholeRejects);
        run.counters.rejectedCount += wholeRejects;
        if (error) return rejectEnding(error);
    }
    held.rejectsFront += rejects;
    compactHeld(held);
    return out.ended;
}

// Takes the block's first `fromBlock` records, known not to be in the tail;
// the run's result when they end it.
std::optional<PipelineResult> takeBlockHead(Run& run, PipelineSlot& slot, uint64_t fromBlock,
                                            const RecordMark& boundary) {
    const uint64_t runCount = std::min(fromBlock, slot.records);
    const RunCounters beforeBlock = run.counters;
    run.counters.inputCount += runCount;
    run.counters.badCount += boundary.bad;
    run.counters.outputCount += boundary.written;
    if (int error = writeRetired(run, slot, boundary.output)) {
        // The block was assembled again up to what the file holds.
        run.counters = countsAt(beforeBlock, {slot.records, slot.counts, 0, 0});
        return writeEnding(error);
    }
    const RejectSource from{run.p.rules, run.p.translate,
                            bytesAsRead(slot.rejects, slot.translated, slot.in.get())};
    if (int error = writeRejects(run.p.rejectFd, from, slot.rejects.spans, runCount,
                                 run.counters.rejectedCount))
        return rejectEnding(error);
    if (!boundary.run) return limitReached();
    if (boundary.check != FieldCheck::ok) {
        PipelineResult result = recordEnding(boundary.check);
        result.failed = std::move(slot.failed);
        return result;
    }
    return std::nullopt;
}

// Holds the block's records after the first `fromBlock` back, copied out of
// the slot.  Throws bad_alloc when there is no room for them.
void holdBlockTail(Run& run, const PipelineSlot& slot, uint64_t fromBlock,
                   const RecordMark& boundary) {
    HeldBack& held = run.held;
    const uint64_t tail = run.p.tail;
    const uint64_t framed = slot.marks.framed;
    // Their output is one run of the slot's output, copied at once.
    held.output.append(slot.out.get() + boundary.output,
                       markOf(slot, tail, framed).output - boundary.output);
    const RejectSource from{run.p.rules, run.p.translate,
                            bytesAsRead(slot.rejects, slot.translated, slot.in.get())};
    RecordMark previous = boundary;
    auto span =
        std::lower_bound(slot.rejects.spans.begin(), slot.rejects.spans.end(), fromBlock + 1,
                         [](const RejectSpan& s, uint64_t record) { return s.record < record; });
    // The marks of records fromBlock + 1 on, walked round the ring.
    std::size_t at = fromBlock % (tail + 1);
    for (uint64_t record = fromBlock + 1; record <= framed; ++record) {
        const RecordMark m = slot.marks.marks[at];
        at = at == tail ? 0 : at + 1;
        HeldRecord r;
        r.output = m.output - previous.output;
        r.bad = m.bad - previous.bad;
        r.written = m.written - previous.written;
        r.check = m.check;
        r.run = m.run;
        if (r.check != FieldCheck::ok && !held.failed.known) held.failed = slot.failed;
        if (span != slot.rejects.spans.end() && span->record == record) {
            const std::size_t before = held.rejects.size();
            appendReject(from, *span, held.rejects);
            r.reject = held.rejects.size() - before;
            ++span;
        }
        held.records.push_back(r);
        previous = m;
    }
}

// What ends the run after the block's records are taken and held: an
// impossible descriptor, the screen's clock, a stop of the input (then what
// is held back is the tail).  Sets `stop` when the run ends here.
PipelineResult tailEnding(Run& run, const PipelineSlot& slot, bool taken, bool& stop) {
    if (slot.fault.kind != DescriptorFault::none) {
        dropTail(run);
        PipelineResult result = ending(PipelineEnd::badFraming);
        result.fault = slot.fault;
        return result;
    }
    if (taken && clockFailedAt(run.progress, slot.endPosition, run.counters, run.p.settings))
        return ending(PipelineEnd::clockFailed);
    if (slot.stop != InputStop::end) {
        dropTail(run);
        return inputStopOf(slot);
    }
    stop = false;
    return PipelineResult{};
}

} // namespace

void dropTail(Run& run) {
    run.counters.skippedCount += run.held.records.size();
    run.held.records.clear();
}

PipelineResult retireHeldBack(Run& run, PipelineSlot& slot, bool& stop) {
    HeldBack& held = run.held;
    stop = true;
    run.counters.skippedCount += slot.skipped;
    if (slot.marks.lost) return recordEnding(FieldCheck::noMemory);
    const uint64_t tail = run.p.tail;
    const uint64_t framed = slot.marks.framed;
    const uint64_t release =
        held.records.size() + framed > tail ? held.records.size() + framed - tail : 0;
    const uint64_t fromBlock = framed > tail ? framed - tail : 0;

    // The held records that are now known not to be in the tail.
    const RunCounters beforeHeld = run.counters;
    const Released out = releaseFront(run, release, fromBlock);
    bool taken = !out.records.empty();
    if (std::optional<PipelineResult> ended = writeReleased(run, out, beforeHeld)) return *ended;

    const RecordMark boundary = markOf(slot, tail, fromBlock);
    if (fromBlock > 0) {
        taken = true;
        if (std::optional<PipelineResult> ended = takeBlockHead(run, slot, fromBlock, boundary))
            return *ended;
    }
    try {
        holdBlockTail(run, slot, fromBlock, boundary);
    } catch (const std::bad_alloc&) {
        return recordEnding(FieldCheck::noMemory);
    }
    return tailEnding(run, slot, taken, stop);
}
