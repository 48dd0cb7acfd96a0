// The block runner: frames one block's records and assembles their output.

#include "pipeline/block_runner.h"

#include "pipeline/block_memory.h"
#include "pipeline/offset_reader.h"

#include <new>

namespace {

// What the records of one block are taken with.
struct BlockRun {
    const Pipeline& p;
    PipelineSlot& slot;
    EngineScratch& scratch; // the lane's; its plan is the run's
    unsigned char* bytes;
    uint64_t base;           // the input offset of bytes[0]
    std::size_t descriptor;  // the bytes of a descriptor word before a record's data
    std::size_t outputBound; // see runBlock
    bool lines;              // line framing: rejects may keep a record's line end
    std::size_t firstRoom;   // the output room a slot starts with
    // Where the engine puts the next record: `end` is the end of the slot's
    // output buffer, set once and again whenever the buffer grows, so that
    // a record costs only the store of `to`.
    OutputSpace out;
    TailRing ring;       // --skip-tail
    SnapshotWatch watch; // the screen's estimate positions
};

// Clears what an earlier run of the block found.
void resetOutcome(PipelineSlot& slot) {
    slot.outLength = 0;
    slot.records = 0;
    slot.skipped = 0;
    slot.marks.framed = 0;
    slot.marks.lost = false;
    slot.rejects.spans.clear();
    slot.counts = RunCounters{};
    slot.check = FieldCheck::ok;
    slot.failed.known = false;
    slot.nulOffset.reset();
    slot.snapshots.count = 0;
    slot.endPosition = shownPosition(slot, slot.offset);
    slot.stop = InputStop::end;
    slot.fault = FramingFault{};
}

// Translates EBCDIC in place, once, keeping the bytes as read first for the
// reject file.  False when there is no room for them.
bool translateBlock(const Pipeline& p, PipelineSlot& slot) {
    if (!p.translate || slot.translated) return true;
    if (p.rejectFd >= 0 && !keepRawBytes(slot.rejects, slot.in.get(), slot.begin, slot.limit))
        return false;
    translateFramed(p.rules, slot.in.get(), slot.begin, slot.limit);
    slot.translated = true;
    return true;
}

// The input offset of a record: of its descriptor word, where it has one.
uint64_t offsetOf(const BlockRun& b, const Record& record) {
    return b.base + static_cast<uint64_t>(record.data - b.bytes) - b.descriptor;
}

// The first record whose data check fails is kept for the message that
// says where it is (a copy: the slot is filled again).
void noteFailed(const BlockRun& b, const Record& record, FieldCheck check) {
    FailedRecord& failed = b.slot.failed;
    if (!failedDataCheck(check) || failed.known) return;
    failed.known = true;
    failed.offset = offsetOf(b, record);
    try {
        failed.bytes.assign(reinterpret_cast<const char*>(record.data), record.length);
    } catch (const std::bad_alloc&) {
        failed.bytes.clear(); // the place is told without the bytes
    }
}

// Notes a record that goes to the reject file; the check becomes noMemory
// when there is no room for the note.
void noteReject(const BlockRun& b, const Record& record, std::size_t next, FieldCheck& check) {
    const std::size_t at = static_cast<std::size_t>(record.data - b.bytes);
    // A line end follows the record's bytes (an unended last line may
    // itself end with an LF that ends no line).
    const bool terminated = b.lines && next > at + record.length && b.bytes[next - 1] == 0x0A;
    if (!noteReject(b.slot.rejects, {b.slot.records, at, record.length, next, terminated}))
        check = FieldCheck::noMemory;
}

// No room for a mark: the block's marks cannot be trusted, and the run ends
// at the block for want of memory.
bool marksLost(PipelineSlot& slot) {
    slot.marks.lost = true;
    slot.check = FieldCheck::noMemory;
    return false;
}

// markRecord and uncounted are always inlined into their callers: under
// --skip-tail every record passes through them, and a call of its own for
// each step cost that road a few per cent more instructions a record.

// Leaves the mark of a record framed under --skip-tail, at `next`.
__attribute__((always_inline)) inline bool markRecord(BlockRun& b, std::size_t next, bool run,
                                                      FieldCheck check) {
    PipelineSlot& slot = b.slot;
    slot.endPosition = shownPosition(slot, b.base + next);
    const RecordMark m{slot.outLength, slot.counts.badCount, slot.counts.outputCount, check, run};
    return leaveMark(slot.marks, b.ring, m) || marksLost(slot);
}

// A record once assembled: its reject, its mark in the tail, the check that
// ends the run, the screen's snapshots.  False when the block's records
// stop here.
bool assembled(BlockRun& b, const Record& record, std::size_t next, FieldCheck check,
               uint64_t badBefore) {
    PipelineSlot& slot = b.slot;
    if (b.p.rejectFd >= 0 && (slot.counts.badCount != badBefore || failedDataCheck(check)))
        noteReject(b, record, next, check);
    noteFailed(b, record, check);
    if (b.ring.tail > 0) {
        if (!markRecord(b, next, true, check)) return false;
        // A failed record ends the run only if it is not in the tail: the
        // block goes on framing the records after it.
        if (check != FieldCheck::ok) slot.check = check;
        return true;
    }
    if (check != FieldCheck::ok) {
        slot.check = check;
        return false;
    }
    const uint64_t position = shownPosition(slot, b.base + next);
    slot.endPosition = position;
    noteSnapshot(slot.snapshots, b.watch, slot.records, slot.counts, position, slot.outLength);
    return true;
}

// A record the caps or the tail take no output of: the input's end at a
// NUL-led record, one passed over, one framed only for the tail, one past
// the -n limit.  Gives 1 to go on, 0 to stop, -1 for a record to assemble.
__attribute__((always_inline)) inline int uncounted(BlockRun& b, const Record& record,
                                                    std::size_t next) {
    PipelineSlot& slot = b.slot;
    // The input ends at a record whose first byte is NUL (unless such
    // records are data: --nul-records, raw field types); with -n at the
    // record after the last one taken.
    if (record.length > 0 && record.data[0] == 0 && b.p.settings.nulRecords != 1) {
        slot.stop = InputStop::mark;
        slot.nulOffset = offsetOf(b, record);
        slot.nulNext = b.base + next;
        return 0;
    }
    // --skip-head: the first records of the input are passed over, before
    // -n counts any.
    if (slot.skipped < slot.caps.skips) {
        ++slot.skipped;
        slot.endPosition = shownPosition(slot, b.base + next);
        return 1;
    }
    const bool holdTail = b.ring.tail > 0;
    if (holdTail && b.ring.settledAt != 0)
        return markRecord(b, next, false, FieldCheck::ok) && framesOn(slot.marks, b.ring);
    if (slot.records == slot.caps.records) {
        if (!holdTail) {
            slot.stop = InputStop::limit;
            return 0;
        }
        return markRecord(b, next, false, FieldCheck::ok);
    }
    return -1;
}

// Any record, whatever the run asks of it.
__attribute__((noinline)) bool anyRecord(BlockRun& b, const Record& record, std::size_t next) {
    if (const int taken = uncounted(b, record, next); taken >= 0) return taken == 1;
    PipelineSlot& slot = b.slot;
    ++slot.records;
    const uint64_t badBefore = slot.counts.badCount;
    const RunCounters countsBefore = slot.counts;
    OutputSpace& out = b.out;
    out.to = slot.out.get() + slot.outLength;
    FieldCheck check =
        assembleRecord(b.scratch, record, b.p.settings, slot.counts, out, spareBytes);
    if (check == FieldCheck::noRoom) {
        // The engine says how many bytes the record needs free.
        const std::size_t room = b.scratch.room;
        if (room > SIZE_MAX / 4 - slot.outLength ||
            !growOutput(b.p, slot, slot.outLength + room, b.firstRoom))
            return assembled(b, record, next, FieldCheck::noOutputMemory, badBefore);
        out = {slot.out.get() + slot.outLength, slot.out.get() + slot.outCapacity};
        check = assembleRecord(b.scratch, record, b.p.settings, slot.counts, out, spareBytes);
    }
    char* const start = slot.out.get();
    char* const to = out.to;
    if (static_cast<std::size_t>(to - start) > b.outputBound) {
        // Not in the output: neither counted.
        --slot.records;
        slot.counts = countsBefore;
        return false;
    }
    slot.outLength = static_cast<std::size_t>(to - start);
    return assembled(b, record, next, check, badBefore);
}

} // namespace

