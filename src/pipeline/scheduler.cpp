// The pipeline's scheduler: slots handed out, taken by the lanes, finished
// and freed, under one mutex.
//
// Slots a lane, and beyond those (slotsPerLane, spareSlots): blocks handed
// out ahead while every lane is at work.  A block is retired only once
// every block before it is, so with one slot a lane the lanes wait whenever
// one block takes longer than the rest (a lane the system put off, or the
// writing thread in a long write).  With two a lane the lanes of the
// five-field job still waited for about a tenth of a run on a 15-core
// machine (8 lanes 56-60 ms against 51 with four; three 54).  Each slot
// holds a block and its output (about 0.6 MiB) once it is used, so they set
// the memory a run takes.

#include "pipeline/scheduler.h"

#include "pipeline/block_runner.h"

#include "sys/signals.h"

#include <algorithm>
#include <csignal>
#include <new>

namespace {

constexpr std::size_t laneStackBytes = std::size_t(1) << 20;

// Takes the next block handed out and not yet taken, if any; the caller
// holds the mutex.
PipelineSlot* takeBlock(Pipeline& p) {
    if (p.nextToRun == p.handedOut) return nullptr;
    PipelineSlot& slot = slotOf(p, p.nextToRun);
    ++p.nextToRun;
    slot.stage = SlotStage::running;
    ++p.running;
    return &slot;
}

void finishedBlock(Pipeline& p, PipelineSlot& slot) {
    std::lock_guard<std::mutex> lock(p.mutex);
    slot.stage = SlotStage::done;
    --p.running;
    p.doneChanged.notify_all();
}

void swapBuffers(PipelineSlot& slot, BlockBuffers& buffers) {
    std::swap(slot.in, buffers.in);
    std::swap(slot.capacity, buffers.capacity);
    std::swap(slot.out, buffers.out);
    std::swap(slot.outCapacity, buffers.outCapacity);
}

// A lane about to read a block of a file into `slot` gives it the buffers
// of one of its own blocks before, if it has any; the slot's own go to the
// lane in their place.  A slot left without buffers (they went back to the
// lane that lent them) that this lane cannot fill takes another lane's
// spare set instead of new memory: the sets are only ever passed round, so
// there are never more of them than slots, however unevenly the lanes take
// the blocks (a lane the system holds back, on a busy machine, would
// otherwise leave its sets idle while the others made new ones).  The
// caller holds the mutex.
void lendBuffers(Pipeline& p, PipelineLane& lane, PipelineSlot& slot) {
    PipelineLane* from = &lane;
    if (lane.spare.empty() && !slot.in)
        for (const auto& other : p.lane)
            if (!other->spare.empty()) {
                from = other.get();
                break;
            }
    if (!from->spare.empty()) {
        swapBuffers(slot, from->spare.back());
        if (!from->spare.back().in && !from->spare.back().out) from->spare.pop_back();
    }
    slot.lentBy = &lane;
}

// A slot being freed gives its buffers back to the lane that lent them.
// The caller holds the mutex.
void returnBuffers(PipelineSlot& slot) {
    if (!slot.lentBy) return;
    std::vector<BlockBuffers>& spare = slot.lentBy->spare;
    slot.lentBy = nullptr;
    if (spare.size() == spare.capacity()) return; // they stay with the slot
    spare.emplace_back();
    swapBuffers(slot, spare.back());
}

// Frees a slot; the caller holds the mutex.
void freeLocked(PipelineSlot& slot) {
    slot.stage = SlotStage::free;
    slot.ahead.written = false;
    returnBuffers(slot);
}

void* laneThread(void* argument) {
    PipelineLane& self = *static_cast<PipelineLane*>(argument);
    Pipeline& p = *self.pipeline;
    for (;;) {
        PipelineSlot* slot = nullptr;
        {
            std::unique_lock<std::mutex> lock(p.mutex);
            p.readyChanged.wait(lock, [&] { return p.nextToRun != p.handedOut || p.quit; });
            if (p.quit) return nullptr;
            slot = takeBlock(p);
            if (slot->own.active) lendBuffers(p, self, *slot);
        }
        workBlock(p, *slot, self.scratch);
        finishedBlock(p, *slot);
    }
}

// The lanes, each with a scratch of its own for the run's plan.  None when
// there is no memory for them.
std::vector<std::unique_ptr<PipelineLane>> makeLanes(Pipeline& p) {
    std::vector<std::unique_ptr<PipelineLane>> lanes;
    try {
        for (unsigned index = 0; index < p.lanes; ++index) {
            auto lane = std::make_unique<PipelineLane>();
            // The lane's field buffer is written for every amount: a few
            // KiB keep those of different lanes apart.
            if (!startScratch(p.model->plan, lane->scratch, 4096)) throw std::bad_alloc();
            lane->pipeline = &p;
            lane->spare.reserve(p.slot.size());
            lanes.push_back(std::move(lane));
        }
        // Lanes already at work look through p.lane for spare buffers
        // (lendBuffers), under the mutex: it grows under the mutex too, and
        // never moves.
        p.lane.reserve(lanes.size());
    } catch (const std::bad_alloc&) {
        lanes.clear();
    }
    return lanes;
}

// Starts the threads of lanes 1 and up, with every asynchronous signal
// blocked, so that Ctrl-C and the like reach the calling thread.  Lanes that
// cannot be had leave the work to fewer.
void startLanes(Pipeline& p) {
    p.lanesTried = true;
    std::vector<std::unique_ptr<PipelineLane>> lanes = makeLanes(p);
    sigset_t previous;
    blockAsyncSignals(previous);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        pthread_attr_setstacksize(&attributes, laneStackBytes);
        for (auto& lane : lanes) {
            if (pthread_create(&lane->thread, &attributes, laneThread, lane.get()) != 0) break;
            std::lock_guard<std::mutex> lock(p.mutex);
            p.lane.push_back(std::move(lane));
        }
        pthread_attr_destroy(&attributes);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace

void publishBlock(Pipeline& p, PipelineSlot& slot) {
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        slot.stage = SlotStage::ready;
        ++p.handedOut;
    }
    if (p.lanes > 1 && !p.lanesTried && p.handedOut >= p.shape.shareFromBlock) startLanes(p);
    if (!p.lane.empty()) p.readyChanged.notify_one();
}

bool blockDone(Pipeline& p, uint64_t k) {
    if (k == p.handedOut) return false;
    std::lock_guard<std::mutex> lock(p.mutex);
    return slotOf(p, k).stage == SlotStage::done;
}

void waitForBlock(Pipeline& p, PipelineSlot& slot, EngineScratch& scratch) {
    for (;;) {
        PipelineSlot* work = nullptr;
        {
            std::unique_lock<std::mutex> lock(p.mutex);
            if (slot.stage == SlotStage::done) return;
            if (p.lane.empty()) work = takeBlock(p);
            if (!work) {
                p.doneChanged.wait(lock, [&] { return slot.stage == SlotStage::done; });
                return;
            }
        }
        workBlock(p, *work, scratch);
        finishedBlock(p, *work);
    }
}

void freeSlot(Pipeline& p, PipelineSlot& slot) {
    std::lock_guard<std::mutex> lock(p.mutex);
    freeLocked(slot);
}

void cancelBlocks(Pipeline& p) {
    std::unique_lock<std::mutex> lock(p.mutex);
    p.nextToRun = p.handedOut;
    p.doneChanged.wait(lock, [&] { return p.running == 0; });
    for (PipelineSlot& slot : p.slot)
        freeLocked(slot);
}

void rewindBlocks(Pipeline& p, uint64_t k) {
    std::lock_guard<std::mutex> lock(p.mutex);
    p.handedOut = p.nextToRun = k;
}

void stopLanes(Pipeline& pipeline) {
    {
        std::lock_guard<std::mutex> lock(pipeline.mutex);
        pipeline.quit = true;
    }
    pipeline.readyChanged.notify_all();
    for (auto& lane : pipeline.lane)
        pthread_join(lane->thread, nullptr);
    // Buffers lent by the lanes stay with their slots.
    for (PipelineSlot& slot : pipeline.slot)
        slot.lentBy = nullptr;
    pipeline.lane.clear();
}

Pipeline::~Pipeline() {
    stopLanes(*this);
}
