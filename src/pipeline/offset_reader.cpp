// The offset reader: blocks of a regular file that their lanes read.

#include "pipeline/offset_reader.h"

#include "pipeline/block_end.h"
#include "pipeline/block_memory.h"
#include "pipeline/retirer.h"
#include "pipeline/run_state.h"
#include "pipeline/write_behind.h"
#include "sys/signals.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace {

// A lane that reads its own block reads this many bytes before it, so that
// the sync point search can look back over a line end's bytes.
constexpr std::size_t backBytes = 64;
// ... and at first this many after it, for the line that crosses its end;
// a longer line is read on in doubling steps.
constexpr std::size_t pastBytes = 4096;
// Reads by offset land at an address with the same offset into a unit of
// this many bytes as the file offset has: the kernel's copy then runs on
// aligned source and destination alike.
constexpr std::size_t readAlignment = 64;

// One lane's read of its block.
struct OwnBlockRead {
    const Pipeline& p;
    PipelineSlot& slot;
    const ByteSource& source;
    uint64_t first;     // the input offset of the first byte read
    std::size_t lead;   // where it lands in the slot
    std::size_t past;   // the bytes read past `to` at first
    std::size_t wanted; // the bytes the slot is to hold
    std::size_t filled; // the bytes it holds
    bool atEnd = false; // the input ended
    bool broke = false; // a read failed, or there was no room for more
    // The slot's index of input offset `at`.
    std::size_t index(uint64_t at) const { return lead + static_cast<std::size_t>(at - first); }
};

void startOwnBlock(PipelineSlot& slot) {
    slot.own.inputEnded = false;
    slot.own.inputEnding = PipelineEnd::completed;
    slot.own.inputError = 0;
    slot.own.chained = false;
    slot.translated = false;
    slot.shown.scaled = false;
    slot.crSeen = false;
    slot.blockEnd = BlockEnd::more;
    slot.begin = slot.limit = slot.end = 0;
    slot.offset = slot.own.from;
}

// The read ends at `end` (noMemory, readFailed or controlBreak).
void breakOff(OwnBlockRead& r, PipelineEnd end, int error = 0) {
    r.broke = r.slot.own.inputEnded = true;
    r.slot.own.inputEnding = end;
    r.slot.own.inputError = error;
}

// Gives the slot room for the bytes wanted, unless what it has fits them
// well; false when there is none.
bool placeBuffer(OwnBlockRead& r) {
    PipelineSlot& slot = r.slot;
    if (slot.capacity >= r.wanted && slot.capacity <= 4 * r.wanted) return true;
    if (!slot.in) r.p.blockBuffersMade.fetch_add(1, std::memory_order_relaxed);
    slot.in.reset();
    slot.capacity = 0;
    unsigned char* bytes = allocateAligned<unsigned char>(r.wanted);
    if (!bytes) {
        slot.own.inputEnded = true;
        slot.own.inputEnding = PipelineEnd::noMemory;
        return false;
    }
    slot.in.reset(bytes);
    slot.capacity = r.wanted;
    return true;
}

// Reads on until `wanted` bytes are held, the input ends or a read fails.
void readOn(OwnBlockRead& r) {
    std::size_t got = 0;
    int error = 0;
    const SourceRead read =
        readSourceAt(r.source, r.first + (r.filled - r.lead), r.slot.in.get() + r.filled,
                     r.wanted - r.filled, got, error);
    r.filled += got;
    if (read == SourceRead::end) r.atEnd = true;
    if (read == SourceRead::failed)
        breakOff(r, PipelineEnd::readFailed, error);
    else if (read == SourceRead::interrupted)
        breakOff(r, PipelineEnd::controlBreak, error);
}

// The block's first record.
SyncPoint findStart(const OwnBlockRead& r) {
    const PipelineSlot& slot = r.slot;
    const uint64_t from = slot.own.from;
    const uint64_t to = slot.own.to;
    SyncPoint start;
    if (slot.own.startKnown) {
        start.at = r.index(from);
        start.crSeen = slot.own.startCrSeen;
        if (start.at > r.filled) start.at = SyncPoint::none;
    } else if (r.p.rules.framing == Framing::fixedLength) {
        const uint64_t length = r.p.rules.recordLength;
        const uint64_t at = (from + length - 1) / length * length;
        if (at < to && r.index(at) <= r.filled) start.at = r.index(at);
    } else if (r.filled > r.lead) {
        start =
            firstSyncPoint(r.p.rules, slot.in.get(), r.lead, std::min(r.index(to) - 1, r.filled),
                           r.index(from), lineFeedRead(r.p));
    }
    return start;
}