void runBlock(const Pipeline& p, PipelineSlot& slot, EngineScratch& scratch,
              std::size_t outputBound) {
    resetOutcome(slot);
    if (!translateBlock(p, slot)) {
        marksLost(slot);
        return;
    }
    const bool rdw = p.rules.framing == Framing::rdw || p.rules.framing == Framing::bdw;
    BlockRun b{p,
               slot,
               scratch,
               slot.in.get(),
               slot.offset - slot.begin,
               std::size_t(rdw ? 4 : 0),
               outputBound,
               p.rules.framing == Framing::crlf || p.rules.framing == Framing::lf,
               firstOutputRoom(p),
               OutputSpace{nullptr, slot.out.get() + slot.outCapacity},
               startRing(p.tail),
               watchEstimates(p.estimateAt)};
    // The common record, which is most of them: past the head, short of the
    // -n limit, not NUL-led, with its output room free, in a block without
    // a tail, rejects or scaled positions, and not one the screen takes.
    // It is taken in the framing loop itself, in a few instructions; every
    // other one, and a record whose check fails, goes the whole way above.
    const bool plainBlock =
        p.tail == 0 && p.rejectFd < 0 && outputBound == SIZE_MAX && !slot.shown.scaled;
    const bool nulEnds = p.settings.nulRecords != 1;
    const FrameStop stop = frameBlock(
        p.rules, b.bytes, slot.begin, slot.limit, slot.blockEnd,
        slot.crSeen, [&](const Record& record, std::size_t next) __attribute__((always_inline)) {
            if (!plainBlock || slot.skipped < slot.caps.skips ||
                slot.records == slot.caps.records ||
                (record.length > 0 && record.data[0] == 0 && nulEnds))
                return anyRecord(b, record, next);
            const uint64_t badBefore = slot.counts.badCount;
            char* const start = slot.out.get();
            b.out.to = start + slot.outLength;
            const FieldCheck check =
                assembleRecord(scratch, record, p.settings, slot.counts, b.out, spareBytes);
            if (check == FieldCheck::noRoom) return anyRecord(b, record, next);
            ++slot.records;
            slot.outLength = static_cast<std::size_t>(b.out.to - start);
            const uint64_t position = b.base + next;
            if (check != FieldCheck::ok || position >= b.watch.nextAt || slot.records == 1)
                return assembled(b, record, next, check, badBefore);
            slot.endPosition = position;
            return true;
        });
    if (stop.inputEnded) slot.stop = InputStop::mark;
    slot.fault = stop.fault;
    slot.fault.offset += b.base;
}

void workBlock(const Pipeline& p, PipelineSlot& slot, EngineScratch& scratch) {
    if (slot.own.active) readOwnBlock(p, slot);
    runBlock(p, slot, scratch);
}
