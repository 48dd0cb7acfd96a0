#pragma once
// The offset reader: a regular file read by offset, whose lanes read their
// own blocks.  The reader reads nothing and only hands out the offsets
// [from, to) of each block; the lane that runs it reads the block itself
// with pread(2) (readOwnBlock), from a little before `from` to past `to`,
// and frames the records from the first sync point at or after `from` up to
// the first at or after `to` (firstSyncPoint, a function of the input's
// bytes alone, so that the lanes on either side of an end agree on it).
// The reading then runs on every lane at once, and the reader's own work is
// the retiring and writing.

#include "pipeline/result.h"
#include "pipeline/scheduler.h"

struct Run;
struct WriteBehind;

// A lane's read of a block of its own, the input offsets [from, to) of a
// file: it reads from a little before `from` to a little after `to`, frames
// from the first sync point at or after `from` (none: the block holds no
// record) up to the first at or after `to`, reading on past `to` until it is
// found or the input ends.  The lane before and the lane after find the same
// sync points (firstSyncPoint), so every record belongs to exactly one block.
void readOwnBlock(const Pipeline& p, PipelineSlot& slot);

// The run of a file whose lanes read their own blocks: the calling thread
// only hands out the blocks' offsets, retires them in order and writes
// their output.  Blocks are handed out up to the file's size as it was at
// the start, then one at a time until one finds the end.  Once the lanes
// run, `behind` may write their output (write_behind.h); the caller ends it.
PipelineResult runOwnReads(Run& run, WriteBehind& behind);
