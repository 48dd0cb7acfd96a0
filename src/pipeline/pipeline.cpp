// The record pipeline: blocks read by the calling thread, framed and
// assembled by lanes, retired in input order.

#include "pipeline/pipeline.h"

#include "records/reader.h"
#include "sys/io.h"
#include "sys/signals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <new>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr std::size_t pageBytes = 4096;
// Bytes after a slot's block and after its output that may be read: a NUL
// after the last byte read, and room for reading eight bytes at a time.
// Every record of a block ends at or before the block's end, so the engine
// may read this many bytes after any of them.
constexpr std::size_t spareBytes = 64;
constexpr int streamGapMs = 2;
constexpr std::size_t laneStackBytes = std::size_t(1) << 20;
// Slots a lane, and beyond those: blocks handed out ahead while every lane
// is at work.  A block is retired only once every block before it is, so
// with one slot a lane the lanes wait whenever one block takes longer than
// the rest (a lane the system put off, or the writing thread in a long
// write).  With two a lane the lanes of the five-field job still waited for
// about a tenth of a run on a 15-core machine (8 lanes 56-60 ms against 51
// with four; three 54).  Each slot holds a block and its output (about 0.6
// MiB) once it is used, so they set the memory a run takes.
constexpr unsigned slotsPerLane = 4;
constexpr unsigned spareSlots = 2;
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

std::size_t roundUp(std::size_t n, std::size_t to) {
    return (n + to - 1) / to * to;
}

template <class Byte> Byte* allocateAligned(std::size_t bytes) {
    void* memory = nullptr;
    if (bytes > SIZE_MAX - spareBytes - pageBytes) return nullptr;
    if (posix_memalign(&memory, pageBytes, roundUp(bytes + spareBytes, pageBytes)) != 0)
        return nullptr;
    return static_cast<Byte*>(memory);
}

// Gives the slot's output buffer room for `wanted` bytes, keeping what it
// holds.  It starts at `first` bytes, room for the output of most blocks
// (memory that is never written takes no room), and doubles: buffers that
// grew by small steps in many threads would leave the heap full of holes.
//
// Growth past the first room counts against the memory bound, shared by
// every lane: a buffer that would pass it is not grown.
bool growOutput(const Pipeline& p, PipelineSlot& slot, std::size_t wanted, std::size_t first) {
    if (wanted <= slot.outCapacity) return true;
    std::size_t capacity = std::max({wanted, first, slot.outCapacity * 2});
    const uint64_t grown = capacity - std::max(first, slot.outCapacity);
    if (grown > 0 &&
        p.outputGrown.fetch_add(grown, std::memory_order_relaxed) + grown > p.outputGrowthLimit) {
        p.outputGrown.fetch_sub(grown, std::memory_order_relaxed);
        return false;
    }
    char* bytes = allocateAligned<char>(capacity);
    if (!bytes) {
        p.outputGrown.fetch_sub(grown, std::memory_order_relaxed);
        return false;
    }
    if (slot.outLength > 0) std::memcpy(bytes, slot.out.get(), slot.outLength);
    slot.out.reset(bytes);
    slot.outCapacity = capacity;
    return true;
}

// The output room a slot starts with: four times a block.
std::size_t firstOutputRoom(const Pipeline& p) {
    return p.shape.blockSize <= SIZE_MAX / 8 ? 4 * p.shape.blockSize : p.shape.blockSize;
}

// The lane's work on one block: translation, framing, and the engine on each
// record, up to the first that ends the run.
// The input position shown for the input offset `at` of a slot's bytes.  For
// a decompressed source it is the compressed bytes read, spread evenly over
// the block's decoded bytes: the display follows the file, and a block's
// positions never pass those of the next one.
uint64_t shownPosition(const PipelineSlot& slot, uint64_t at) {
    if (!slot.scaled) return at;
    const uint64_t held = slot.end - slot.begin;
    if (held == 0) return slot.rawEnd;
    const uint64_t into = std::min<uint64_t>(at - slot.offset, held);
    return slot.rawBegin +
           static_cast<uint64_t>(static_cast<unsigned __int128>(slot.rawEnd - slot.rawBegin) *
                                 into / held);
}

// Keeps the block's bytes as they were read, for the reject file, before
// they are translated.  False when there is no room for them.
bool keepRawBytes(PipelineSlot& slot) {
    if (slot.limit <= slot.begin) return true;
    if (slot.rawCapacity < slot.limit) {
        slot.raw.reset(allocateAligned<unsigned char>(slot.limit));
        slot.rawCapacity = slot.raw ? slot.limit : 0;
        if (!slot.raw) return false;
    }
    std::memcpy(slot.raw.get() + slot.begin, slot.in.get() + slot.begin, slot.limit - slot.begin);
    return true;
}

// A failed check that is a data check (a record too short for a field, or a
// field that does not read): the record goes to the reject file.
bool failedDataCheck(FieldCheck check) {
    return check == FieldCheck::shortRecord || check == FieldCheck::nonNumeric;
}

