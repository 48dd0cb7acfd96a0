#pragma once
// The record pipeline: how the records of the input travel from the input
// file to the output file, on one thread or on several lanes.
//
// The road of a block.  The calling thread (the reader, stream_reader.h)
// reads the input in large blocks, each into a slot of its own (slot.h) at
// an address aligned to a page.  It finds the block's last sync point
// (framing.h) by looking back from its end, which touches only the bytes of
// the last line or so, and hands the block out up to there (scheduler.h);
// the bytes after it (the start of the line that crosses the block's end)
// are copied in front of the next block's read area, so that every block
// handed out holds whole records only.  A lane (a thread of its own, or the
// reader while it would otherwise wait) translates EBCDIC in place, frames
// the block's records and assembles their output, with a scratch of its
// own for the run's engine plan, into the slot's output buffer
// (block_runner.h).  The reader then retires the blocks in input order
// (retirer.h): it shows the progress of their records, writes their output
// (writer.h: one write(2) from the slot, no copy; one writev(2) for several
// finished blocks that wait, see writeAhead), adds their counts and stops at
// the first block whose records end the run.  A line longer than a block
// grows its slot until the line ends.
//
// A regular file read by offset (readsByOffset; not with descriptor words,
// whose framing cannot start inside a block) takes another road
// (offset_reader.h): the reader reads nothing and only hands out the
// offsets [from, to) of each block; the lane that runs it reads the block
// itself with pread(2), from a little before `from` to past `to`, and
// frames the records from the first sync point at or after `from` up to the
// first at or after `to` (firstSyncPoint, a function of the input's bytes
// alone, so that the lanes on either side of an end agree on it).  The
// reading then runs on every lane at once, and the reader's own work is the
// retiring and writing.
//
// Who owns which bytes when is told in scheduler.h.  The screen is drawn
// only at record boundaries that one thread passes through (snapshots.h).
// Before a read that would wait (a pipe or FIFO with no data yet), every
// block in hand is retired and the screen drawn.  The optional features
// each keep their state in a struct of their own: the reject file
// (rejects.h), the held-back tail (held_back.h), the record caps
// (record_caps.h).
//
// Endings come back as a value (result.h); the driver prints their
// messages and picks the exit code.

#include "common/settings.h"
#include "fields/engine.h"
#include "pipeline/framing.h"
#include "pipeline/result.h"
#include "pipeline/scheduler.h"
#include "pipeline/source.h"
#include "progress/progress.h"

// Prepares the pipeline for a run: `lanes` (at least 1) threads run the
// blocks, 1 meaning the calling thread alone; the lanes' threads start only
// when the input turns out big enough; `settings` are copied, as they stand for the whole run.
// False when the slots cannot be allocated.
bool startPipeline(Pipeline& pipeline, const FrameRules& rules, bool translate, unsigned lanes,
                   const RunSettings& settings);

// Runs every record of `source` through `engine` (the calling thread's,
// started: the lanes read its plan, each with a scratch of its own) into
// engine.output's file, with the counts in `counters` and the progress
// shown on `progress` when it is not null.  Gives what ended the run.
PipelineResult runPipeline(Pipeline& pipeline, ByteSource& source, FieldEngine& engine,
                           RunCounters& counters, ProgressState* progress);
