#pragma once
// A slot of the pipeline: one block of the input, the output its lane
// assembled for it, and the parts of the optional features, each a struct
// of its own.

#include "common/settings.h"
#include "pipeline/block_memory.h"
#include "pipeline/framing.h"
#include "pipeline/held_back.h"
#include "pipeline/record_caps.h"
#include "pipeline/rejects.h"
#include "pipeline/result.h"
#include "pipeline/snapshots.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

enum class SlotStage { free, ready, running, done };

// What the stream reader keeps of a slot it fills.
struct StreamFill {
    std::size_t readEnd = 0; // reads fill the block up to here
    std::size_t scanned = 0; // no sync point has a line end before this
};

// A block that its lane reads itself (a file read by offset) stands for the
// input offsets [from, to): its records are those from the first sync point
// at or after `from` up to the first one at or after `to`.  The lane sets
// `inputEnded` when the input ended inside the block, with what ended it
// (completed: its end).
struct OwnRead {
    bool active = false;
    uint64_t from = 0;
    uint64_t to = 0;
    // The block starts right at `from`, in the state `startCrSeen` (the
    // input's start, or the end of a chained block).
    bool startKnown = false;
    bool startCrSeen = false;
    // The block ended at a framed point after `to` (a long run of CR and LF
    // bytes holds no sync point): the next block starts there, in the state
    // `chainCrSeen`, and not at a sync point of its own.
    bool chained = false;
    bool chainCrSeen = false;
    bool inputEnded = false;
    PipelineEnd inputEnding = PipelineEnd::completed;
    int inputError = 0;
};

// A block written ahead of its retirement, together with the finished
// blocks after it (see retirer.h's writeAhead): what that write met in
// this block's output, 0 or the error after `reached` of its bytes.  The
// calling thread's alone.
struct AheadWrite {
    bool written = false;
    int error = 0;
    std::size_t reached = 0;
};

struct alignas(128) PipelineSlot {
    // The input block: bytes [begin, end) of `in`, of which [begin, limit)
    // are framed; `offset` is the input offset of `begin`.
    std::unique_ptr<unsigned char, FreeAligned> in;
    std::size_t capacity = 0; // bytes of `in`, not counting the spare ones after it
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t limit = 0;
    std::size_t framedHeld = 0; // bytes held at the last framedSyncPoint
    uint64_t offset = 0;
    BlockEnd blockEnd = BlockEnd::more;
    bool crSeen = false;     // the framing state at `begin`
    bool nextCrSeen = false; // the framing state at `limit`
    bool translated = false;
    RecordCaps caps; // what -n and --skip-head leave the block
    ShownSpan shown; // the positions shown of a decompressed source
    StreamFill fill; // a block the reader reads
    OwnRead own;     // a block its lane reads

    // What the lane found.
    std::unique_ptr<char, FreeAligned> out;
    std::size_t outCapacity = 0;
    std::size_t outLength = 0;
    uint64_t records = 0; // records taken (a failed one included)
    uint64_t skipped = 0; // records passed over before them
    RunCounters counts;   // their BAD and output counts
    FieldCheck check = FieldCheck::ok;
    FailedRecord failed;               // the block's first record whose data check failed
    std::optional<uint64_t> nulOffset; // stop == mark at a NUL-led record: where it lies
    uint64_t nulNext = 0;              // and where the record after it begins
    FramingFault fault;                // an impossible descriptor ended the block's records
    InputStop stop = InputStop::end;   // limit or mark: the input stopped inside the block
    uint64_t endPosition = 0;

    BlockSnapshots snapshots; // the screen
    SlotRejects rejects;      // --reject
    TailMarks marks;          // --skip-tail
    AheadWrite ahead;

    SlotStage stage = SlotStage::free; // under the pipeline's mutex
    // The lane whose block buffers (`in` and `out`) the slot holds while its
    // block is read and run by that lane, and until it is retired; null for
    // buffers that belong to the slot.  Under the pipeline's mutex.
    struct PipelineLane* lentBy = nullptr;
};

// A run that completed where the input stopped in the block: at its end,
// at the -n limit or at a mark.
inline PipelineResult inputStopOf(const PipelineSlot& slot) {
    PipelineResult result;
    result.stop = slot.stop;
    result.nulOffset = slot.nulOffset;
    result.nulNext = slot.nulNext;
    return result;
}

// The position shown for input offset `at` of the slot's bytes.
inline uint64_t shownPosition(const PipelineSlot& slot, uint64_t at) {
    return shownPosition(slot.shown, slot.offset, slot.end - slot.begin, at);
}