// With `outputBound`, the records stop before the first whose output would
// end past that many bytes.
void runBlock(const Pipeline& p, PipelineSlot& slot, FieldEngine& engine,
              std::size_t outputBound = SIZE_MAX) {
    unsigned char* bytes = slot.in.get();
    slot.outLength = 0;
    slot.records = 0;
    slot.skipped = 0;
    slot.framed = 0;
    slot.rejects.clear();
    slot.counts = RunCounters{};
    slot.check = FieldCheck::ok;
    slot.failed.known = false;
    slot.nulOffset.reset();
    slot.snapshots = 0;
    slot.endPosition = shownPosition(slot, slot.offset);
    slot.stop = InputStop::end;
    slot.fault = FramingFault{};
    slot.marksLost = false;
    if (p.translate && !slot.translated) {
        if (p.rejectFd >= 0 && !keepRawBytes(slot)) {
            slot.check = FieldCheck::noMemory;
            slot.marksLost = true;
            return;
        }
        translateFramed(p.rules, bytes, slot.begin, slot.limit);
        slot.translated = true;
    }
    const bool holdTail = p.tail > 0;
    const uint64_t ring = p.tail + 1;
    // --skip-tail: each record framed after the head leaves its mark; once
    // one would end the run (past the -n limit, or failed) the records
    // after it are framed only, until enough of them show that it is not
    // in the tail.
    uint64_t settledAt = 0;
    uint64_t at = 0; // where the next mark goes: (slot.framed - 1) % ring, kept without a division
    auto mark = [&](bool run, FieldCheck check) {
        ++slot.framed;
        const RecordMark m{slot.outLength, slot.counts.badCount, slot.counts.outputCount, check,
                           run};
        if (at == ring) at = 0;
        try {
            if (at < slot.marks.size())
                slot.marks[at] = m;
            else
                slot.marks.push_back(m);
            ++at;
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (settledAt == 0 && (!run || check != FieldCheck::ok)) settledAt = slot.framed;
        return true;
    };
    // No room for a mark: the block's marks cannot be trusted, and the run
    // ends at the block for want of memory.
    auto marksLost = [&] {
        slot.marksLost = true;
        slot.check = FieldCheck::noMemory;
        return false;
    };
    bool estimateTaken[2] = {false, false};
    // The input position from which the next record is shown on its own
    // (the first record at or past each estimate's position): one compare
    // a record.
    auto nextSnapshotAt = [&] {
        uint64_t at = UINT64_MAX;
        for (int which = 0; which < 2; ++which)
            if (!estimateTaken[which]) at = std::min(at, p.estimateAt[which]);
        return at;
    };
    uint64_t snapshotAt = nextSnapshotAt();
    // The output room of a record depends on its length alone: it is
    // worked out again only when the length changes.
    std::size_t roomLength = SIZE_MAX;
    std::size_t room = 0;
    const uint64_t base = slot.offset - slot.begin; // input offset of bytes[0]
    const bool lines = p.rules.framing == Framing::crlf || p.rules.framing == Framing::lf;
    // The input offset of a record: of its descriptor word, where it has one.
    const std::size_t descriptor =
        p.rules.framing == Framing::rdw || p.rules.framing == Framing::bdw ? 4 : 0;
    auto offsetOf = [&](const Record& record) {
        return base + static_cast<uint64_t>(record.data - bytes) - descriptor;
    };
    // The first record whose data check fails is kept for the message that
    // says where it is (a copy: the slot is filled again).
    auto noteFailed = [&](const Record& record, FieldCheck check) {
        if (!failedDataCheck(check) || slot.failed.known) return;
        slot.failed.known = true;
        slot.failed.offset = offsetOf(record);
        try {
            slot.failed.bytes.assign(reinterpret_cast<const char*>(record.data), record.length);
        } catch (const std::bad_alloc&) {
            slot.failed.bytes.clear(); // the place is told without the bytes
        }
    };
    // A record once assembled: its reject, its mark in the tail, the check
    // that ends the run, the screen's snapshots.
    auto assembled = [&](const Record& record, std::size_t next, FieldCheck check,
                         uint64_t badBefore) {
        if (p.rejectFd >= 0 && (slot.counts.badCount != badBefore || failedDataCheck(check))) {
            const std::size_t at = static_cast<std::size_t>(record.data - bytes);
            // A line end follows the record's bytes (an unended last line
            // may itself end with an LF that ends no line).
            const bool terminated = lines && next > at + record.length && bytes[next - 1] == 0x0A;
            try {
                slot.rejects.push_back({slot.records, at, record.length, next, terminated});
            } catch (const std::bad_alloc&) {
                check = FieldCheck::noMemory;
            }
        }
        noteFailed(record, check);
        const uint64_t position = shownPosition(slot, base + next);
        if (holdTail) {
            slot.endPosition = position;
            if (!mark(true, check)) return marksLost();
            // A failed record ends the run only if it is not in the tail:
            // the block goes on framing the records after it.
            if (check != FieldCheck::ok) slot.check = check;
            return true;
        }
        if (check != FieldCheck::ok) {
            slot.check = check;
            return false;
        }
        slot.endPosition = position;
        bool snap = slot.records == 1;
        if (position >= snapshotAt) {
            for (int which = 0; which < 2; ++which)
                if (!estimateTaken[which] && position >= p.estimateAt[which])
                    estimateTaken[which] = true;
            snapshotAt = nextSnapshotAt();
            snap = true;
        }
        // The first record and the two estimates, each taken once, need no
        // more than the three places; the bound holds should that change.
        if (snap && slot.snapshots < std::size(slot.snapshot))
            slot.snapshot[slot.snapshots++] = {slot.records, slot.counts, position, slot.outLength};
        return true;
    };
    // Any record, whatever the run asks of it.
    auto anyRecord = [&](const Record& record, std::size_t next) __attribute__((noinline)) {
        // The input ends at a record whose first byte is NUL (unless such
        // records are data: --nul-records, raw field types); with -n at
        // the record after the last one taken.
        if (record.length > 0 && record.data[0] == 0 && p.settings.nulRecords != 1) {
            slot.stop = InputStop::mark;
            slot.nulOffset = offsetOf(record);
            slot.nulNext = base + next;
            return false;
        }
        // --skip-head: the first records of the input are passed over,
        // before -n counts any.
        if (slot.skipped < slot.skipCap) {
            ++slot.skipped;
            slot.endPosition = shownPosition(slot, base + next);
            return true;
        }
        if (holdTail && settledAt != 0) {
            slot.endPosition = shownPosition(slot, base + next);
            if (!mark(false, FieldCheck::ok)) return marksLost();
            return slot.framed - settledAt < p.tail;
        }
        if (slot.records == slot.recordCap) {
            if (!holdTail) {
                slot.stop = InputStop::limit;
                return false;
            }
            slot.endPosition = shownPosition(slot, base + next);
            if (!mark(false, FieldCheck::ok)) return marksLost();
            return true;
        }
        ++slot.records;
        if (record.length != roomLength) {
            room = recordOutputRoom(engine, record.length) + assemblySlack;
            roomLength = record.length;
        }
        const uint64_t badBefore = slot.counts.badCount;
        if (room > SIZE_MAX / 4 - slot.outLength ||
            !growOutput(p, slot, slot.outLength + room, firstOutputRoom(p)))
            return assembled(record, next, FieldCheck::noOutputMemory, badBefore);
        char* const start = slot.out.get();
        char* to = start + slot.outLength;
        const RunCounters countsBefore = slot.counts;
        const FieldCheck check =
            assembleRecord(engine, record, p.settings, slot.counts, to, spareBytes);
        if (static_cast<std::size_t>(to - start) > outputBound) {
            // Not in the output: neither counted.
            --slot.records;
            slot.counts = countsBefore;
            return false;
        }
        slot.outLength = static_cast<std::size_t>(to - start);
        return assembled(record, next, check, badBefore);
    };
    // The common record, which is most of them: past the head, short of the
    // -n limit, not NUL-led, of the length whose output room is known and
    // with that room free, in a block without a tail, rejects or scaled
    // positions, and not one the screen takes.  It is taken in the framing
    // loop itself, in a few instructions; every other one, and a record
    // whose check fails, goes the whole way above.
    const bool plainBlock = !holdTail && p.rejectFd < 0 && outputBound == SIZE_MAX && !slot.scaled;
    const bool nulEnds = p.settings.nulRecords != 1;
    const FrameStop stop = frameBlock(
        p.rules, bytes, slot.begin, slot.limit, slot.blockEnd,
        slot.crSeen, [&](const Record& record, std::size_t next) __attribute__((always_inline)) {
            if (!plainBlock || slot.skipped < slot.skipCap || slot.records == slot.recordCap ||
                record.length != roomLength ||
                (record.length > 0 && record.data[0] == 0 && nulEnds) ||
                room > slot.outCapacity - slot.outLength)
                return anyRecord(record, next);
            ++slot.records;
            const uint64_t badBefore = slot.counts.badCount;
            char* const start = slot.out.get();
            char* to = start + slot.outLength;
            const FieldCheck check =
                assembleRecord(engine, record, p.settings, slot.counts, to, spareBytes);
            slot.outLength = static_cast<std::size_t>(to - start);
            const uint64_t position = base + next;
            if (check != FieldCheck::ok || position >= snapshotAt || slot.records == 1)
                return assembled(record, next, check, badBefore);
            slot.endPosition = position;
            return true;
        });
    if (stop.inputEnded) slot.stop = InputStop::mark;
    slot.fault = stop.fault;
    slot.fault.offset += base;
}

// The code of LF in the bytes as read: EBCDIC lines are framed after
// translation but searched before it.
unsigned char lineFeedRead(const Pipeline& p) {
    return p.translate && p.rules.framing != Framing::fixedLength ? 0x25 : 0x0A;
}

// Where a block that holds no sync point may end all the same: after the
// last line that ends in it, found by framing it from its start (a run of
// CR and LF bytes holds no sync point however long it is).  Framed again
// only each time the bytes held have doubled, so that a line longer than
// many blocks costs no more than one framing of it.
SyncPoint framedEnd(const Pipeline& p, PipelineSlot& slot, std::size_t end) {
    const std::size_t held = end - slot.begin;
    if (p.rules.framing != Framing::crlf || held < 2 * slot.framedHeld) return SyncPoint{};
    slot.framedHeld = held;
    const unsigned char* bytes = slot.in.get();
    if (!p.translate) return framedSyncPoint(p.rules, bytes, slot.begin, end, slot.crSeen);
    // EBCDIC bytes are framed once translated: here a translated copy.
    try {
        std::vector<unsigned char> copy(bytes + slot.begin, bytes + end + 1);
        translateBytes(copy.data(), held);
        SyncPoint point = framedSyncPoint(p.rules, copy.data(), 0, held, slot.crSeen);
        if (point.at != SyncPoint::none) point.at += slot.begin;
        return point;
    } catch (const std::bad_alloc&) {
        return SyncPoint{};
    }
}

// A lane's read of a block of its own, the input offsets [from, to) of a
// file: it reads from a little before `from` to a little after `to`, frames
// from the first sync point at or after `from` (none: the block holds no
// record) up to the first at or after `to`, reading on past `to` until it is
// found or the input ends.  The lane before and the lane after find the same
// sync points (firstSyncPoint), so every record belongs to exactly one block.
void readOwnBlock(const Pipeline& p, PipelineSlot& slot) {
    const ByteSource& source = *p.ownSource;
    const uint64_t from = slot.from;
    const uint64_t to = slot.to;
    const uint64_t first =
        from >= backBytes ? from - backBytes : 0; // input offset of the first byte read
    const std::size_t lead =
        static_cast<std::size_t>((static_cast<uint64_t>(source.start) + first) % readAlignment);
    auto index = [&](uint64_t at) { return lead + static_cast<std::size_t>(at - first); };
    const std::size_t past = std::min(pastBytes, p.shape.blockSize);
    slot.inputEnded = false;
    slot.inputEnding = PipelineEnd::completed;
    slot.inputError = 0;
    slot.chained = false;
    slot.translated = false;
    slot.scaled = false;
    slot.crSeen = false;
    slot.blockEnd = BlockEnd::more;
    slot.begin = slot.limit = slot.end = 0;
    slot.offset = from;
    std::size_t wanted = index(to) + past;
    if (slot.capacity < wanted || slot.capacity > 4 * wanted) {
        if (!slot.in) p.blockBuffersMade.fetch_add(1, std::memory_order_relaxed);
        slot.in.reset();
        slot.capacity = 0;
        unsigned char* bytes = allocateAligned<unsigned char>(wanted);
        if (!bytes) {
            slot.inputEnded = true;
            slot.inputEnding = PipelineEnd::noMemory;
            return;
        }
        slot.in.reset(bytes);
        slot.capacity = wanted;
    }
    std::size_t filled = lead;
    bool atEnd = false;
    bool broke = false; // a read failed, or there was no room for more
    // Reads on until `wanted` bytes are held, the input ends or a read fails.
    auto readOn = [&] {
        std::size_t got = 0;
        int error = 0;
        const SourceRead read = readSourceAt(source, first + (filled - lead),
                                             slot.in.get() + filled, wanted - filled, got, error);
        filled += got;
        if (read == SourceRead::end) atEnd = true;
        if (read == SourceRead::failed || read == SourceRead::interrupted) {
            broke = slot.inputEnded = true;
            slot.inputEnding =
                read == SourceRead::failed ? PipelineEnd::readFailed : PipelineEnd::controlBreak;
            slot.inputError = error;
        }
    };
    readOn();
    unsigned char* bytes = slot.in.get();
    const unsigned char lf = lineFeedRead(p);
    const bool fixed = p.rules.framing == Framing::fixedLength;
    const uint64_t length = p.rules.recordLength;
    // The block's first record.
    SyncPoint start;
    if (slot.startKnown) {
        start.at = index(from);
        start.crSeen = slot.startCrSeen;
        if (start.at > filled) start.at = SyncPoint::none;
    } else if (fixed) {
        const uint64_t at = (from + length - 1) / length * length;
        if (at < to && index(at) <= filled) start.at = index(at);
    } else if (filled > lead) {
        start =
            firstSyncPoint(p.rules, bytes, lead, std::min(index(to) - 1, filled), index(from), lf);
    }
    if (start.at == SyncPoint::none || start.at >= index(to)) {
        // No record starts here: the block before reads past it.  The
        // input ended if it ended before `to`.
        if (atEnd && filled < index(to)) slot.inputEnded = true;
        slot.begin = slot.limit = slot.end = filled;
        bytes[filled] = 0;
        return;
    }
    slot.begin = start.at;
    slot.crSeen = start.crSeen;
    slot.offset = first + (start.at - lead);
    slot.framedHeld = 0;
    // Its end: the first sync point at or after `to`.
    SyncPoint end;
    std::size_t searched = index(to);
    for (;;) {
        if (fixed) {
            const uint64_t at = (to + length - 1) / length * length;
            if (index(at) <= filled) end.at = index(at);
        } else if (filled >= searched) {
            end = firstSyncPoint(p.rules, bytes, lead, filled, searched, lf);
            searched = filled;
        }
        if (end.at != SyncPoint::none || atEnd || broke) break;
        // No sync point after `to` in what is held: where the bytes after
        // the last line are a run of CR and LF, the block ends there, and
        // the next block starts there with the state framing left.
        if (SyncPoint framed = framedEnd(p, slot, filled);
            framed.at != SyncPoint::none && framed.at >= index(to)) {
            slot.end = filled;
            bytes[filled] = 0;
            slot.limit = framed.at;
            slot.chained = true;
            slot.chainCrSeen = framed.crSeen;
            return;
        }
        // A line longer than what is held: read on, in doubling steps.
        const std::size_t held = filled - slot.begin;
        const std::size_t more = std::max(past, held);
        if (held > p.shape.slotLimit || more > p.shape.slotLimit - held ||
            more > SIZE_MAX / 2 - filled) {
            broke = slot.inputEnded = true;
            slot.inputEnding = PipelineEnd::noMemory;
            break;
        }
        wanted = filled + more;
        if (wanted > slot.capacity) {
            const std::size_t capacity = std::max(wanted, slot.capacity * 2);
            unsigned char* grown = allocateAligned<unsigned char>(capacity);
            if (!grown) {
                broke = slot.inputEnded = true;
                slot.inputEnding = PipelineEnd::noMemory;
                break;
            }
            std::memcpy(grown, bytes, filled);
            slot.in.reset(grown);
            slot.capacity = capacity;
            bytes = grown;
        }
        readOn();
    }
    slot.end = filled;
    bytes[filled] = 0;
    if (end.at != SyncPoint::none) {
        slot.limit = end.at;
        slot.inputEnded = false; // the records end before what broke off
        return;
    }
    slot.limit = filled;
    slot.blockEnd = broke ? BlockEnd::cut : BlockEnd::last;
    slot.inputEnded = true;
}

// A lane's work on a block: its read when it reads its own, then its records.
void workBlock(const Pipeline& p, PipelineSlot& slot, FieldEngine& engine) {
    if (slot.ownRead) readOwnBlock(p, slot);
    runBlock(p, slot, engine);
}

// Takes the next block handed out and not yet taken, if any; the caller
// holds the mutex.
PipelineSlot* takeBlock(Pipeline& p) {
    if (p.nextToRun == p.handedOut) return nullptr;
    PipelineSlot& slot = p.slot[p.nextToRun % p.slot.size()];
    ++p.nextToRun;
    slot.stage = SlotStage::running;
    ++p.running;
    return &slot;
}

void finishedBlock(Pipeline& p, PipelineSlot& slot) {
    std::lock_guard<std::mutex> lock(p.mutex);
    slot.stage = SlotStage::done;
    --p.running;
    p.doneChanged.notify_all();
}

void swapBuffers(PipelineSlot& slot, BlockBuffers& buffers) {
    std::swap(slot.in, buffers.in);
    std::swap(slot.capacity, buffers.capacity);
    std::swap(slot.out, buffers.out);
    std::swap(slot.outCapacity, buffers.outCapacity);
}

// A lane about to read a block of a file into `slot` gives it the buffers
// of one of its own blocks before, if it has any; the slot's own go to the
// lane in their place.  A slot left without buffers (they went back to the
// lane that lent them) that this lane cannot fill takes another lane's
// spare set instead of new memory: the sets are only ever passed round, so
// there are never more of them than slots, however unevenly the lanes take
// the blocks (a lane the system holds back, on a busy machine, would
// otherwise leave its sets idle while the others made new ones).  The
// caller holds the mutex.
void lendBuffers(Pipeline& p, PipelineLane& lane, PipelineSlot& slot) {
    PipelineLane* from = &lane;
    if (lane.spare.empty() && !slot.in)
        for (const auto& other : p.lane)
            if (!other->spare.empty()) {
                from = other.get();
                break;
            }
    if (!from->spare.empty()) {
        swapBuffers(slot, from->spare.back());
        if (!from->spare.back().in && !from->spare.back().out) from->spare.pop_back();
    }
    slot.lentBy = &lane;
}

// A slot being freed gives its buffers back to the lane that lent them.
// The caller holds the mutex.
void returnBuffers(PipelineSlot& slot) {
    if (!slot.lentBy) return;
    std::vector<BlockBuffers>& spare = slot.lentBy->spare;
    slot.lentBy = nullptr;
    if (spare.size() == spare.capacity()) return; // they stay with the slot
    spare.emplace_back();
    swapBuffers(slot, spare.back());
}

void* laneThread(void* argument) {
    PipelineLane& self = *static_cast<PipelineLane*>(argument);
    Pipeline& p = *self.pipeline;
    for (;;) {
        PipelineSlot* slot = nullptr;
        {
            std::unique_lock<std::mutex> lock(p.mutex);
            p.readyChanged.wait(lock, [&] { return p.nextToRun != p.handedOut || p.quit; });
            if (p.quit) return nullptr;
            slot = takeBlock(p);
            if (slot->ownRead) lendBuffers(p, self, *slot);
        }
        workBlock(p, *slot, self.engine);
        finishedBlock(p, *slot);
    }
}

// Starts the threads of lanes 1 and up, with every asynchronous signal
// blocked, so that Ctrl-C and the like reach the calling thread.  Lanes that
// cannot be had leave the work to fewer.
void startLanes(Pipeline& p) {
    p.lanesTried = true;
    std::vector<std::unique_ptr<PipelineLane>> lanes;
    try {
        for (unsigned index = 0; index < p.lanes; ++index) {
            auto lane = std::make_unique<PipelineLane>();
            lane->engine = *p.model;
            // A lane writes no output file, and its field buffer is written
            // for every amount: a few KiB keep those of different lanes
            // apart.
            lane->engine.output = OutputFile{};
            lane->engine.fieldText.bytes.resize(
                std::max<std::size_t>(lane->engine.fieldText.bytes.size(), 4096));
            lane->pipeline = &p;
            lane->spare.reserve(p.slot.size());
            lanes.push_back(std::move(lane));
        }
        // Lanes already at work look through p.lane for spare buffers
        // (lendBuffers), under the mutex: it grows under the mutex too, and
        // never moves.
        p.lane.reserve(lanes.size());
    } catch (const std::bad_alloc&) {
        lanes.clear();
    }
    sigset_t blocked;
    sigset_t previous;
    sigfillset(&blocked);
    for (int kept : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP})
        sigdelset(&blocked, kept);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        pthread_attr_setstacksize(&attributes, laneStackBytes);
        for (auto& lane : lanes) {
            if (pthread_create(&lane->thread, &attributes, laneThread, lane.get()) != 0) break;
            std::lock_guard<std::mutex> lock(p.mutex);
            p.lane.push_back(std::move(lane));
        }
        pthread_attr_destroy(&attributes);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The output file as the pipeline writes it: the output of each block with
// one write, straight from the slot (or of several blocks with one writev,
// see writeAhead).
struct OutputSink {
    int fd = -1;
    bool cutBack = false; // a regular file, which can be cut back
    off_t start = 0;      // its offset when the run began
    uint64_t written = 0; // bytes of whole blocks written since then
    // Bytes from `start` that reached the file with blocks written ahead of
    // their retirement (writeAhead); more than `written` while they wait.
    uint64_t aheadEnd = 0;
};

OutputSink openSink(int fd) {
    OutputSink sink;
    sink.fd = fd;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        sink.start = lseek(fd, 0, SEEK_CUR);
        sink.cutBack = sink.start >= 0;
    }
    return sink;
}

