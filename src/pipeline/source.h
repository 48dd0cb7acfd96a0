#pragma once
// Where the input bytes come from.  A source hands out bytes in order, one
// read at a time, into memory the pipeline owns; what it is (a file whose
// reads never wait, or a stream that may) decides only whether the pipeline
// has to finish and show the work in hand before a read.
//
// Sources to come plug in here as more kinds: standard input is a stream on
// descriptor 0; a decompressor is a serial source that reads a descriptor
// and hands out the bytes it decodes; a byte range of a file starts with the
// descriptor at its first byte and sets `limit`.

#include <cstddef>
#include <cstdint>

enum class SourceKind {
    file,   // a regular file: reads give data until its end, never wait
    stream, // a pipe, a FIFO, a terminal, a device: a read may wait for data
};

struct ByteSource {
    int fd = -1;
    SourceKind kind = SourceKind::file;
    uint64_t taken = 0;          // bytes handed out so far
    uint64_t limit = UINT64_MAX; // bytes to hand out at most
};

enum class SourceRead {
    data,        // `got` bytes were read
    end,         // the end of the input
    interrupted, // a signal came while a Ctrl-Break is pending
    failed,      // a read failed; `error` holds its error number
};

// Takes the kind of `fd` from fstat.
ByteSource openSource(int fd);

// One read of up to `room` bytes into `to`.  A read interrupted by a signal
// is tried again unless a break is pending.
SourceRead readSource(ByteSource& source, unsigned char* to, std::size_t room, std::size_t& got,
                      int& error);

// True when a read of `source` would give something at once (always, for a
// file): when false, the pipeline finishes what it holds before reading.
bool sourceReady(const ByteSource& source);
