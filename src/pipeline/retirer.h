#pragma once
// The retirer: the calling thread retires the blocks in input order.  It
// shows the progress of their records, writes their output (writer.h), adds
// their counts and stops at the first block whose records end the run.

#include "pipeline/result.h"
#include "pipeline/run_state.h"

#include <cstddef>

// Retires the oldest block once it is done, running blocks itself while it
// waits and no lane thread runs.  Gives true, with `result` set, when the
// run ended.
bool retireOldest(Run& run, PipelineResult& result);

// Writes the output of the oldest finished blocks with one writev when
// more than one is waiting to be retired (see retirer.cpp).
void writeAhead(Run& run);

// Retires the blocks the lanes have finished, oldest first, with
// `retireOne` (retireOldest, or a reader's own that calls it).  True, with
// `result` set, when the run ended.
template <class RetireOne>
bool retireFinished(Run& run, PipelineResult& result, RetireOne&& retireOne) {
    while (blockDone(run.p, run.retired)) {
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
