#pragma once
// The block runner: a lane's work on one block, translation, framing, and
// the engine on each record, up to the first that ends the run.

#include "fields/engine.h"
#include "pipeline/scheduler.h"

#include <cstddef>
#include <cstdint>

// Runs the block of `slot` with the lane's `scratch` (and the run's plan,
// which the scratch reads) into the slot's output, setting what the block
// found.  With `outputBound`, the records stop before the first whose
// output would end past that many bytes.  The block may be run
// again: it starts over from its bytes and its caps (its translated bytes
// are not translated twice).
void runBlock(const Pipeline& p, PipelineSlot& slot, EngineScratch& scratch,
              std::size_t outputBound = SIZE_MAX);

// A lane's work on a block: its read when it reads its own, then its records.
void workBlock(const Pipeline& p, PipelineSlot& slot, EngineScratch& scratch);
