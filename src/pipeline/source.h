#pragma once
// Where the input bytes come from.  A source hands out bytes in order, one
// read at a time, into memory the pipeline owns; what it is (a file whose
// reads never wait, or a stream that may) decides only whether the pipeline
// has to finish and show the work in hand before a read.
//
// Standard input is a stream on descriptor 0; a byte range of a file starts
// with the descriptor at its first byte and sets `limit`; compressed input
// (detectCompression) goes through a decompressor (decompress.h), which
// reads the descriptor and hands out the bytes it decodes.

#include "pipeline/decompress.h"

#include <cstddef>
#include <cstdint>
#include <memory>

enum class SourceKind {
    file,   // a regular file: reads give data until its end, never wait
    stream, // a pipe, a FIFO, a terminal, a device: a read may wait for data
};

struct ByteSource {
    int fd = -1;
    SourceKind kind = SourceKind::file;
    uint64_t taken = 0;          // bytes handed out so far
    uint64_t limit = UINT64_MAX; // bytes to hand out at most
    // The first bytes of a plain stream, read to tell its kind: handed out
    // before anything else is read.
    unsigned char head[sniffLength] = {};
    std::size_t headLength = 0;
    std::size_t headTaken = 0;
    // Set for compressed input: the bytes handed out are the decoded ones.
    std::unique_ptr<Decompressor> decoder;
    // The file offset of the input's first byte, for reads by offset
    // (readsByOffset); -1 until then.
    int64_t start = -1;
    // The line ends among the first lineWatchBytes handed out by
    // readSource (not by readSourceAt), for the note on an LF file read as
    // CR LF lines: whether an LF came, and a CR LF.
    bool lfSeen = false;
    bool crlfSeen = false;
    bool lastWasCr = false;
    // For a pipe: the buffer its bytes are read into before they are copied
    // where they were asked for (readSource), stagingBytes long; null for
    // other sources, and where it could not be had.
    std::unique_ptr<unsigned char[]> staging;
};
inline constexpr std::size_t stagingBytes = std::size_t(256) << 10;
inline constexpr uint64_t lineWatchBytes = uint64_t(1) << 20;

enum class SourceRead {
    data,        // `got` bytes were read
    end,         // the end of the input
    interrupted, // a signal came while a Ctrl-Break is pending
    failed,      // a read failed; `error` holds its error number, or is 0 for
                 // a damaged compressed stream, whose reason decoder->reason holds
};

// Takes the kind of `fd` from fstat.
ByteSource openSource(int fd);

// Looks at the first bytes of the source: a gzip or zstd stream gets its
// decompressor, a plain stream keeps them to hand out first.  False when
// they cannot be read (`error`, 0 when a break is pending) or the
// decompressor cannot start (`error` 0, its reason in decoder->reason).
bool detectCompression(ByteSource& source, int& error);

// The input position the progress display follows: the bytes handed out,
// or for a decompressed source the compressed bytes decoded so far.
uint64_t sourcePosition(const ByteSource& source);

// One read of up to `room` bytes into `to`.  A read interrupted by a signal
// is tried again unless a break is pending.
SourceRead readSource(ByteSource& source, unsigned char* to, std::size_t room, std::size_t& got,
                      int& error);

// True when the source is a plain regular file whose bytes can be read by
// offset, from any thread and in any order (readSourceAt); it then takes the
// descriptor's offset as the input's first byte.
bool readsByOffset(ByteSource& source);

// Reads the bytes of the input at offsets [at, at + room), or as many as
// there are before its end (or `limit`), into `to` with pread(2), which
// leaves the descriptor's offset alone.  `got` is what was read, also when
// a read fails part way.  Gives data when all `room` bytes were read.
SourceRead readSourceAt(const ByteSource& source, uint64_t at, unsigned char* to, std::size_t room,
                        std::size_t& got, int& error);

// True when a read of `source` would give something at once, or within
// `waitMs` milliseconds (always, for a file): when false, the pipeline
// finishes what it holds before reading.
bool sourceReady(const ByteSource& source, int waitMs = 0);

// Waits until a read of a plain stream would give something at once, as
// sys/signals.h's waitUntilReadable does (a decompressor waits so in
// its own reads; a file never waits): false when a break is pending, also
// one that came just before the wait.
bool waitForSource(const ByteSource& source);
