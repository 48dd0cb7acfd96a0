#pragma once
// The record reader: turns an open file into records, one per call, in CR LF
// or fixed-length framing, optionally translating EBCDIC to ASCII.  It serves
// both the control file and the input data file.
//
// The file is read with read(2) in large blocks into one buffer; records are
// found in place (line ends with memchr) and handed out without copying.  A
// record that runs past the end of the buffered data is moved to the front of
// the buffer, which grows when the record does not fit.  So the buffer grows
// with the longest record, never with the file.
//
// The input data file goes through the record pipeline (pipeline/), whose
// block framing is tested against this reader.

#include "common/settings.h"
#include "sys/io.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

// How input bytes become records.  The record reader frames crlf,
// fixedLength, rdw and bdw (the control file is crlf); lf lines
// (--input-lines=lf) are framed by the record pipeline alone
// (pipeline/framing.h).
enum class Framing { crlf, fixedLength, lf, rdw, bdw };

// Records with descriptor words (--records=rdw|bdw).  A record descriptor
// word is 4 bytes: a big-endian 2-byte length that counts the 4 bytes, then
// 2 bytes of zero; the record's data follows it.  In bdw framing the records
// lie in blocks, each led by a block descriptor word of the same form whose
// length counts the whole block, its own 4 bytes included.  The extended
// block length (the top bit of the length set, 4 bytes of length) is not
// read: its bytes 3 and 4 are not zero, so it is an impossible descriptor.
// The descriptors are read raw; with EBCDIC input only the data is
// translated.
constexpr std::size_t descriptorBytes = 4;

enum class DescriptorFault : uint8_t {
    none,
    reservedBytes, // bytes 3 and 4 are not zero
    shortLength,   // the length is less than 4
    beyondBlock,   // the record runs past the end of its block
    beyondFile,    // the record or block runs past the end of the input
    cutByBlock,    // the block ends inside the record's descriptor
    cutByFile,     // the input ends inside the descriptor
};

// An impossible descriptor, which ends the run after the records before it.
struct FramingFault {
    DescriptorFault kind = DescriptorFault::none;
    bool block = false;     // a block descriptor word
    uint64_t offset = 0;    // the input offset of the descriptor
    std::size_t length = 0; // the length it gives
};

inline std::size_t descriptorLength(const unsigned char* word) {
    return std::size_t(word[0]) << 8 | word[1];
}

// What is wrong with a descriptor word on its own, if anything.
inline DescriptorFault descriptorFault(const unsigned char* word) {
    if (word[2] != 0 || word[3] != 0) return DescriptorFault::reservedBytes;
    if (descriptorLength(word) < descriptorBytes) return DescriptorFault::shortLength;
    return DescriptorFault::none;
}

// The current record.  `data` stays valid until the next readRecord on the
// same reader; a NUL byte follows the `length` bytes, so data[0] can always
// be read, also for a record of length 0.
struct Record {
    const unsigned char* data = nullptr;
    std::size_t length = 0;
};

// Bytes asked of each read(2).  1 MiB keeps the system-call cost far below
// the cost of touching the bytes, on files and on pipes alike.
constexpr std::size_t defaultBlockSize = std::size_t(1) << 20;

struct FreeBytes {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};

struct RecordReader {
    int fd = -1;
    Framing framing = Framing::crlf;
    bool translate = false;
    std::size_t recordLength = 0; // fixed-length framing: bytes per record
    uint64_t consumed = 0;        // offset of the next unread byte of the file

    // The read buffer: bytes [pos, end) are read but not yet handed out.  It
    // holds `capacity` bytes plus one spare, so a NUL can always follow the
    // last byte read.
    std::unique_ptr<unsigned char, FreeBytes> buffer;
    std::size_t capacity = 0;
    std::size_t pos = 0;
    std::size_t end = 0;
    std::size_t blockSize = defaultBlockSize;
    // The buffer is never grown beyond this many bytes; a record that needs
    // more is reported as ReadStatus::noMemory.
    std::size_t bufferLimit = SIZE_MAX;
    uint64_t bytesRead = 0; // bytes taken from fd so far
    bool endOfFile = false; // read(2) gave 0 or failed
    int readError = 0;      // the error number of a read(2) that failed, or 0
    bool finished = false;  // every later call gives ReadStatus::end
    // A fixed-length record inside the buffer is followed by a NUL written
    // over the first byte of the next record; that byte is put back here at
    // the start of the next call.
    std::size_t savedAt = SIZE_MAX;
    unsigned char savedByte = 0;
    // Where set, the bytes come from this call in place of reads of fd
    // (with readSome's meaning): the decoded bytes of a compressed input.
    IoRead (*readMore)(void* context, void* to, std::size_t room, std::size_t& got,
                       int& error) = nullptr;
    void* readContext = nullptr;
    // The reader takes at most this many bytes from fd, then the input ends
    // there as at the end of the file: one part of a file (src/parts).
    uint64_t byteLimit = UINT64_MAX;
    // The input ended at a fixed-length record of CR LF alone.
    bool endedAtMark = false;
    // bdw framing: the bytes of the current block not yet handed out.
    std::size_t blockLeft = 0;
    // ReadStatus::badDescriptor: the descriptor that ended the input.
    FramingFault fault;
};

