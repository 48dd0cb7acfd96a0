// The record pipeline: a run set up and sent down the road of its reader.

#include "pipeline/pipeline.h"

#include "pipeline/offset_reader.h"
#include "pipeline/run_state.h"
#include "pipeline/stream_reader.h"
#include "pipeline/write_behind.h"

#include <algorithm>
#include <new>
#include <unistd.h>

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
    Run run{p,  source, engine, counters, progress, openSink(engine.output.fd, p.ownOutput),
            0,  false,  {},     nullptr,  nullptr,  0,
            {}, 0};
    if (progress) estimatePositions(*progress, p.estimateAt[0], p.estimateAt[1]);
    WriteBehind behind;
    const bool byOffset =
        p.rules.framing != Framing::rdw && p.rules.framing != Framing::bdw && readsByOffset(source);
    PipelineResult result = byOffset ? runOwnReads(run, behind) : runStream(run, behind);
    // Nothing is written after this: the writing thread ends, and the room
    // reserved past the output's end is given back.
    stopWriteBehind(run);
    releaseReserved(run.sink);
    // Reads by offset leave the descriptor where it stood: it is moved past
    // the bytes taken, where reading them would have left it (a script may
    // read on from a shared standard input).
    if (byOffset) (void)lseek(source.fd, static_cast<off_t>(source.start + source.taken), SEEK_SET);
    return result;
}
