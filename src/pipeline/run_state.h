#pragma once
// The state of one pipeline run on the calling thread: what the readers,
// the retirer and the held-back tail share.

#include "pipeline/held_back.h"
#include "pipeline/record_caps.h"
#include "pipeline/scheduler.h"
#include "pipeline/writer.h"
#include "progress/progress.h"

#include <cstddef>
#include <cstdint>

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
    // The writing thread of a run read in order, while it runs
    // (write_behind.h).
    struct WriteBehind* behind = nullptr;
};

// The caps -n and --skip-head leave the next block.
inline RecordCaps capsLeft(const Run& run) {
    return capsLeft(run.p.settings, run.counters, run.held.records.size());
}

inline void endInput(Run& run, PipelineEnd end, int error = 0) {
    run.inputOver = true;
    run.inputEnding.end = end;
    run.inputEnding.error = error;
}
