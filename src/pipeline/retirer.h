#pragma once
// The retirer: the calling thread retires the blocks in input order.  It
// shows the progress of their records, writes their output (writer.h), adds
// their counts and stops at the first block whose records end the run.

#include "pipeline/result.h"
#include "pipeline/run_state.h"

#include <cstddef>
#include <sys/uio.h>

// Retires the oldest block once it is done, running blocks itself while it
// waits and no lane thread runs.  Gives true, with `result` set, when the
// run ended.
bool retireOldest(Run& run, PipelineResult& result);

// Writes the output of the oldest finished blocks with one writev when
// more than one is waiting to be retired (see retirer.cpp).
void writeAhead(Run& run);

// At most this many blocks, and about this many bytes, go out in one write
// of blocks written ahead.
inline constexpr unsigned aheadBlocks = 16;
inline constexpr std::size_t aheadBytes = std::size_t(1) << 20;

// Whether a finished block's output may be written ahead of its retirement
// (see retirer.cpp); the caller holds the mutex, or the block is its own.
bool writesWhole(const Run& run, const PipelineSlot& slot);

// The finished blocks of one gathered write, and their output.
struct AheadBatch {
    PipelineSlot* slot[aheadBlocks];
    iovec parts[aheadBlocks];
    unsigned count = 0;
    std::size_t bytes = 0; // of the parts together
};

// Gathers the finished blocks from block `from` on that are written whole,
// up to aheadBlocks and about aheadBytes; the caller holds the mutex.
void gatherFinished(Run& run, uint64_t from, AheadBatch& batch);

// Leaves in each block of `batch` its share of the outcome of their write,
// which reached `reached` bytes and failed with `error` (0: it did not):
// the blocks before the one it failed in are written whole.  Gives the
// number of blocks that have an outcome (up to the failed one).
unsigned shareOutcome(AheadBatch& batch, std::size_t reached, int error);

// Whether the oldest block is finished and may be retired: its lane is
// done with it, and a writing thread (write_behind.h) with its output.
bool oldestRetirable(Run& run);

// Retires the blocks the lanes have finished, oldest first, with
// `retireOne` (retireOldest, or a reader's own that calls it).  True, with
// `result` set, when the run ended.
template <class RetireOne>
bool retireFinished(Run& run, PipelineResult& result, RetireOne&& retireOne) {
    while (oldestRetirable(run)) {
        writeAhead(run);
        if (retireOne(run, result)) return true;
    }
    return false;
}

// Writes the first `length` output bytes of a retired block (see
// retirer.cpp); 0 or the error number, with the block assembled again up to
// the bytes that reached the file.
int writeRetired(Run& run, PipelineSlot& slot, std::size_t length);

// What ended the input, once every block is retired.  At the end of the
// input the records held back (--skip-tail) are the tail.
PipelineResult inputEnded(Run& run);
