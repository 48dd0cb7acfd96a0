#pragma once
// The record reader: turns an open file into records, one per call, in CR LF
// or fixed-length framing, optionally translating EBCDIC to ASCII.  It serves
// both the control file and the input data file.

#include "driver/settings.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum class Framing { crlf, fixedLength };

// The current record.  `data` stays valid until the next readRecord on the
// same reader; a NUL byte follows the `length` bytes.
struct Record {
    const unsigned char* data = nullptr;
    std::size_t length = 0;
};

struct RecordReader {
    int fd = -1;
    Framing framing = Framing::crlf;
    bool translate = false;
    std::size_t recordLength = 0; // fixed-length framing: bytes per record
    uint64_t consumed = 0;        // offset of the next unread byte of the file
    // Internal state of the block reader (see reader.cpp).
    std::vector<unsigned char> block;
    std::size_t blockStart = 0;
    std::size_t blockEnd = 0;
    bool endOfFile = false;
    std::vector<unsigned char> assembly; // a record that spans blocks
};

enum class ReadStatus {
    record,   // a record is in `record` (possibly of length 0 at the end)
    end,      // end of input: `record` has length 0 and its first byte is NUL
    noMemory, // a buffer could not grow; the record read so far is lost
};

// Prepares `reader` to read `fd` from its current position.  `recordLength`
// is the fixed record length (at least 1) for Framing::fixedLength.
// Returns false when the buffers cannot be allocated.
bool openReader(RecordReader& reader, int fd, Framing framing, bool translate,
                std::size_t recordLength);

ReadStatus readRecord(RecordReader& reader, Record& record);

// EBCDIC to ASCII, one byte.
extern const unsigned char ebcdicTable[256];
inline unsigned char ebcdicToAscii(unsigned char byte) { return ebcdicTable[byte]; }

// The head of the record loop: reads the next input record, ends the loop at
// the end of the input (or a record whose first byte is NUL) or at the -n
// limit, and counts the record.
enum class LoopHead { process, end, noMemory };
LoopHead nextInputRecord(RecordReader& reader, const RunSettings& settings, RunCounters& counters,
                         Record& record);
