// The stream reader: blocks the calling thread reads.

#include "pipeline/stream_reader.h"

#include "pipeline/block_end.h"
#include "pipeline/block_memory.h"
#include "pipeline/retirer.h"
#include "pipeline/run_state.h"
#include "pipeline/write_behind.h"
#include "sys/signals.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int streamGapMs = 2;

// Makes `slot` ready for the next block: room for the bytes carried over
// from the block before and a whole read block behind them, from an aligned
// offset.  False when the room cannot be had.
bool prepareSlot(Run& run, PipelineSlot& slot) {
    const Pipeline& p = run.p;
    const unsigned char* carried = nullptr;
    std::size_t carriedLength = 0;
    bool crSeen = false;
    if (run.previous) {
        carried = run.previous->in.get() + run.previous->limit;
        carriedLength = run.previous->end - run.previous->limit;
        crSeen = run.previous->nextCrSeen;
    }
    const std::size_t readAt = std::max(pageBytes, roundUp(carriedLength, pageBytes));
    if (readAt > SIZE_MAX - p.shape.blockSize - pageBytes) return false;
    const std::size_t wanted = readAt + p.shape.blockSize;
    // A slot grown for a long line goes back to its usual size.
    if (slot.capacity < wanted || slot.capacity > 4 * wanted) {
        slot.in.reset();
        slot.capacity = 0;
        unsigned char* bytes = allocateAligned<unsigned char>(wanted);
        if (!bytes) return false;
        slot.in.reset(bytes);
        slot.capacity = wanted;
    }
    unsigned char* bytes = slot.in.get();
    if (carriedLength > 0) std::memcpy(bytes + readAt - carriedLength, carried, carriedLength);
    slot.fill.readEnd = wanted;
    slot.begin = readAt - carriedLength;
    slot.end = readAt;
    slot.fill.scanned = readAt;
    slot.framedHeld = 0;
    slot.offset = run.nextOffset;
    slot.shown.scaled = run.source.decoder != nullptr;
    slot.shown.rawBegin = run.previous ? run.previous->shown.rawEnd : 0;
    slot.crSeen = crSeen;
    slot.translated = false;
    bytes[slot.end] = 0;
    return true;
}

// Grows a slot whose block holds no sync point, for one more read block.
bool growSlot(Run& run, PipelineSlot& slot) {
    const std::size_t held = slot.end - slot.begin;
    const std::size_t block = run.p.shape.blockSize;
    if (held > run.p.shape.slotLimit || block > run.p.shape.slotLimit - held) return false;
    if (slot.capacity - slot.end >= block) {
        slot.fill.readEnd = slot.end + block;
        return true;
    }
    std::size_t capacity = std::max(slot.capacity + slot.capacity / 2, slot.end + block);
    if (capacity - slot.begin > run.p.shape.slotLimit)
        capacity = slot.begin + run.p.shape.slotLimit;
    if (capacity < slot.end + block) return false;
    unsigned char* bytes = allocateAligned<unsigned char>(capacity);
    if (!bytes) return false;
    std::memcpy(bytes + slot.begin, slot.in.get() + slot.begin, held);
    slot.in.reset(bytes);
    slot.capacity = capacity;
    slot.fill.readEnd = slot.end + block;
    bytes[slot.end] = 0;
    return true;
}

// Hands the slot being filled out, framed up to `sync`.
void handOut(Run& run, BlockEnd blockEnd, SyncPoint sync) {
    PipelineSlot& slot = *run.filling;
    slot.blockEnd = blockEnd;
    slot.limit = blockEnd == BlockEnd::more ? sync.at : slot.end;
    slot.nextCrSeen = sync.crSeen;
    slot.caps = capsLeft(run);
    slot.shown.rawEnd = sourcePosition(run.source);
    run.nextOffset = slot.offset + (slot.limit - slot.begin);
    run.previous = &slot;
    run.filling = nullptr;
    slot.own.active = false;
    publishBlock(run.p, slot);
}

// The block ends at `point`, a sync point; an impossible descriptor word
// there ends the input after it.
void handOutAt(Run& run, SyncPoint point) {
    handOut(run, BlockEnd::more, point);
    if (point.fault) endInput(run, PipelineEnd::completed);
}

// The last block: what was read up to the end of the input, a failed or
// interrupted read, or the want of memory, as far as it holds whole
// records.
void handOutLast(Run& run, BlockEnd blockEnd, PipelineEnd end, int error = 0) {
    handOut(run, blockEnd, SyncPoint{});
    endInput(run, end, error);
}

// The last sync point of the slot being filled, searched in the bytes read
// since the last search.
SyncPoint searchSync(Run& run) {
    PipelineSlot& slot = *run.filling;
    SyncPoint point = lastSyncPoint(run.p.rules, slot.in.get(), slot.begin, slot.end,
                                    slot.fill.scanned, lineFeedRead(run.p));
    slot.fill.scanned = slot.end;
    return point;
}

