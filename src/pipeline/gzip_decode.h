#pragma once
// gzip members decoded through ISA-L's inflate, one step at a time: the
// gzip half of the decompressor (decompress.cpp), kept apart from its zstd
// half.
//
// ISA-L reads every deflate stream (any window up to 32 KiB, stored, fixed
// and dynamic blocks) and checks a member's header, its CRC-32 and its
// length, so zlib is not needed beside it.

#include <cstddef>

struct GzipDecoder; // the library's inflate state

// A decoder before its first member, or nullptr when out of memory.
GzipDecoder* startGzip();
void endGzip(GzipDecoder* g);

// Readies the decoder for the member that starts with the next bytes.
void nextGzipMember(GzipDecoder& g);

struct GzipStep {
    std::size_t taken = 0;        // compressed bytes consumed
    std::size_t given = 0;        // bytes decoded into the room
    bool memberEnded = false;     // the member's trailer was read and matched
    const char* damage = nullptr; // why the member cannot be decoded
};

// Decodes what the `n` compressed bytes at `in` give into [to, to + room).
// The decoder may hold decoded bytes when the room fills: a later step,
// with or without more input, hands them out.
GzipStep gzipStep(GzipDecoder& g, const unsigned char* in, std::size_t n, unsigned char* to,
                  std::size_t room);
