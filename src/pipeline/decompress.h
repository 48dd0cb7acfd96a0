#pragma once
// Compressed input: a gzip or zstd stream decoded as it is read.
//
// The decompressor reads the compressed bytes from a descriptor into a
// buffer of its own and hands out the bytes it decodes, one call at a time,
// into memory of the caller.  It counts the compressed bytes it has read, so
// that the progress display can follow the file itself.  gzip goes through
// zlib, zstd through libzstd; a gzip file of several members and a zstd file
// of several frames decode as their members one after the other.
//
// The kind of an input is told by its first bytes, which are read once
// (sniffInput) and then handed on: to the decompressor as the start of its
// compressed data, or to the reader of a plain input as its first bytes, so
// that nothing of a pipe is lost.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

enum class Compression { none, gzip, zstd };

// The kind of stream whose first `n` bytes are `head`: the gzip magic 1F 8B,
// the zstd frame magic 28 B5 2F FD or a zstd skippable frame's (50..5F 2A 4D
// 18, which writers of several threads put first), or the magic of a zstd
// frame of a format older than the one read (22..27 B5 2F FD: decoded as zstd,
// it is refused as damage rather than taken for text); anything else (a
// shorter head included) is plain.
Compression compressionOf(const unsigned char* head, std::size_t n);

// The bytes looked at to tell the kind.
constexpr std::size_t sniffLength = 4;

// Reads up to sniffLength bytes of `fd` (fewer only at its end), waiting for
// a pipe that gives them one by one.  A regular file is read with pread at
// its current offset, which stays where it was, so that it needs nothing
// handed on (`handOn` false); anything else is read, and the caller hands the
// `got` bytes on.  False with `error` set when a read fails, or when it is
// interrupted while a break is pending (`error` 0).
bool sniffInput(int fd, unsigned char* head, std::size_t& got, bool& handOn, int& error);

struct DecoderState; // the library's stream state

struct FreeDecoder {
    void operator()(DecoderState* state) const;
};

struct Decompressor {
    int fd = -1;
    Compression kind = Compression::none;
    std::unique_ptr<DecoderState, FreeDecoder> state;
    // Compressed bytes [inPos, inEnd) of `in` are read and not yet decoded.
    std::unique_ptr<unsigned char[]> in;
    std::size_t inCapacity = 0;
    std::size_t inPos = 0;
    std::size_t inEnd = 0;
    uint64_t compressedRead = 0; // bytes taken from fd, the handed-on head included
    bool inputEnded = false;     // fd gave its end
    bool atBoundary = true;      // between two members or frames, or before the first
    bool finished = false;       // the end was handed out
    bool drained = true;         // zstd: the last step left room, so holds nothing decoded
    // zstd: the stream is fed to the library one unit at a time (a frame's
    // header, one block, its checksum), the next only once everything
    // decoded before it was handed out; skippable frames are dropped here.
    enum class ZstdUnit : unsigned char { frame, block, checksum };
    ZstdUnit nextUnit = ZstdUnit::frame; // what starts where the current unit ends
    uint64_t unitLeft = 0;               // bytes of the current unit not yet taken
    bool skipping = false;               // the current unit is a skippable frame
    bool checksummed = false;            // the frame in hand ends with a checksum
    bool frameDone = true;               // the library finished the last frame it was fed
    uint64_t frameSize = 0;              // its content size, from its header (or UINT64_MAX)
    uint64_t frameDecoded = 0;           // the bytes it gave so far
    bool outputFull = false;             // the last call filled its room: more may be in hand
    std::string reason;                  // why decoding failed
};

// The compressed bytes asked of each read.
constexpr std::size_t compressedBlockSize = std::size_t(1) << 18;

// Prepares `d` to decode `fd` as `kind` (gzip or zstd), with the `n` bytes
// of `head` as the first compressed bytes (already read from fd).  False,
// with `reason` set, when the library cannot start.
bool openDecompressor(Decompressor& d, int fd, Compression kind, const unsigned char* head,
                      std::size_t n);

enum class DecodeRead {
    data,        // `got` bytes were decoded
    end,         // the stream ended where a member or frame ended
    interrupted, // a read of fd was interrupted while a break is pending
    readFailed,  // a read of fd failed: `error`
    corrupt,     // the stream is damaged or cut short: `d.reason`
};

// Decodes up to `room` (at least 1) bytes into `to`.  Reads of fd are made
// only when the bytes in hand decode to nothing more.  A corrupt stream
// gives the same failure again on every later call.
DecodeRead decompressRead(Decompressor& d, unsigned char* to, std::size_t room, std::size_t& got,
                          int& error);

// True when the next decompressRead needs no read of fd that may wait: the
// last call filled its room (so decoded bytes are likely still in hand), the
// input has ended, or fd has data within `waitMs` milliseconds.
bool decompressorReady(const Decompressor& d, int waitMs = 0);

// The name of the kind, for messages: "gzip", "zstd".
const char* compressionName(Compression kind);