int writeBlock(OutputSink& sink, const char* bytes, std::size_t length, std::size_t& reached) {
    if (int error = writeFully(sink.fd, bytes, length, reached)) return error;
    sink.written += length;
    return 0;
}

// --skip-tail: the last records framed, held back until as many records
// have followed them as the tail holds (then they are taken, in order) or
// the input ends (then they are the tail).  Their output and input forms
// are copied out of their slots, which are filled again.
struct HeldRecord {
    std::size_t output = 0; // its output bytes, in HeldBack::output
    std::size_t reject = 0; // its input form's bytes in HeldBack::rejects (0: none)
    uint64_t bad = 0;
    uint64_t written = 0;
    FieldCheck check = FieldCheck::ok;
    bool run = true;
};

struct HeldBack {
    std::deque<HeldRecord> records;
    // The first held record whose check failed: the one that ends the run
    // once it is known not to be in the tail.
    FailedRecord failed;
    std::string output; // the held records' output, from outputFront on
    std::size_t outputFront = 0;
    std::string rejects; // their input forms, from rejectsFront on
    std::size_t rejectsFront = 0;
};

struct Run {
    Pipeline& p;
    ByteSource& source;
    FieldEngine& engine;
    RunCounters& counters;
    ProgressState* progress;
    OutputSink sink;
    uint64_t retired = 0;       // blocks retired so far
    bool inputOver = false;     // no more blocks to read
    PipelineResult inputEnding; // what ended the input
    PipelineSlot* filling = nullptr;
    PipelineSlot* previous = nullptr; // the block handed out last
    uint64_t nextOffset = 0;
    HeldBack held; // --skip-tail
    // The most bytes a retired block held, its input buffer and its output
    // (0 before the first with output): what a block in flight is taken to
    // hold.
    std::size_t blockBytes = 0;
    // The writing thread of a stream's run, while it runs (WriteBehind).
    struct WriteBehind* behind = nullptr;
};

