#pragma once
// The pipeline's scheduler: the slots and their stages, the lanes that run
// the blocks, the lock and the waits.
//
// `lanes` threads run blocks (the reader among them until the lanes start,
// and always with one lane); once lane threads run, the reader runs none
// itself, so that it retires and writes each block as soon as it is done.
//
// Who owns which bytes when:
// - A slot being filled belongs to the reader alone; a slot handed out to be
//   read by its lane belongs to that lane, the buffer and the framing fields
//   with it, until the lane marks it done.
// - Once handed out, the bytes of the block up to its sync point belong to
//   the lane that runs it, which may write them (EBCDIC translation) and read
//   the byte after them; the bytes after the sync point are only read, by the
//   reader (to copy them into the next slot) and by that lane (as the byte
//   after its last record), until the slot is retired.
// - The output buffer of a slot belongs to its lane until the lane marks it
//   done (under the pipeline's mutex), then to the reader.
// - A record handed to the field engine stays valid until its slot is
//   retired; nothing outside the pipeline holds one.
// - A slot is filled again only after it was retired, and the next block's
//   carried bytes are copied out of it before that.
//
// So the run's output, counts, messages and exit code are those of one
// thread taking the records one by one, whatever the number of lanes: a
// record that ends the run ends it after the records before it are written,
// and nothing after it is.

#include "common/settings.h"
#include "fields/engine.h"
#include "pipeline/framing.h"
#include "pipeline/slot.h"
#include "pipeline/source.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <vector>

// The pipeline's sizes; tests make them small so that small inputs reach
// every boundary.
struct PipelineShape {
    std::size_t blockSize = std::size_t(1) << 19; // bytes asked of each read
    // Lanes start once a run has handed out this many blocks: a smaller
    // input would not gain from them.
    uint64_t shareFromBlock = 3;
    // A slot never grows beyond this many bytes; a longer line ends the run
    // with PipelineEnd::noMemory.
    std::size_t slotLimit = SIZE_MAX;
    // A file whose lanes read their own blocks has at most as many blocks in
    // flight (handed out, not yet retired) as their input and output bytes
    // fit in this many, by the largest block retired so far, and at least
    // one a lane and the spare ones: a job whose output is larger than its
    // input holds fewer blocks at once than one whose output is small.
    std::size_t bytesInFlight = std::size_t(20) << 20;
};

// Slots a lane, and beyond those: blocks handed out ahead while every lane
// is at work (see scheduler.cpp).
constexpr unsigned slotsPerLane = 4;
constexpr unsigned spareSlots = 2;

// A block's input and output buffers, kept by a lane between its blocks.
struct BlockBuffers {
    std::unique_ptr<unsigned char, FreeAligned> in;
    std::size_t capacity = 0;
    std::unique_ptr<char, FreeAligned> out;
    std::size_t outCapacity = 0;
};

struct Pipeline;

// A lane: the scratch it writes as it runs blocks through the run's engine
// plan (which it only reads), kept off the other lanes' cache lines.
struct alignas(128) PipelineLane {
    EngineScratch scratch;
    Pipeline* pipeline = nullptr;
    pthread_t thread{};
    // The buffers of blocks this lane read and ran, back from retirement:
    // its next block of a file is read into memory that its own processor
    // wrote last, not into a slot that another lane's processor holds in
    // its cache.  Under the pipeline's mutex; room for every slot's set is
    // reserved at the start, so that giving one back never allocates.
    std::vector<BlockBuffers> spare;
};

// A pipeline and its lanes.  Its lanes' threads wait on it for the next
// block until it is destroyed (or stopLanes is called).
struct Pipeline {
    Pipeline() = default;
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    ~Pipeline();

    PipelineShape shape;
    // Set by startPipeline:
    FrameRules rules;
    bool translate = false;
    // The lane threads that run the blocks once they start (the calling
    // thread then runs none); with 1 none starts, and the calling thread
    // runs every block.
    unsigned lanes = 1;
    RunSettings settings;
    const FieldEngine* model = nullptr;    // runPipeline's engine, whose plan every lane reads
    const ByteSource* ownSource = nullptr; // set while lanes read their own blocks
    int rejectFd = -1;                     // --reject: the reject file, or -1 (set by the caller)
    // The output is a file the run opened itself (not standard output):
    // room may be reserved ahead of its writes (writer.h; set by the caller).
    bool ownOutput = false;
    uint64_t tail = 0; // --skip-tail: records held back at the end
    uint64_t estimateAt[2] = {UINT64_MAX, UINT64_MAX};

    std::vector<PipelineSlot> slot;
    std::vector<std::unique_ptr<PipelineLane>> lane;
    bool lanesTried = false;

    std::mutex mutex;
    std::condition_variable readyChanged; // a block was handed out
    std::condition_variable doneChanged;  // a lane finished a block
    uint64_t handedOut = 0;               // blocks handed out so far
    uint64_t nextToRun = 0;               // the next block a lane takes
    unsigned running = 0;                 // blocks being run
    bool quit = false;                    // the lanes' threads are to end

    // Blocks whose output went out in one write with others' (writeAhead):
    // the calling thread's, read by tests and benchmarks.
    uint64_t blocksWrittenAhead = 0;
    // Input buffers made for slots that had none, by lanes reading their own
    // blocks (lendBuffers passes the sets round, so at most one a slot).
    mutable std::atomic<uint64_t> blockBuffersMade{0};
    // The memory bound (settings.memoryBound): output buffers grow past
    // their first room by at most outputGrowthLimit bytes in all (a half
    // of the bound), and a slot holds at most shape.slotLimit bytes (a
    // quarter: grown by doubling, it takes up to twice that).  Past them a
    // run ends as on a failed allocation.
    uint64_t outputGrowthLimit = UINT64_MAX;
    mutable std::atomic<uint64_t> outputGrown{0};
};

// The slot of the `k`-th block handed out.
inline PipelineSlot& slotOf(Pipeline& p, uint64_t k) {
    return p.slot[k % p.slot.size()];
}

// Makes a block ready for the lanes, and starts them once the run has
// handed out enough blocks.
void publishBlock(Pipeline& p, PipelineSlot& slot);

// Whether the `k`-th block handed out is done (false when it is not
// handed out yet).
bool blockDone(Pipeline& p, uint64_t k);

// Waits until `slot` is done; while no lane thread runs, the calling
// thread runs the blocks handed out itself, with its `scratch`.
void waitForBlock(Pipeline& p, PipelineSlot& slot, EngineScratch& scratch);

// Frees a retired slot for the next block to be filled into it.
void freeSlot(Pipeline& p, PipelineSlot& slot);

// Leaves the blocks handed out and not run unrun, waits for those being
// run, and frees every slot.
void cancelBlocks(Pipeline& p);

// Hands the blocks from the `k`-th on out again (the blocks after a block
// whose end moved are dropped); the caller has cancelled them.
void rewindBlocks(Pipeline& p, uint64_t k);

// Ends the lanes' threads; the pipeline runs on the calling thread alone
// after it.
void stopLanes(Pipeline& pipeline);