// A line longer than what is held: room to read on, in doubling steps.
// False when the slot may not or cannot grow.
bool growForLongLine(OwnBlockRead& r) {
    PipelineSlot& slot = r.slot;
    const std::size_t held = r.filled - slot.begin;
    const std::size_t more = std::max(r.past, held);
    if (held > r.p.shape.slotLimit || more > r.p.shape.slotLimit - held ||
        more > SIZE_MAX / 2 - r.filled) {
        breakOff(r, PipelineEnd::noMemory);
        return false;
    }
    r.wanted = r.filled + more;
    if (r.wanted <= slot.capacity) return true;
    const std::size_t capacity = std::max(r.wanted, slot.capacity * 2);
    unsigned char* grown = allocateAligned<unsigned char>(capacity);
    if (!grown) {
        breakOff(r, PipelineEnd::noMemory);
        return false;
    }
    std::memcpy(grown, slot.in.get(), r.filled);
    slot.in.reset(grown);
    slot.capacity = capacity;
    return true;
}

// Where the block ends: the first sync point at or after `to`, reading on
// until it is found; none when the input ended or the read broke off
// first, or when the block ended at a framed point (`chained`).
SyncPoint findEnd(OwnBlockRead& r, bool& chained) {
    PipelineSlot& slot = r.slot;
    const uint64_t to = slot.own.to;
    const bool fixed = r.p.rules.framing == Framing::fixedLength;
    const uint64_t length = r.p.rules.recordLength;
    SyncPoint end;
    std::size_t searched = r.index(to);
    for (;;) {
        if (fixed) {
            const uint64_t at = (to + length - 1) / length * length;
            if (r.index(at) <= r.filled) end.at = r.index(at);
        } else if (r.filled >= searched) {
            end = firstSyncPoint(r.p.rules, slot.in.get(), r.lead, r.filled, searched,
                                 lineFeedRead(r.p));
            searched = r.filled;
        }
        if (end.at != SyncPoint::none || r.atEnd || r.broke) return end;
        // No sync point after `to` in what is held: where the bytes after
        // the last line are a run of CR and LF, the block ends there, and
        // the next block starts there with the state framing left.
        if (SyncPoint framed = framedEnd(r.p, slot, r.filled);
            framed.at != SyncPoint::none && framed.at >= r.index(to)) {
            chained = true;
            return framed;
        }
        if (!growForLongLine(r)) return end;
        readOn(r);
    }
}

// Frames the block from `start` up to its end.
void frameOwnBlock(OwnBlockRead& r, const SyncPoint& start) {
    PipelineSlot& slot = r.slot;
    slot.begin = start.at;
    slot.crSeen = start.crSeen;
    slot.offset = r.first + (start.at - r.lead);
    slot.framedHeld = 0;
    bool chained = false;
    const SyncPoint end = findEnd(r, chained);
    slot.end = r.filled;
    slot.in.get()[r.filled] = 0;
    if (chained) {
        slot.limit = end.at;
        slot.own.chained = true;
        slot.own.chainCrSeen = end.crSeen;
    } else if (end.at != SyncPoint::none) {
        slot.limit = end.at;
        slot.own.inputEnded = false; // the records end before what broke off
    } else {
        slot.limit = r.filled;
        slot.blockEnd = r.broke ? BlockEnd::cut : BlockEnd::last;
        slot.own.inputEnded = true;
    }
}

} // namespace

void readOwnBlock(const Pipeline& p, PipelineSlot& slot) {
    const ByteSource& source = *p.ownSource;
    const uint64_t from = slot.own.from;
    const uint64_t first = from >= backBytes ? from - backBytes : 0;
    const std::size_t lead =
        static_cast<std::size_t>((static_cast<uint64_t>(source.start) + first) % readAlignment);
    const std::size_t past = std::min(pastBytes, p.shape.blockSize);
    OwnBlockRead r{p, slot, source, first, lead, past, 0, lead};
    r.wanted = r.index(slot.own.to) + past;
    startOwnBlock(slot);
    if (!placeBuffer(r)) return;
    readOn(r);
    const SyncPoint start = findStart(r);
    if (start.at == SyncPoint::none || start.at >= r.index(slot.own.to)) {
        // No record starts here: the block before reads past it.  The
        // input ended if it ended before `to`.
        if (r.atEnd && r.filled < r.index(slot.own.to)) slot.own.inputEnded = true;
        slot.begin = slot.limit = slot.end = r.filled;
        slot.in.get()[r.filled] = 0;
        return;
    }
    frameOwnBlock(r, start);
}