uint64_t recordsLeft(const Run& run) {
    const RunSettings& s = run.p.settings;
    if (!s.recordLimitOn || s.recordLimit < 0) return UINT64_MAX;
    const uint64_t limit = static_cast<uint64_t>(s.recordLimit);
    // Records held back (--skip-tail) come before the next block's.
    const uint64_t taken = run.counters.inputCount + run.held.records.size();
    return limit > taken ? limit - taken : 0;
}

// Records that --skip-head still passes over.
uint64_t skipsLeft(const Run& run) {
    const uint64_t head = static_cast<uint64_t>(std::max<int64_t>(run.p.settings.skipHead, 0));
    return head > run.counters.skippedCount ? head - run.counters.skippedCount : 0;
}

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
    slot.readEnd = wanted;
    slot.begin = readAt - carriedLength;
    slot.end = readAt;
    slot.scanned = readAt;
    slot.framedHeld = 0;
    slot.offset = run.nextOffset;
    slot.scaled = run.source.decoder != nullptr;
    slot.rawBegin = run.previous ? run.previous->rawEnd : 0;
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
        slot.readEnd = slot.end + block;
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
    slot.readEnd = slot.end + block;
    bytes[slot.end] = 0;
    return true;
}

// Makes a block ready for the lanes, and starts them once the run has
// handed out enough blocks.
void publishBlock(Pipeline& p, PipelineSlot& slot) {
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        slot.sequence = p.handedOut;
        slot.stage = SlotStage::ready;
        ++p.handedOut;
    }
    if (p.lanes > 1 && !p.lanesTried && p.handedOut >= p.shape.shareFromBlock) startLanes(p);
    if (!p.lane.empty()) p.readyChanged.notify_one();
}

// Hands the slot being filled out, framed up to `limit`.
void handOut(Run& run, BlockEnd blockEnd, SyncPoint sync) {
    Pipeline& p = run.p;
    PipelineSlot& slot = *run.filling;
    slot.blockEnd = blockEnd;
    slot.limit = blockEnd == BlockEnd::more ? sync.at : slot.end;
    slot.nextCrSeen = sync.crSeen;
    slot.recordCap = recordsLeft(run);
    slot.skipCap = skipsLeft(run);
    slot.rawEnd = sourcePosition(run.source);
    run.nextOffset = slot.offset + (slot.limit - slot.begin);
    run.previous = &slot;
    run.filling = nullptr;
    slot.ownRead = false;
    publishBlock(p, slot);
}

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
    PipelineSlot& slot = p.slot[p.handedOut % p.slot.size()];
    slot.ownRead = true;
    slot.startKnown = run.nextOffset == 0 || own.startKnown;
    slot.startCrSeen = own.startKnown && own.crSeen;
    own.startKnown = false;
    slot.from = run.nextOffset;
    slot.to = slot.from + p.shape.blockSize;
    slot.recordCap = recordsLeft(run);
    slot.skipCap = skipsLeft(run);
    slot.rawBegin = slot.rawEnd = 0;
    run.nextOffset = slot.to;
    publishBlock(p, slot);
}

void endInput(Run& run, PipelineEnd end, int error = 0) {
    run.inputOver = true;
    run.inputEnding.end = end;
    run.inputEnding.error = error;
}

enum class Fill { handedOut, wouldWait, ended };

// Reads into the slot being filled until its block is full, the input ends,
// or (for a stream, unless `mayWait`) the next read would wait.  A full
// block without a sync point grows.
Fill fillBlock(Run& run, bool mayWait) {
    Pipeline& p = run.p;
    PipelineSlot& slot = *run.filling;
    const unsigned char lf = lineFeedRead(p);
    auto sync = [&] {
        SyncPoint point =
            lastSyncPoint(p.rules, slot.in.get(), slot.begin, slot.end, slot.scanned, lf);
        slot.scanned = slot.end;
        return point;
    };
    for (;;) {
        if (slot.end == slot.readEnd) {
            SyncPoint point = sync();
            if (point.at == SyncPoint::none) point = framedEnd(p, slot, slot.end);
            if (point.at != SyncPoint::none) {
                handOut(run, BlockEnd::more, point);
                if (point.fault) endInput(run, PipelineEnd::completed);
                return Fill::handedOut;
            }
            if (!growSlot(run, slot)) {
                handOut(run, BlockEnd::cut, point);
                endInput(run, PipelineEnd::noMemory);
                return Fill::ended;
            }
        }
        // A pipe fed as fast as it is read runs dry for moments between
        // the writer's writes: a short wait for more keeps the lanes busy
        // with whole blocks, where finishing everything at each gap would
        // take the blocks one at a time.  It is far below a frame's time.
        if (!mayWait && !sourceReady(run.source, streamGapMs)) {
            if (slot.end > slot.scanned) {
                SyncPoint point = sync();
                if (point.at != SyncPoint::none) {
                    handOut(run, BlockEnd::more, point);
                    if (point.fault) endInput(run, PipelineEnd::completed);
                    return Fill::handedOut;
                }
            }
            return Fill::wouldWait;
        }
        // Everything in hand is finished and shown: the read may now wait,
        // and a Ctrl-C while it does ends the input after what was read.
        if (mayWait && !waitForSource(run.source)) {
            handOut(run, BlockEnd::cut, SyncPoint{});
            endInput(run, PipelineEnd::controlBreak);
            return Fill::ended;
        }
        mayWait = false;
        std::size_t got = 0;
        int error = 0;
        SourceRead read =
            readSource(run.source, slot.in.get() + slot.end, slot.readEnd - slot.end, got, error);
        if (read == SourceRead::data) {
            slot.end += got;
            slot.in.get()[slot.end] = 0;
            continue;
        }
        if (read == SourceRead::end) {
            handOut(run, BlockEnd::last, SyncPoint{});
            endInput(run, PipelineEnd::completed);
        } else {
            // What was read up to a failed or interrupted read is taken, as
            // far as it holds whole records.
            handOut(run, BlockEnd::cut, SyncPoint{});
            endInput(run,
                     read == SourceRead::failed ? PipelineEnd::readFailed
                                                : PipelineEnd::controlBreak,
                     error);
        }
        return Fill::ended;
    }
}

