// The memory of the pipeline's blocks.

#include "pipeline/block_memory.h"

#include "pipeline/pipeline.h"

#include <algorithm>
#include <cstring>

void* allocateAlignedBytes(std::size_t bytes) {
    void* memory = nullptr;
    if (bytes > SIZE_MAX - spareBytes - pageBytes) return nullptr;
    if (posix_memalign(&memory, pageBytes, roundUp(bytes + spareBytes, pageBytes)) != 0)
        return nullptr;
    return memory;
}

// The buffer starts at `first` bytes, room for the output of most blocks
// (memory that is never written takes no room), and doubles: buffers that
// grew by small steps in many threads would leave the heap full of holes.
//
// Growth past the first room counts against the memory bound, shared by
// every lane: a buffer that would pass it is not grown.
bool growOutput(const Pipeline& p, PipelineSlot& slot, std::size_t wanted, std::size_t first) {
    if (wanted <= slot.outCapacity) return true;
    std::size_t capacity = std::max({wanted, first, slot.outCapacity * 2});
    const uint64_t grown = capacity - std::max(first, slot.outCapacity);
    if (grown > 0 &&
        p.outputGrown.fetch_add(grown, std::memory_order_relaxed) + grown > p.outputGrowthLimit) {
        p.outputGrown.fetch_sub(grown, std::memory_order_relaxed);
        return false;
    }
    char* bytes = allocateAligned<char>(capacity);
    if (!bytes) {
        p.outputGrown.fetch_sub(grown, std::memory_order_relaxed);
        return false;
    }
    if (slot.outLength > 0) std::memcpy(bytes, slot.out.get(), slot.outLength);
    slot.out.reset(bytes);
    slot.outCapacity = capacity;
    return true;
}

std::size_t firstOutputRoom(const Pipeline& p) {
    return p.shape.blockSize <= SIZE_MAX / 8 ? 4 * p.shape.blockSize : p.shape.blockSize;
}
