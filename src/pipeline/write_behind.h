#pragma once
// The writing thread of a run on lanes.  Reading a pipe and writing the
// output on the one calling thread costs the sum of both: while the thread
// writes, the pipe fills and its writer stops, and the pipe is read no
// faster than the bytes read are written.  A file whose lanes read their
// own blocks is no better off: the calling thread hands out, retires and
// writes, and a job whose output is as large as its input (487 MB of 30
// fields from 510 MB) spent most of its time in that thread's writes,
// while the lanes waited for slots (0.14 s against 0.08 s to /dev/null; a
// thread of its own brings it to 0.11 s).  So, where
// every finished block is written whole when it is retired (writesWhole)
// and a write never waits (a regular file, which a break need not cut
// short), a thread of its own writes the output of the finished blocks in
// order, as writeAhead does, leaving the outcome in each block; the calling
// thread only reads, hands out and retires, taking each block's outcome.
//
// It waits for the lanes on doneChanged, as the calling thread does, and
// tells it there when it has written.  A block that is not written whole
// (it may end the run) it leaves to the calling thread, which writes it
// when it retires it, as always, and it goes on after that block.  After a
// failed write it writes no more (the run ends at that block), and nothing
// after a block that ended the run is written.

#include "pipeline/run_state.h"

#include <cstdint>
#include <pthread.h>

struct WriteBehind {
    pthread_t thread{};
    bool tried = false;   // startWriteBehindOnce looked whether it could start
    uint64_t next = 0;    // the first block it has not written; under the mutex
    bool quit = false;    // under the mutex
    bool stopped = false; // a write failed; under the mutex
    // Nothing is written until the calling thread lets go; under the mutex.
    bool held = false;
};

// Whether the run's finished blocks can be written by a thread of their own:
// no screen (whose clock can stop the run at any record), every block taken
// whole, and an output file whose writes never wait.
bool writesBehind(const Run& run);

// Starts the writing thread of `run` in `w`, which must outlive it, with
// every asynchronous signal blocked as the lanes have them.  Where it
// cannot start, the calling thread writes, as without it.
void startWriteBehind(Run& run, WriteBehind& w);

// Holds the writing thread back (`hold`), or lets it go on.  A block that
// drops the blocks handed out after it, once it is retired (a file read by
// offset whose next block starts where this one ended, or whose input
// ended in it), is retired with the writes held, so that none of the
// blocks it drops is written before they are dropped; the thread never
// writes such a block itself (writesWhole), so it is not in a write of
// one of them when the hold starts.
void holdWrites(Run& run, bool hold);

// Starts the writing thread once the lanes run, where the run's blocks can
// be written by it (writesBehind); a reader calls it before each retiring.
void startWriteBehindOnce(Run& run, WriteBehind& w);

// Ends the writing thread, if any, once the write in hand is finished.
void stopWriteBehind(Run& run);

// Whether the finished block `sequence` is still the writing thread's to
// write; the caller holds the mutex.
bool awaitsWriter(const Run& run, const PipelineSlot& slot, uint64_t sequence);

// Waits until the writing thread, if any, is done with the oldest block,
// which its lane has finished.
void waitForWriter(Run& run, const PipelineSlot& oldest);

// Counts the oldest block retired; one that ended the run (`stop`) ends
// the writing thread's writes, and one it left to the calling thread
// (`writerWaits`) lets it go on.
void countRetired(Run& run, bool stop, bool writerWaits);