// Counts at a snapshot of a block whose records follow `before`.
RunCounters countsAt(const RunCounters& before, const BlockSnapshot& snap) {
    RunCounters at = before;
    at.inputCount += snap.records;
    at.badCount += snap.counts.badCount;
    at.outputCount += snap.counts.outputCount;
    return at;
}

bool clockFailedAt(Run& run, uint64_t position, const RunCounters& counts) {
    return run.progress && updateProgress(*run.progress, position, counts, run.p.settings) != 0;
}

PipelineResult ending(PipelineEnd end, int error = 0) {
    PipelineResult result;
    result.end = end;
    result.error = error;
    return result;
}

// A write interrupted at a break is the break; any other failure a write
// failure.
PipelineResult writeEnding(int error) {
    if (error == EINTR && breakPending()) return ending(PipelineEnd::controlBreak);
    return ending(PipelineEnd::writeFailed, error);
}

// Cuts a regular file back to `end` bytes: 0, or the error number.
int cutBack(int fd, off_t end) {
    return ftruncate(fd, end) == 0 ? 0 : errno != 0 ? errno : EIO;
}

// Writes the first `length` output bytes of a retired block (or takes the
// outcome of its write ahead, which wrote all its output or failed after
// `aheadReached` bytes: the first `length` reached the file if they lie
// before that).  When a write fails, the block's records are assembled once
// more up to the bytes that reached the file, so that the slot's records
// and counts are those the file holds whole, and a regular file is cut
// back to the end of the last of them.  A cut-back that fails is the write
// failure reported (the file then ends in a cut record).
int writeRetired(Run& run, PipelineSlot& slot, std::size_t length) {
    if (length == 0) return 0;
    std::size_t reached = 0;
    int error = 0;
    if (slot.writtenAhead) {
        slot.writtenAhead = false;
        if (slot.aheadError == 0 || length <= slot.aheadReached) {
            run.sink.written += length;
        } else {
            error = slot.aheadError;
            reached = slot.aheadReached;
        }
    } else {
        error = writeBlock(run.sink, slot.out.get(), length, reached);
    }
    if (error) {
        runBlock(run.p, slot, run.engine, reached);
        if (reached > slot.outLength && run.sink.cutBack)
            if (int cut =
                    cutBack(run.sink.fd,
                            run.sink.start + static_cast<off_t>(run.sink.written + slot.outLength)))
                error = cut;
    }
    return error;
}

// How many of the records of the given lengths, in order, lie whole in
// the first `reached` bytes written; `kept` is set to the bytes they take.
std::size_t wholeWithin(const std::vector<std::size_t>& lengths, std::size_t reached,
                        std::size_t& kept) {
    std::size_t whole = 0;
    kept = 0;
    for (std::size_t n : lengths) {
        if (kept + n > reached) break;
        kept += n;
        ++whole;
    }
    return whole;
}