namespace {

// The reader's state while lanes read their own blocks.
struct OwnReads {
    uint64_t size = UINT64_MAX; // the input's size when the run started
    // The next block starts right at its first offset, in this state: the
    // block before ended at a framed point (framedSyncPoint).
    bool startKnown = false;
    bool crSeen = false;
};

// Hands out the next block of a file whose lanes read their own blocks.
void handOutOwn(Run& run, OwnReads& own) {
    Pipeline& p = run.p;
    PipelineSlot& slot = slotOf(p, p.handedOut);
    slot.own.active = true;
    slot.own.startKnown = run.nextOffset == 0 || own.startKnown;
    slot.own.startCrSeen = own.startKnown && own.crSeen;
    own.startKnown = false;
    slot.own.from = run.nextOffset;
    slot.own.to = slot.own.from + p.shape.blockSize;
    slot.caps = capsLeft(run);
    slot.shown.rawBegin = slot.shown.rawEnd = 0;
    run.nextOffset = slot.own.to;
    publishBlock(p, slot);
}

// Retires the oldest block of a run whose lanes read their own blocks.  A
// block in which the input ended ends the input: the blocks handed out
// after it are dropped unrun.
bool retireOwn(Run& run, OwnReads& own, PipelineResult& result) {
    Pipeline& p = run.p;
    const PipelineSlot& slot = slotOf(p, run.retired);
    const bool ended = retireOldest(run, result);
    run.source.taken = slot.offset + (slot.limit - slot.begin);
    if (ended) return true;
    if (!slot.own.inputEnded && !slot.own.chained) return false;
    if (slot.own.chained) {
        // The blocks after it looked for their start in bytes whose state
        // only this block knew: they are handed out again from its end.
        own.startKnown = true;
        own.crSeen = slot.own.chainCrSeen;
        run.nextOffset = run.source.taken;
    } else {
        endInput(run, slot.own.inputEnding, slot.own.inputError);
    }
    cancelBlocks(p);
    rewindBlocks(p, run.retired);
    // The writing thread was held while this block was retired
    // (retireOldest), so that it wrote none of the blocks dropped.
    holdWrites(run, false);
    return false;
}

// The blocks a run whose lanes read their own blocks may have in flight
// (PipelineShape::bytesInFlight).  Before the first is retired a block is
// taken to fill a read block and its first output room, so that the run
// starts with few; the buffer sets made then stay (the lanes keep them), so
// a count that starts high would hold the memory it stands for.  A lane
// makes a set only for a slot that finds none spare, so the sets never
// outnumber the blocks in flight at once.
uint64_t blocksInFlight(const Run& run) {
    const Pipeline& p = run.p;
    const uint64_t slots = p.slot.size();
    const std::size_t perBlock =
        run.blockBytes > 0 ? run.blockBytes : p.shape.blockSize + firstOutputRoom(p);
    const uint64_t byBytes = p.shape.bytesInFlight / std::max<std::size_t>(perBlock, 1);
    const uint64_t least = std::min<uint64_t>(slots, uint64_t(p.lanes) + spareSlots);
    return std::clamp(byBytes, least, slots);
}

// The input's size as it stands at the start of the run.
uint64_t startSize(const ByteSource& source) {
    uint64_t size = UINT64_MAX;
    struct stat st;
    if (fstat(source.fd, &st) == 0)
        size = static_cast<uint64_t>(std::max<int64_t>(st.st_size - source.start, 0));
    return std::min(size, source.limit);
}

} // namespace

PipelineResult runOwnReads(Run& run, WriteBehind& behind) {
    Pipeline& p = run.p;
    p.ownSource = &run.source;
    OwnReads own;
    own.size = startSize(run.source);
    PipelineResult result;
    auto retireOne = [&](Run& r, PipelineResult& res) { return retireOwn(r, own, res); };
    for (;;) {
        if (!run.inputOver && breakPending()) endInput(run, PipelineEnd::controlBreak);
        startWriteBehindOnce(run, behind);
        if (retireFinished(run, result, retireOne)) return result;
        if (!run.inputOver && p.handedOut - run.retired < blocksInFlight(run) &&
            (run.nextOffset < own.size || run.retired == p.handedOut)) {
            handOutOwn(run, own);
            // Without lanes the block is run at once.
            if (p.lane.empty())
                while (run.retired < p.handedOut)
                    if (retireOwn(run, own, result)) return result;
            continue;
        }
        if (run.retired == p.handedOut) return inputEnded(run);
        if (retireOwn(run, own, result)) return result;
    }
}
