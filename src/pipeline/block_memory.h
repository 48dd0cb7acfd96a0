#pragma once
// The memory of the pipeline's blocks: buffers aligned to a page with a few
// spare bytes after them, and the output room of a slot, which counts
// against the run's memory bound.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

struct Pipeline;
struct PipelineSlot;

constexpr std::size_t pageBytes = 4096;
// Bytes after a slot's block and after its output that may be read: a NUL
// after the last byte read, and room for reading eight bytes at a time.
// Every record of a block ends at or before the block's end, so the engine
// may read this many bytes after any of them.
constexpr std::size_t spareBytes = 64;

struct FreeAligned {
    void operator()(void* bytes) const { std::free(bytes); }
};

inline std::size_t roundUp(std::size_t n, std::size_t to) {
    return (n + to - 1) / to * to;
}

// `bytes` bytes and the spare ones after them, from a page boundary; null
// when they cannot be had.
void* allocateAlignedBytes(std::size_t bytes);

template <class Byte> Byte* allocateAligned(std::size_t bytes) {
    return static_cast<Byte*>(allocateAlignedBytes(bytes));
}

// Gives the slot's output buffer room for `wanted` bytes, keeping what it
// holds (see block_memory.cpp).  False when the room cannot be had.
bool growOutput(const Pipeline& p, PipelineSlot& slot, std::size_t wanted, std::size_t first);

// The output room a slot starts with: four times a block.
std::size_t firstOutputRoom(const Pipeline& p);