// Writes the input forms in `bytes`, of the given lengths in order, to the
// reject file, and sets `whole` to the number that reached it whole.  When
// the write fails part way, a regular file is cut back to the end of the
// last of them (a failed cut-back is the failure reported).  0 or the
// error number.
int writeRejectForms(int fd, const char* bytes, const std::vector<std::size_t>& lengths,
                     uint64_t& whole) {
    std::size_t length = 0;
    for (std::size_t n : lengths)
        length += n;
    whole = lengths.size();
    if (length == 0) return 0;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    std::size_t reached = 0;
    int error = writeFully(fd, bytes, length, reached);
    if (error == 0) return 0;
    std::size_t kept = 0;
    whole = wholeWithin(lengths, reached, kept);
    struct stat st;
    if (reached > kept && at >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        if (int cut = cutBack(fd, at + static_cast<off_t>(kept))) error = cut;
    return error;
}

// The bytes of a slot that rejects are taken from: as they were read.
const unsigned char* readBytes(const PipelineSlot& slot) {
    return slot.translated && slot.raw ? slot.raw.get() : slot.in.get();
}

void appendReject(const Pipeline& p, const PipelineSlot& slot, const RejectSpan& span,
                  std::string& out) {
    appendInputForm(p.rules, p.translate, readBytes(slot), span.start, span.length, span.next,
                    span.terminated, out);
}

PipelineResult rejectEnding(int error) {
    if (error == EINTR && breakPending()) return ending(PipelineEnd::controlBreak);
    PipelineResult result;
    result.end = PipelineEnd::rejectFailed;
    result.error = error;
    return result;
}

// Appends the input forms of the slot's rejected records up to its
// `upTo`-th record to the reject file, counted as they reach it.
int writeRejects(Run& run, const PipelineSlot& slot, uint64_t upTo) {
    if (run.p.rejectFd < 0 || slot.rejects.empty()) return 0;
    std::string forms;
    std::vector<std::size_t> lengths;
    try {
        for (const RejectSpan& span : slot.rejects) {
            if (span.record > upTo) break;
            const std::size_t before = forms.size();
            appendReject(run.p, slot, span, forms);
            lengths.push_back(forms.size() - before);
        }
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    uint64_t whole = 0;
    const int error = writeRejectForms(run.p.rejectFd, forms.data(), lengths, whole);
    run.counters.rejectedCount += whole;
    return error;
}

// Writes `length` bytes of `bytes` to the output as whole records of the
// given output lengths, and sets `whole` to the number of them that reached
// the file whole; when the write fails part way, the file is cut back to
// the last of them (a failed cut-back is the failure reported).
int writeHeldOutput(Run& run, const char* bytes, std::size_t length,
                    const std::vector<std::size_t>& lengths, std::size_t& whole) {
    whole = lengths.size();
    if (length == 0) return 0;
    std::size_t reached = 0;
    int error = writeBlock(run.sink, bytes, length, reached);
    if (error) {
        std::size_t kept = 0;
        whole = wholeWithin(lengths, reached, kept);
        if (reached > kept && run.sink.cutBack)
            if (int cut = cutBack(run.sink.fd,
                                  run.sink.start + static_cast<off_t>(run.sink.written + kept)))
                error = cut;
    }
    return error;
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

// Retires a block under --skip-tail.  Of the records held back and the
// block's, all but the last `tail` are taken in order: each adds its counts,
// its output and its input form to the reject file, and the first that
// would end the run (past the -n limit, or failed) ends it there.  The last
// `tail` records are held back in their turn; when the input ends they are
// the tail, passed over.
PipelineResult retireHeldBack(Run& run, PipelineSlot& slot, bool& stop) {
    const Pipeline& p = run.p;
    HeldBack& held = run.held;
    stop = true;
    run.counters.skippedCount += slot.skipped;
    if (slot.marksLost) {
        PipelineResult result = ending(PipelineEnd::recordFailed);
        result.check = FieldCheck::noMemory;
        return result;
    }
    const uint64_t tail = p.tail;
    const uint64_t framed = slot.framed;
    auto markOf = [&](uint64_t record) {
        return record == 0 ? RecordMark{} : slot.marks[(record - 1) % (tail + 1)];
    };
    auto failed = [](FieldCheck check) {
        PipelineResult result = ending(PipelineEnd::recordFailed);
        result.check = check;
        return result;
    };
    auto limitReached = [] {
        PipelineResult result;
        result.stop = InputStop::limit;
        return result;
    };
    uint64_t release =
        held.records.size() + framed > tail ? held.records.size() + framed - tail : 0;
    const uint64_t fromBlock = framed > tail ? framed - tail : 0;
    bool taken = false;

    // The held records that are now known not to be in the tail.
    std::size_t output = 0;
    std::vector<std::size_t> lengths, rejectLengths;
    std::vector<HeldRecord> released;
    const RunCounters beforeHeld = run.counters;
    std::optional<PipelineResult> ended;
    while (release > fromBlock) {
        const HeldRecord r = held.records.front();
        if (!r.run) {
            ended = limitReached();
            break;
        }
        held.records.pop_front();
        --release;
        taken = true;
        ++run.counters.inputCount;
        run.counters.badCount += r.bad;
        run.counters.outputCount += r.written;
        output += r.output;
        if (r.reject > 0) rejectLengths.push_back(r.reject);
        lengths.push_back(r.output);
        released.push_back(r);
        if (r.check != FieldCheck::ok) {
            ended = failed(r.check);
            ended->failed = std::move(held.failed);
            break;
        }
    }
    std::size_t whole = 0;
    if (int error =
            writeHeldOutput(run, held.output.data() + held.outputFront, output, lengths, whole)) {
        // The counts are those of the records the file holds whole.
        run.counters = beforeHeld;
        for (std::size_t i = 0; i < whole; ++i) {
            ++run.counters.inputCount;
            run.counters.badCount += released[i].bad;
            run.counters.outputCount += released[i].written;
        }
        return writeEnding(error);
    }
    held.outputFront += output;
    std::size_t rejects = 0;
    for (std::size_t n : rejectLengths)
        rejects += n;
    if (run.p.rejectFd >= 0 && rejects > 0) {
        uint64_t wholeRejects = 0;
        const int error = writeRejectForms(run.p.rejectFd, held.rejects.data() + held.rejectsFront,
                                           rejectLengths, wholeRejects);
        run.counters.rejectedCount += wholeRejects;
        if (error) return rejectEnding(error);
    }
    held.rejectsFront += rejects;
    compactHeld(held);
    if (ended) return *ended;

    // The block's first records, known not to be in the tail.
    const RecordMark boundary = markOf(fromBlock);
    if (fromBlock > 0) {
        taken = true;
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
        if (int error = writeRejects(run, slot, runCount)) return rejectEnding(error);
        if (!boundary.run) return limitReached();
        if (boundary.check != FieldCheck::ok) {
            PipelineResult result = failed(boundary.check);
            result.failed = std::move(slot.failed);
            return result;
        }
    }

    // The block's last records are held back.
    try {
        // Their output is one run of the slot's output, copied at once.
        held.output.append(slot.out.get() + boundary.output,
                           markOf(framed).output - boundary.output);
        RecordMark previous = boundary;
        auto span = std::lower_bound(
            slot.rejects.begin(), slot.rejects.end(), fromBlock + 1,
            [](const RejectSpan& s, uint64_t record) { return s.record < record; });
        // The marks of records fromBlock + 1 on, walked round the ring.
        std::size_t at = fromBlock % (tail + 1);
        for (uint64_t record = fromBlock + 1; record <= framed; ++record) {
            const RecordMark m = slot.marks[at];
            at = at == tail ? 0 : at + 1;
            HeldRecord r;
            r.output = m.output - previous.output;
            r.bad = m.bad - previous.bad;
            r.written = m.written - previous.written;
            r.check = m.check;
            r.run = m.run;
            if (r.check != FieldCheck::ok && !held.failed.known) held.failed = slot.failed;
            if (span != slot.rejects.end() && span->record == record) {
                const std::size_t before = held.rejects.size();
                appendReject(p, slot, *span, held.rejects);
                r.reject = held.rejects.size() - before;
                ++span;
            }
            held.records.push_back(r);
            previous = m;
        }
    } catch (const std::bad_alloc&) {
        return failed(FieldCheck::noMemory);
    }

    if (slot.fault.kind != DescriptorFault::none) {
        run.counters.skippedCount += held.records.size();
        held.records.clear();
        PipelineResult result = ending(PipelineEnd::badFraming);
        result.fault = slot.fault;
        return result;
    }
    if (taken && clockFailedAt(run, slot.endPosition, run.counters))
        return ending(PipelineEnd::clockFailed);
    if (slot.stop != InputStop::end) {
        // The input ended here: what is held back is the tail.
        run.counters.skippedCount += held.records.size();
        held.records.clear();
        PipelineResult result;
        result.stop = slot.stop;
        result.nulOffset = slot.nulOffset;
        result.nulNext = slot.nulNext;
        return result;
    }
    stop = false;
    return PipelineResult{};
}

// A run that ends inside the blocks written ahead (a screen's clock failed
// at one of their records) leaves the file with only what it took.
// A cut-back that fails is a write failure: 0 or its error number.
int cutAhead(Run& run) {
    if (run.sink.aheadEnd <= run.sink.written) return 0;
    int error = 0;
    if (run.sink.cutBack)
        error = cutBack(run.sink.fd, run.sink.start + static_cast<off_t>(run.sink.written));
    run.sink.aheadEnd = run.sink.written;
    return error;
}

// Retires the oldest block, which its lane has finished.  Gives completed
// while the run goes on, and sets `stop` when the block ended it.
PipelineResult retire(Run& run, PipelineSlot& slot, bool& stop) {
    stop = false;
    // A block run before the records ahead of it were counted may hold more
    // than -n leaves, or pass over more than --skip-head leaves: it is run
    // again, here, with the right caps.  (It can only have passed over too
    // many: the records left to pass over only fall as blocks retire.)
    const uint64_t left = recordsLeft(run);
    const uint64_t skipLeft = skipsLeft(run);
    if (slot.records > left || slot.skipped > skipLeft) {
        slot.recordCap = left;
        slot.skipCap = skipLeft;
        runBlock(run.p, slot, run.engine);
    }
    if (run.p.tail > 0) return retireHeldBack(run, slot, stop);
    const RunCounters before = run.counters;
    for (unsigned i = 0; i < slot.snapshots; ++i) {
        const BlockSnapshot& snap = slot.snapshot[i];
        // The first record of a block is shown only when it is the run's.
        if (snap.records == 1 && before.inputCount != 0 && snap.position < run.p.estimateAt[0])
            continue;
        const RunCounters at = countsAt(before, snap);
        if (clockFailedAt(run, snap.position, at)) {
            // The records up to this one are written, as one thread would
            // have them when its clock failed.
            stop = true;
            run.counters = at;
            run.counters.skippedCount += slot.skipped;
            if (int error = writeRetired(run, slot, snap.output)) {
                run.counters = countsAt(before, {slot.records, slot.counts, 0, 0});
                run.counters.skippedCount += slot.skipped;
                return writeEnding(error);
            }
            if (int error = cutAhead(run)) return writeEnding(error);
            if (int error = writeRejects(run, slot, snap.records)) return rejectEnding(error);
            return ending(PipelineEnd::clockFailed);
        }
    }
    BlockSnapshot whole;
    whole.records = slot.records;
    whole.counts = slot.counts;
    run.counters = countsAt(before, whole);
    run.counters.skippedCount += slot.skipped;
    if (int error = writeRetired(run, slot, slot.outLength)) {
        stop = true;
        // The block was assembled again up to what the file holds.
        run.counters = countsAt(before, {slot.records, slot.counts, 0, 0});
        run.counters.skippedCount += slot.skipped;
        return writeEnding(error);
    }
    if (int error = writeRejects(run, slot, slot.records)) {
        stop = true;
        return rejectEnding(error);
    }
    if (slot.check != FieldCheck::ok) {
        stop = true;
        PipelineResult result = ending(PipelineEnd::recordFailed);
        result.check = slot.check;
        result.failed = std::move(slot.failed);
        return result;
    }
    // An impossible descriptor right after the -n limit's last record comes
    // after the input the run takes.
    if (slot.fault.kind != DescriptorFault::none && slot.records == left)
        slot.stop = InputStop::limit;
    else if (slot.fault.kind != DescriptorFault::none) {
        stop = true;
        PipelineResult result = ending(PipelineEnd::badFraming);
        result.fault = slot.fault;
        return result;
    }
    const uint64_t taken = slot.records;
    if (taken > 0 && clockFailedAt(run, slot.endPosition, run.counters)) {
        stop = true;
        if (int error = cutAhead(run)) return writeEnding(error);
        return ending(PipelineEnd::clockFailed);
    }
    stop = slot.stop != InputStop::end;
    PipelineResult result;
    result.stop = slot.stop;
    result.nulOffset = slot.nulOffset;
    result.nulNext = slot.nulNext;
    return result;
}

void stopWriteBehind(Run& run);

// Leaves the blocks handed out and not retired unrun, and waits for those
// being run.
void cancelBlocks(Run& run) {
    Pipeline& p = run.p;
    stopWriteBehind(run);
    std::unique_lock<std::mutex> lock(p.mutex);
    p.nextToRun = p.handedOut;
    p.doneChanged.wait(lock, [&] { return p.running == 0; });
    for (PipelineSlot& slot : p.slot) {
        slot.stage = SlotStage::free;
        slot.writtenAhead = false;
        returnBuffers(slot);
    }
}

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
           slot.stop == InputStop::end && !slot.inputEnded && !slot.chained;
}

// Writes the output of the oldest finished blocks with one writev when
// more than one is waiting to be retired: the thread that writes pays for
// each write, and a write of several hundred KiB costs less a byte than one
// of a block's 100 KiB.  Blocks are gathered only when the writing thread
// is behind the lanes, so a run that keeps up writes as before.  The
// outcome is left in each block (writtenAhead), and retiring it takes that
// outcome for its own write: a failure part way is the failure of the
// block it fell in, after the blocks before it were written whole, just as
// when each block is written when it is retired.
constexpr unsigned aheadBlocks = 16;
constexpr std::size_t aheadBytes = std::size_t(1) << 20;

void writeAhead(Run& run) {
    Pipeline& p = run.p;
    PipelineSlot* batch[aheadBlocks];
    iovec parts[aheadBlocks];
    unsigned count = 0;
    std::size_t total = 0;
    if (run.behind || p.slot[run.retired % p.slot.size()].writtenAhead) return;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        for (uint64_t k = run.retired; k < p.handedOut && count < aheadBlocks && total < aheadBytes;
             ++k) {
            PipelineSlot& slot = p.slot[k % p.slot.size()];
            if (slot.stage != SlotStage::done || !writesWhole(run, slot)) break;
            batch[count] = &slot;
            parts[count].iov_base = slot.out.get();
            parts[count].iov_len = slot.outLength;
            ++count;
            total += slot.outLength;
        }
    }
    if (count < 2) return;
    p.blocksWrittenAhead += count;
    std::size_t reached = 0;
    const int error = writeParts(run.sink.fd, parts, count, reached);
    run.sink.aheadEnd = run.sink.written + reached;
    // Each block's share of the outcome; the blocks after the one the write
    // failed in are left to be written when they are retired (the run ends
    // at that block, so they never are).
    std::size_t start = 0;
    for (unsigned i = 0; i < count; ++i) {
        PipelineSlot& slot = *batch[i];
        const bool whole = start + slot.outLength <= reached;
        slot.writtenAhead = true;
        slot.aheadError = whole ? 0 : error;
        slot.aheadReached = whole ? slot.outLength : reached - start;
        if (!whole) break;
        start += slot.outLength;
    }
}

// The writing thread of a stream's run.  Reading a pipe and writing the
// output on one thread costs the sum of both: while the thread writes, the
// pipe fills and its writer stops, and the pipe is read no faster than the
// bytes read are written.  So, where every finished block is written whole
// when it is retired (writesWhole) and a write never waits (a regular
// file, which a break need not cut short), a thread of its own writes the
// output of the finished blocks in order, as writeAhead does, and the
// calling thread only reads, hands out and retires.  It waits for the
// lanes on doneChanged, as the calling thread does, and tells it there when
// it has written.  A block that is not written whole (it may end the run)
// it leaves to the calling thread, which writes it when it retires it as
// always, and goes on after it.  After a failed write it writes no more:
// the run ends at that block.
struct WriteBehind {
    pthread_t thread{};
    uint64_t next = 0;    // the first block it has not written; under the mutex
    bool quit = false;    // under the mutex
    bool stopped = false; // a write failed; under the mutex
};

// Whether the run's finished blocks can be written by a thread of their own:
// no screen (whose clock can stop the run at any record), every block taken
// whole, and an output file whose writes never wait.
bool writesBehind(const Run& run) {
    const RunSettings& s = run.p.settings;
    return !run.progress && run.sink.cutBack && run.p.tail == 0 && !s.recordLimitOn &&
           s.skipHead <= 0 && run.p.rejectFd < 0;
}

// Whether the block `sequence`, finished, is still the writing thread's to
// write; the caller holds the mutex.
bool awaitsWriter(const Run& run, const PipelineSlot& slot, uint64_t sequence) {
    const WriteBehind* w = run.behind;
    return w && !w->stopped && w->next <= sequence && writesWhole(run, slot);
}

// Whether the oldest block can be retired; the caller holds the mutex.
bool retirable(const Run& run, const PipelineSlot& oldest) {
    return oldest.stage == SlotStage::done && !awaitsWriter(run, oldest, run.retired);
}

void* writeBehindThread(void* argument) {
    Run& run = *static_cast<Run*>(argument);
    Pipeline& p = run.p;
    WriteBehind& w = *run.behind;
    std::unique_lock<std::mutex> lock(p.mutex);
    for (;;) {
        p.doneChanged.wait(lock, [&] {
            if (w.quit) return true;
            // Blocks retired before it looked at them were written when
            // they were retired.
            w.next = std::max(w.next, run.retired);
            if (w.next == p.handedOut) return false;
            const PipelineSlot& slot = p.slot[w.next % p.slot.size()];
            return slot.stage == SlotStage::done && writesWhole(run, slot);
        });
        if (w.quit) return nullptr;
        PipelineSlot* batch[aheadBlocks];
        iovec parts[aheadBlocks];
        unsigned count = 0;
        std::size_t total = 0;
        for (uint64_t k = w.next; k < p.handedOut && count < aheadBlocks && total < aheadBytes;
             ++k) {
            PipelineSlot& slot = p.slot[k % p.slot.size()];
            if (slot.stage != SlotStage::done || !writesWhole(run, slot)) break;
            batch[count] = &slot;
            parts[count].iov_base = slot.out.get();
            parts[count].iov_len = slot.outLength;
            ++count;
            total += slot.outLength;
        }
        // The blocks gathered stay unretired until `next` passes them, so
        // their output is not touched while it is written.
        lock.unlock();
        std::size_t reached = 0;
        const int error = writeParts(run.sink.fd, parts, count, reached);
        lock.lock();
        p.blocksWrittenAhead += count;
        std::size_t start = 0;
        unsigned handled = 0;
        while (handled < count) {
            PipelineSlot& slot = *batch[handled++];
            const bool whole = start + slot.outLength <= reached;
            slot.writtenAhead = true;
            slot.aheadError = whole ? 0 : error;
            slot.aheadReached = whole ? slot.outLength : reached - start;
            if (!whole) break;
            start += slot.outLength;
        }
        w.next += handled;
        if (error) w.stopped = true;
        p.doneChanged.notify_all();
        if (error) return nullptr;
    }
}

// Starts the writing thread, with every asynchronous signal blocked as the
// lanes have them.  Without it the calling thread writes, as before.
void startWriteBehind(Run& run, WriteBehind& w) {
    {
        std::lock_guard<std::mutex> lock(run.p.mutex);
        w.next = run.retired;
        run.behind = &w;
    }
    sigset_t blocked;
    sigset_t previous;
    sigfillset(&blocked);
    for (int kept : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP})
        sigdelset(&blocked, kept);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    pthread_attr_t attributes;
    bool started = false;
    if (pthread_attr_init(&attributes) == 0) {
        pthread_attr_setstacksize(&attributes, laneStackBytes);
        started = pthread_create(&w.thread, &attributes, writeBehindThread, &run) == 0;
        pthread_attr_destroy(&attributes);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!started) {
        std::lock_guard<std::mutex> lock(run.p.mutex);
        run.behind = nullptr;
    }
}

