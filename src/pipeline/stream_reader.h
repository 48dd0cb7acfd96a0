#pragma once
// The stream reader: the calling thread reads the input in large blocks,
// each into a slot of its own at an address aligned to a page, finds the
// block's last sync point (framing.h) by looking back from its end, and
// hands the block out up to there; the bytes after it (the start of the
// line that crosses the block's end) are copied in front of the next
// block's read area, so that every block handed out holds whole records
// only.  A line longer than a block grows its slot until the line ends.

#include "pipeline/result.h"

struct Run;
struct WriteBehind;

// The run of an input the calling thread reads: it reads, hands out and
// retires the blocks.  Before a read that would wait (a pipe or FIFO with
// no data yet), every block in hand is retired and the screen drawn.  Once
// the lanes run, `behind` may write their output (write_behind.h); the
// caller ends it.
PipelineResult runStream(Run& run, WriteBehind& behind);