enum class Fill { handedOut, wouldWait, ended, more };

// A full block: handed out up to its last sync point, or grown for more.
Fill fullBlock(Run& run) {
    PipelineSlot& slot = *run.filling;
    SyncPoint point = searchSync(run);
    if (point.at == SyncPoint::none) point = framedEnd(run.p, slot, slot.end);
    if (point.at != SyncPoint::none) {
        handOutAt(run, point);
        return Fill::handedOut;
    }
    if (growSlot(run, slot)) return Fill::more;
    handOut(run, BlockEnd::cut, point);
    endInput(run, PipelineEnd::noMemory);
    return Fill::ended;
}

// Reads once into the slot being filled.
Fill readMore(Run& run) {
    PipelineSlot& slot = *run.filling;
    std::size_t got = 0;
    int error = 0;
    const SourceRead read =
        readSource(run.source, slot.in.get() + slot.end, slot.fill.readEnd - slot.end, got, error);
    if (read == SourceRead::data) {
        slot.end += got;
        slot.in.get()[slot.end] = 0;
        return Fill::more;
    }
    if (read == SourceRead::end)
        handOutLast(run, BlockEnd::last, PipelineEnd::completed);
    else
        handOutLast(run, BlockEnd::cut,
                    read == SourceRead::failed ? PipelineEnd::readFailed
                                               : PipelineEnd::controlBreak,
                    error);
    return Fill::ended;
}

// Reads into the slot being filled until its block is full, the input ends,
// or (for a stream, unless `mayWait`) the next read would wait.  A full
// block without a sync point grows.
Fill fillBlock(Run& run, bool mayWait) {
    for (;;) {
        PipelineSlot& slot = *run.filling;
        if (slot.end == slot.fill.readEnd)
            if (const Fill full = fullBlock(run); full != Fill::more) return full;
        // A pipe fed as fast as it is read runs dry for moments between
        // the writer's writes: a short wait for more keeps the lanes busy
        // with whole blocks, where finishing everything at each gap would
        // take the blocks one at a time.  It is far below a frame's time.
        if (!mayWait && !sourceReady(run.source, streamGapMs)) {
            if (slot.end > slot.fill.scanned) {
                const SyncPoint point = searchSync(run);
                if (point.at != SyncPoint::none) {
                    handOutAt(run, point);
                    return Fill::handedOut;
                }
            }
            return Fill::wouldWait;
        }
        // Everything in hand is finished and shown: the read may now wait,
        // and a Ctrl-C while it does ends the input after what was read.
        if (mayWait && !waitForSource(run.source)) {
            handOutLast(run, BlockEnd::cut, PipelineEnd::controlBreak);
            return Fill::ended;
        }
        mayWait = false;
        if (const Fill read = readMore(run); read != Fill::more) return read;
    }
}

// Retires every block handed out.  True, with `result` set, when the run
// ended.
bool retireAll(Run& run, PipelineResult& result) {
    while (run.retired < run.p.handedOut)
        if (retireOldest(run, result)) return true;
    return false;
}

// Fills the next block and hands it out.  True, with `result` set, when the
// run ended.
bool readBlock(Run& run, bool& mayWait, PipelineResult& result) {
    Pipeline& p = run.p;
    if (!run.filling) {
        PipelineSlot& slot = slotOf(p, p.handedOut);
        run.filling = &slot;
        if (!prepareSlot(run, slot)) {
            run.filling = nullptr;
            endInput(run, PipelineEnd::noMemory);
            return false;
        }
    }
    const Fill fill = fillBlock(run, mayWait);
    mayWait = false;
    if (fill == Fill::wouldWait) {
        // Everything read so far is run, written and shown before the wait.
        if (retireAll(run, result)) return true;
        if (run.progress && drawPendingProgress(*run.progress, run.counters, p.settings) != 0) {
            result = ending(PipelineEnd::clockFailed);
            return true;
        }
        mayWait = true;
    }
    // With one lane the block is run at once.
    return (p.lanes == 1 || p.lane.empty()) && retireAll(run, result);
}

} // namespace

PipelineResult runStream(Run& run, WriteBehind& behind) {
    Pipeline& p = run.p;
    PipelineResult result;
    bool mayWait = false;
    for (;;) {
        if (!run.inputOver && breakPending()) {
            if (run.filling) handOut(run, BlockEnd::cut, SyncPoint{});
            endInput(run, PipelineEnd::controlBreak);
        }
        startWriteBehindOnce(run, behind);
        if (retireFinished(run, result, retireOldest)) return result;
        if (!run.inputOver && (run.filling || p.handedOut - run.retired < p.slot.size())) {
            if (readBlock(run, mayWait, result)) return result;
            continue;
        }
        if (run.retired == p.handedOut) return inputEnded(run);
        if (retireOldest(run, result)) return result;
    }
}