enum class ReadStatus {
    record,        // a record is in `record`
    end,           // end of input: `record` has length 0 and its first byte is NUL
    noMemory,      // a buffer could not grow; the record read so far is lost
    badDescriptor, // an impossible descriptor word (rdw, bdw): `fault`
};

// Prepares `reader` to read `fd` from its current position.  `recordLength`
// is the fixed record length for Framing::fixedLength (a length below 1 is
// taken as 1), and the room first set aside for a line in CR LF framing.
// `blockSize` is the number of bytes asked of each read (at least 1).
// Returns false when the buffer cannot be allocated.
bool openReader(RecordReader& reader, int fd, Framing framing, bool translate,
                std::size_t recordLength, std::size_t blockSize = defaultBlockSize);

// Reads the next record.
//
// CR LF framing: a record is the bytes before a CR LF.  A line with nothing
// before its CR LF is skipped, and so is an LF right after such a skipped
// line; a lone CR or LF is data.  An unterminated last line keeps its bytes,
// except that one final 0x1A (an old end-of-file mark) is dropped and then
// one final CR (half of a line end); what is left, if anything, is the last
// record.  So "AB CR 1A" at the end gives AB, "AB 1A CR" gives "AB 1A".
//
// Fixed-length framing: every `recordLength` bytes are a record, CR and LF
// included; the last record may be shorter.  A record made of CR LF alone
// (the line end that closes many files) ends the input.
//
// rdw and bdw framing: the records that the descriptor words give (above);
// a descriptor that is impossible ends the input with
// ReadStatus::badDescriptor, after the records before it.  A bdw block is
// read whole before its first record is handed out.
//
// Translation replaces every byte by its EBCDIC table entry as it is read,
// before framing looks at it; rdw and bdw framing translate a record's data
// alone, as it is handed out.  Once the input has ended every later call
// gives ReadStatus::end again.  A read interrupted by a signal while a
// Ctrl-Break is pending also ends the input; the caller checks breakPending().
// A read that fails ends the input too, without handing out the record it
// was in; the caller tells it from the end of the file by `readError`.
ReadStatus readRecord(RecordReader& reader, Record& record);

// Translates `n` bytes in place from EBCDIC to ASCII.
void translateBytes(unsigned char* bytes, std::size_t n);

// The steps of readRecord, which a reader that takes records where they
// lie in the buffer shares.

// Puts back the byte that the NUL after the last fixed-length record stood on.
inline void restoreSavedByte(RecordReader& reader) {
    if (reader.savedAt != SIZE_MAX) {
        reader.buffer.get()[reader.savedAt] = reader.savedByte;
        reader.savedAt = SIZE_MAX;
    }
}

// Whether a fixed-length record of `length` bytes at `at` is a CR LF alone,
// which ends the input.
inline bool closingLineEnd(const unsigned char* at, std::size_t length) {
    return length == 2 && at[0] == 0x0D && at[1] == 0x0A;
}

// Hands out the record of `length` bytes at `start`, the bytes up to
// reader.pos being taken.  A fixed-length or descriptor-framed record is
// followed by a NUL: the
// first byte of the next record (or the spare byte) is kept aside while the
// NUL stands in its place.
inline void handOutRecord(RecordReader& reader, Record& record, std::size_t start,
                          std::size_t length) {
    unsigned char* bytes = reader.buffer.get();
    if (reader.framing != Framing::crlf) {
        reader.savedAt = reader.pos;
        reader.savedByte = bytes[reader.pos];
        bytes[reader.pos] = 0;
    }
    reader.consumed = reader.bytesRead - (reader.end - reader.pos);
    record.data = bytes + start;
    record.length = length;
}

// EBCDIC to ASCII, one byte.
extern const unsigned char ebcdicTable[256];
inline unsigned char ebcdicToAscii(unsigned char byte) {
    return ebcdicTable[byte];
}

// A byte table for two bytes at once: for every two bytes as they lie in
// memory (the entry's index), the pair of their translations by `table`.
inline constexpr std::size_t pairTableSize = 65536;
void fillPairTable(const unsigned char table[256], uint16_t* pairs);
// Translates `n` bytes from `from` to `to` (the same place allowed), eight
// at a time through `pairs`, the last ones one by one through `table`
// (every one when `pairs` is null): one load and one store per word, and
// four lookups of byte pairs in between, independent of each other.
inline void mapBytes(const uint16_t* pairs, const unsigned char table[256],
                     const unsigned char* from, unsigned char* to, std::size_t n) {
    std::size_t i = 0;
    for (; pairs && i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, from + i, 8);
        uint64_t out = 0;
        for (unsigned shift = 0; shift < 64; shift += 16)
            out |= uint64_t(pairs[(word >> shift) & 0xFFFF]) << shift;
        std::memcpy(to + i, &out, 8);
    }
    for (; i < n; ++i)
        to[i] = table[from[i]];
}
