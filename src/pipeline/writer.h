#pragma once
// The output file as the pipeline writes it: the output of each block with
// one write, straight from the slot (or of several blocks with one writev,
// see retirer.h's writeAhead), and cut back to whole records when a write
// fails part way.

#include "pipeline/result.h"
#include "sys/io.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <sys/uio.h>
#include <vector>

struct OutputSink {
    int fd = -1;
    bool cutBack = false; // a regular file, which can be cut back
    // Room of the file reserved ahead of the writing thread's writes
    // (reserveAhead): whether it may be, and up to which offset it is.
    bool reserves = false;
    off_t reservedTo = 0;
    off_t start = 0;      // its offset when the run began
    uint64_t written = 0; // bytes of whole blocks written since then
    // Bytes from `start` that reached the file with blocks written ahead of
    // their retirement (writeAhead); more than `written` while they wait.
    uint64_t aheadEnd = 0;
};

// The sink of `fd`; `reserves` where the run opened the file itself, the
// one writer of it, and room may be reserved ahead of its writes.
OutputSink openSink(int fd, bool reserves = false);

// Reserves the file's room for a write of `length` bytes at its offset,
// and reserveStep bytes beyond, where the sink reserves and what is
// reserved ends before them.  Writing into room the file system set aside
// beforehand (fallocate, the size kept) spares it the bookkeeping of every
// page written: the 30-field job's writing thread, the run's bound, takes
// about a fifth less time (0.116 s -> 0.099 s for the run).  Where room
// cannot be reserved (a file system without it, a full disk) the sink
// reserves no more, and the writes go on as they would have.
void reserveAhead(OutputSink& sink, std::size_t length);
inline constexpr off_t reserveStep = off_t(32) << 20;

// Gives back the room reserved past the file's end, once nothing more is
// written: the file is cut to its own size, which leaves every byte of it
// as it is.  A run killed before this leaves up to reserveStep bytes (and
// a write's) reserved past the end of its output, until the file is
// written again or removed.
void releaseReserved(OutputSink& sink);

// Writes a block's bytes to the sink, counted as written when all arrived.
int writeBlock(OutputSink& sink, const char* bytes, std::size_t length, std::size_t& reached);

// Cuts a regular file back to `end` bytes: 0, or the error number.
int cutBack(int fd, off_t end);

// Cuts the sink back to `kept` bytes after those written, when it can be:
// 0, or the error number of a cut-back that failed.
int cutSinkBack(const OutputSink& sink, uint64_t kept);

// How many of the records of the given lengths, in order, lie whole in
// the first `reached` bytes written; `kept` is set to the bytes they take.
std::size_t wholeWithin(const std::vector<std::size_t>& lengths, std::size_t reached,
                        std::size_t& kept);

// Writes `length` bytes of `bytes` to the output as whole records of the
// given output lengths, and sets `whole` to the number of them that reached
// the file whole; when the write fails part way, the file is cut back to
// the last of them (a failed cut-back is the failure reported).
int writeRecords(OutputSink& sink, const char* bytes, std::size_t length,
                 const std::vector<std::size_t>& lengths, std::size_t& whole);

// A write interrupted at a break is the break; any other failure a write
// failure.
PipelineResult writeEnding(int error);