// Ends the writing thread once it has finished the write in hand; the
// calling thread writes what is left.
void stopWriteBehind(Run& run) {
    if (!run.behind) return;
    {
        std::lock_guard<std::mutex> lock(run.p.mutex);
        run.behind->quit = true;
    }
    run.p.doneChanged.notify_all();
    pthread_join(run.behind->thread, nullptr);
    std::lock_guard<std::mutex> lock(run.p.mutex);
    run.behind = nullptr;
}

// Retires the oldest block once it is done, running a block itself while it
// waits.  Gives true, with `result` set, when the run ended.
bool retireOldest(Run& run, PipelineResult& result) {
    Pipeline& p = run.p;
    PipelineSlot& oldest = p.slot[run.retired % p.slot.size()];
    for (;;) {
        PipelineSlot* work = nullptr;
        {
            std::unique_lock<std::mutex> lock(p.mutex);
            if (retirable(run, oldest)) break;
            if (p.lane.empty()) work = takeBlock(p);
            if (!work) {
                p.doneChanged.wait(lock, [&] { return retirable(run, oldest); });
                break;
            }
        }
        workBlock(p, *work, run.engine);
        finishedBlock(p, *work);
    }
    // Before retiring, which empties the output; blocks that kept no output
    // in their slot (run before the lanes started, or taking no record)
    // tell nothing of it.
    if (oldest.outLength > 0)
        run.blockBytes = std::max(run.blockBytes, oldest.capacity + oldest.outLength);
    // A writing thread waits for the blocks it leaves to this one.
    const bool writerWaits = run.behind && !oldest.writtenAhead;
    bool stop = false;
    result = retire(run, oldest, stop);
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        oldest.stage = SlotStage::free;
        oldest.writtenAhead = false;
        returnBuffers(oldest);
        ++run.retired;
        // Nothing after a block that ended the run may be written.
        if (stop && run.behind) run.behind->quit = true;
    }
    if (writerWaits) p.doneChanged.notify_all();
    if (!stop) return false;
    cancelBlocks(run);
    return true;
}

// What ended the input, once every block is retired.  At the end of the
// input the records held back (--skip-tail) are the tail.
PipelineResult inputEnded(Run& run) {
    if (run.inputEnding.end == PipelineEnd::completed)
        run.counters.skippedCount += run.held.records.size();
    return run.inputEnding;
}

// Retires the oldest block of a run whose lanes read their own blocks.  A
// block in which the input ended ends the input: the blocks handed out
// after it are dropped unrun.
bool retireOwn(Run& run, OwnReads& own, PipelineResult& result) {
    Pipeline& p = run.p;
    const PipelineSlot& slot = p.slot[run.retired % p.slot.size()];
    const bool ended = retireOldest(run, result);
    run.source.taken = slot.offset + (slot.limit - slot.begin);
    if (ended) return true;
    if (!slot.inputEnded && !slot.chained) return false;
    if (slot.chained) {
        // The blocks after it looked for their start in bytes whose state
        // only this block knew: they are handed out again from its end.
        own.startKnown = true;
        own.crSeen = slot.chainCrSeen;
        run.nextOffset = run.source.taken;
    } else {
        endInput(run, slot.inputEnding, slot.inputError);
    }
    cancelBlocks(run);
    std::lock_guard<std::mutex> lock(p.mutex);
    p.handedOut = p.nextToRun = run.retired;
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

// The run of a file whose lanes read their own blocks: the calling thread
// only hands out the blocks' offsets, retires them in order and writes
// their output.  Blocks are handed out up to the file's size as it was at
// the start, then one at a time until one finds the end.
PipelineResult runOwnReads(Run& run) {
    Pipeline& p = run.p;
    p.ownSource = &run.source;
    uint64_t size = UINT64_MAX;
    struct stat st;
    if (fstat(run.source.fd, &st) == 0)
        size = static_cast<uint64_t>(std::max<int64_t>(st.st_size - run.source.start, 0));
    size = std::min(size, run.source.limit);
    OwnReads own;
    own.size = size;
    PipelineResult result;
    for (;;) {
        if (!run.inputOver && breakPending()) endInput(run, PipelineEnd::controlBreak);
        // Retire what the lanes have finished.
        for (;;) {
            if (run.retired == p.handedOut) break;
            {
                std::lock_guard<std::mutex> lock(p.mutex);
                if (p.slot[run.retired % p.slot.size()].stage != SlotStage::done) break;
            }
            writeAhead(run);
            if (retireOwn(run, own, result)) return result;
        }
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

// The run of a stream, or of a file read in order: the calling thread reads
// the blocks, hands them out, retires them in order and writes their output
// (or leaves the writing to a thread of its own, WriteBehind).
PipelineResult runStream(Run& run, WriteBehind& behind) {
    Pipeline& p = run.p;
    PipelineResult result;
    bool mayWait = false;
    bool behindTried = false;
    for (;;) {
        if (!run.inputOver && breakPending()) {
            if (run.filling) handOut(run, BlockEnd::cut, SyncPoint{});
            endInput(run, PipelineEnd::controlBreak);
        }
        if (!behindTried && !p.lane.empty()) {
            behindTried = true;
            if (writesBehind(run)) startWriteBehind(run, behind);
        }
        // Retire what the lanes have finished.
        for (;;) {
            if (run.retired == p.handedOut) break;
            {
                std::lock_guard<std::mutex> lock(p.mutex);
                if (!retirable(run, p.slot[run.retired % p.slot.size()])) break;
            }
            writeAhead(run);
            if (retireOldest(run, result)) return result;
        }
        if (!run.inputOver && (run.filling || p.handedOut - run.retired < p.slot.size())) {
            if (!run.filling) {
                PipelineSlot& slot = p.slot[p.handedOut % p.slot.size()];
                run.filling = &slot;
                if (!prepareSlot(run, slot)) {
                    run.filling = nullptr;
                    endInput(run, PipelineEnd::noMemory);
                    continue;
                }
            }
            Fill fill = fillBlock(run, mayWait);
            mayWait = false;
            if (fill == Fill::wouldWait) {
                // Everything read so far is run, written and shown before
                // the wait.
                while (run.retired < p.handedOut)
                    if (retireOldest(run, result)) return result;
                if (run.progress &&
                    drawPendingProgress(*run.progress, run.counters, p.settings) != 0)
                    return ending(PipelineEnd::clockFailed);
                mayWait = true;
            }
            // With one lane the block is run at once.
            if (p.lanes == 1 || p.lane.empty())
                while (run.retired < p.handedOut)
                    if (retireOldest(run, result)) return result;
            continue;
        }
        if (run.retired == p.handedOut) return inputEnded(run);
        if (retireOldest(run, result)) return result;
    }
}

} // namespace

void stopLanes(Pipeline& pipeline) {
    {
        std::lock_guard<std::mutex> lock(pipeline.mutex);
        pipeline.quit = true;
    }
    pipeline.readyChanged.notify_all();
    for (auto& lane : pipeline.lane)
        pthread_join(lane->thread, nullptr);
    // Buffers lent by the lanes stay with their slots.
    for (PipelineSlot& slot : pipeline.slot)
        slot.lentBy = nullptr;
    pipeline.lane.clear();
}

Pipeline::~Pipeline() {
    stopLanes(*this);
}

bool startPipeline(Pipeline& pipeline, const FrameRules& rules, bool translate, unsigned lanes,
                   const RunSettings& settings) {
    Pipeline& p = pipeline;
    p.rules = rules;
    if (p.rules.recordLength < 1) p.rules.recordLength = 1;
    if (p.shape.blockSize < 1) p.shape.blockSize = 1;
    p.translate = translate;
    p.lanes = std::max(lanes, 1u);
    p.settings = settings;
    p.tail = static_cast<uint64_t>(std::max<int64_t>(settings.skipTail, 0));
    if (settings.memoryBound > 0) {
        p.outputGrowthLimit = settings.memoryBound / 2;
        p.shape.slotLimit = std::min<uint64_t>(p.shape.slotLimit, settings.memoryBound / 4);
    }
    try {
        p.slot = std::vector<PipelineSlot>(p.lanes == 1 ? 2 : slotsPerLane * p.lanes + spareSlots);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

PipelineResult runPipeline(Pipeline& pipeline, ByteSource& source, FieldEngine& engine,
                           RunCounters& counters, ProgressState* progress) {
    Pipeline& p = pipeline;
    // The engine of this run, started by now, is the one the lanes copy
    // when they start.
    p.model = &engine;
    Run run{p,       source,  engine, counters, progress, openSink(engine.output.fd), 0, false, {},
            nullptr, nullptr, 0,      {},       0};
    if (progress) estimatePositions(*progress, p.estimateAt[0], p.estimateAt[1]);
    if (p.rules.framing != Framing::rdw && p.rules.framing != Framing::bdw &&
        readsByOffset(source)) {
        PipelineResult result = runOwnReads(run);
        // Reads by offset leave the descriptor where it stood: it is moved
        // past the bytes taken, where reading them would have left it (a
        // script may read on from a shared standard input).
        (void)lseek(source.fd, static_cast<off_t>(source.start + source.taken), SEEK_SET);
        return result;
    }
    WriteBehind behind;
    PipelineResult result = runStream(run, behind);
    stopWriteBehind(run);
    return result;
}
