#include "records/reader.h"

#include "sys/io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

// clang-format off
const unsigned char ebcdicTable[256] = {
    0x00, 0x01, 0x02, 0x03, 0x9C, 0x09, 0x86, 0x7F, 0x97, 0x8D, 0x8E, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x9D, 0x85, 0x08, 0x87, 0x18, 0x19, 0x92, 0x8F, 0x1C, 0x1D, 0x1E, 0x1F,
    0x80, 0x81, 0x82, 0x83, 0x84, 0x0A, 0x17, 0x1B, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x05, 0x06, 0x07,
    0x90, 0x91, 0x16, 0x93, 0x94, 0x95, 0x96, 0x04, 0x98, 0x99, 0x9A, 0x9B, 0x14, 0x15, 0x9E, 0x1A,
    0x20, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0x5B, 0x2E, 0x3C, 0x28, 0x2B, 0x21,
    0x26, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0x5D, 0x24, 0x2A, 0x29, 0x3B, 0x5E,
    0x2D, 0x2F, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0x7C, 0x2C, 0x25, 0x5F, 0x3E, 0x3F,
    0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0x60, 0x3A, 0x23, 0x40, 0x27, 0x3D, 0x22,
    0xC3, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,
    0xCA, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0,
    0xD1, 0x7E, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
    0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
    0x7B, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED,
    0x7D, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3,
    0x5C, 0x9F, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};
// clang-format on

void fillPairTable(const unsigned char table[256], uint16_t* pairs) {
    for (unsigned first = 0; first < 256; ++first)
        for (unsigned second = 0; second < 256; ++second) {
            const unsigned char in[2] = {static_cast<unsigned char>(first),
                                         static_cast<unsigned char>(second)};
            const unsigned char out[2] = {table[first], table[second]};
            uint16_t key;
            uint16_t value;
            std::memcpy(&key, in, 2);
            std::memcpy(&value, out, 2);
            pairs[key] = value;
        }
}

namespace {

constexpr unsigned char CR = 0x0D;
constexpr unsigned char LF = 0x0A;
constexpr unsigned char endOfFileMark = 0x1A;

// What an ended input hands out: no bytes, and a NUL to read.
const unsigned char emptyRecord[1] = {0};

enum class Fill { data, endOfFile, noMemory, interrupted, readError };

// The EBCDIC table for two bytes at once (see fillPairTable).  128 KiB,
// built on first use.
const uint16_t* pairTable() {
    static const uint16_t* const table = [] {
        auto* pairs = new uint16_t[pairTableSize];
        fillPairTable(ebcdicTable, pairs);
        return pairs;
    }();
    return table;
}

// Translates `n` bytes in place through the EBCDIC table.
void translateBlock(unsigned char* bytes, std::size_t n) {
    mapBytes(pairTable(), ebcdicTable, bytes, bytes, n);
}

// Gives `block` room for `capacity` bytes and the spare one, keeping what it
// holds.
bool resizeBlock(std::unique_ptr<unsigned char, FreeBytes>& block, std::size_t capacity) {
    auto* bytes = static_cast<unsigned char*>(std::realloc(block.get(), capacity + 1));
    if (!bytes) return false;
    (void)block.release(); // realloc has taken the old block over
    block.reset(bytes);
    return true;
}

// Makes room for `wanted` bytes of capacity (not counting the spare byte).
// The capacity grows by at least half of itself, so a long record costs only
// a few enlargements; it never shrinks.
bool growBuffer(RecordReader& r, std::size_t wanted) {
    if (wanted <= r.capacity) return true;
    std::size_t grown = r.capacity + r.capacity / 2;
    if (grown < r.capacity) grown = SIZE_MAX; // the half did not fit
    std::size_t capacity = std::max(grown, wanted);
    if (capacity > r.bufferLimit) capacity = r.bufferLimit;
    if (capacity < wanted || capacity == SIZE_MAX) return false;
    if (!resizeBlock(r.buffer, capacity)) return false;
    r.capacity = capacity;
    return true;
}

// Reads the next block after the unread bytes.  The unread bytes [pos, end)
// are first moved to the front of the buffer (so pos becomes 0: a caller that
// holds offsets keeps them relative to pos), and the buffer grows when less
// than a block of room is left.
Fill fillBuffer(RecordReader& r) {
    if (r.endOfFile) return Fill::endOfFile;
    unsigned char* bytes = r.buffer.get();
    if (r.pos > 0) {
        std::size_t kept = r.end - r.pos;
        if (kept > 0) {
            std::memmove(bytes, bytes + r.pos, kept);
        }
        r.pos = 0;
        r.end = kept;
    }
    if (r.capacity - r.end < r.blockSize) {
        if (r.end > SIZE_MAX - r.blockSize || !growBuffer(r, r.end + r.blockSize))
            return Fill::noMemory;
        bytes = r.buffer.get();
    }
    std::size_t ask = r.blockSize;
    if (r.byteLimit - r.bytesRead < ask) ask = static_cast<std::size_t>(r.byteLimit - r.bytesRead);
    if (ask == 0) {
        r.endOfFile = true;
        return Fill::endOfFile;
    }
    std::size_t n = 0;
    const IoRead read = r.readMore ? r.readMore(r.readContext, bytes + r.end, ask, n, r.readError)
                                   : readSome(r.fd, bytes + r.end, ask, n, r.readError);
    switch (read) {
    case IoRead::data:
        if (r.translate && (r.framing == Framing::crlf || r.framing == Framing::fixedLength))
            translateBlock(bytes + r.end, n);
        r.end += n;
        bytes[r.end] = 0; // the byte after the bytes read is always set
        r.bytesRead += n;
        return Fill::data;
    case IoRead::interrupted:
        return Fill::interrupted;
    case IoRead::end:
        r.endOfFile = true;
        return Fill::endOfFile;
    case IoRead::failed:
        break;
    }
    // A file that cannot be read any further is not at its end: what is
    // left of the record in hand is dropped, and the caller is told.
    r.endOfFile = true;
    return Fill::readError;
}

ReadStatus endOfInput(RecordReader& r, Record& record) {
    r.finished = true;
    r.consumed = r.bytesRead - (r.end - r.pos);
    record.data = emptyRecord;
    record.length = 0;
    return ReadStatus::end;
}

ReadStatus failedFill(RecordReader& r, Record& record, Fill fill) {
    ReadStatus status = endOfInput(r, record);
    return fill == Fill::noMemory ? ReadStatus::noMemory : status;
}

ReadStatus handOut(RecordReader& r, Record& record, std::size_t start, std::size_t length) {
    handOutRecord(r, record, start, length);
    return ReadStatus::record;
}

ReadStatus readLine(RecordReader& r, Record& record) {
    // Skip empty lines: a CR LF with nothing before it, and after one, any
    // LF (the CR seen last still counts for it).
    bool crSeen = false;
    for (;;) {
        if (r.pos == r.end) {
            Fill fill = fillBuffer(r);
            if (fill == Fill::endOfFile) return endOfInput(r, record);
            if (fill != Fill::data) return failedFill(r, record, fill);
        }
        unsigned char byte = r.buffer.get()[r.pos];
        if (byte == CR) {
            if (r.pos + 1 == r.end) {
                Fill fill = fillBuffer(r);
                if (fill == Fill::endOfFile) break; // a final CR: the line below drops it
                if (fill != Fill::data) return failedFill(r, record, fill);
            }
            if (r.buffer.get()[r.pos + 1] != LF) break;
            r.pos += 2;
            crSeen = true;
            continue;
        }
        if (byte == LF && crSeen) {
            ++r.pos;
            continue;
        }
        break;
    }

    // The line starts at pos and runs to the first CR LF after it; its first
    // byte is never the CR of that CR LF, or the loop above had skipped it.
    std::size_t searched = 1; // bytes after pos already searched for an LF
    for (;;) {
        unsigned char* bytes = r.buffer.get();
        std::size_t from = r.pos + searched;
        while (from < r.end) {
            auto* lf = static_cast<unsigned char*>(std::memchr(bytes + from, LF, r.end - from));
            if (!lf) break;
            std::size_t at = static_cast<std::size_t>(lf - bytes);
            if (bytes[at - 1] == CR) {
                std::size_t start = r.pos;
                bytes[at - 1] = 0; // the CR becomes the NUL after the record
                r.pos = at + 1;
                return handOut(r, record, start, at - 1 - start);
            }
            from = at + 1;
        }
        searched = r.end - r.pos;
        Fill fill = fillBuffer(r);
        if (fill == Fill::data) continue;
        if (fill != Fill::endOfFile) return failedFill(r, record, fill);

        // The file ends inside the line.
        bytes = r.buffer.get();
        std::size_t start = r.pos;
        std::size_t length = r.end - r.pos;
        if (length > 0 && bytes[start + length - 1] == endOfFileMark) --length;
        if (length > 0 && bytes[start + length - 1] == CR) --length;
        if (length == 0) {
            r.pos = r.end;
            return endOfInput(r, record);
        }
        bytes[start + length] = 0; // over a dropped byte, or the spare one
        r.pos = r.end;
        r.finished = true;
        return handOut(r, record, start, length);
    }
}

ReadStatus readFixed(RecordReader& r, Record& record) {
    while (r.end - r.pos < r.recordLength) {
        Fill fill = fillBuffer(r);
        if (fill == Fill::endOfFile) break;
        if (fill != Fill::data) return failedFill(r, record, fill);
    }
    std::size_t length = std::min(r.recordLength, r.end - r.pos);
    if (length == 0) return endOfInput(r, record);
    unsigned char* bytes = r.buffer.get();
    std::size_t start = r.pos;
    r.pos += length;
    if (closingLineEnd(bytes + start, length)) {
        r.endedAtMark = true;
        return endOfInput(r, record);
    }
    return handOut(r, record, start, length);
}

// Fills the buffer until `wanted` bytes from pos are read or the input
// ends; data when they are there, endOfFile when the input ends before.
Fill fillUpTo(RecordReader& r, std::size_t wanted) {
    while (r.end - r.pos < wanted) {
        Fill fill = fillBuffer(r);
        if (fill != Fill::data) return fill;
    }
    return Fill::data;
}

ReadStatus badDescriptor(RecordReader& r, Record& record, DescriptorFault kind, bool block,
                         std::size_t length) {
    endOfInput(r, record);
    r.fault.kind = kind;
    r.fault.block = block;
    r.fault.offset = r.consumed;
    r.fault.length = length;
    return ReadStatus::badDescriptor;
}

// rdw and bdw framing.  r.consumed is the offset of r.pos here: the bytes
// before pos were all handed out.
ReadStatus readVariable(RecordReader& r, Record& record) {
    const bool blocked = r.framing == Framing::bdw;
    for (;;) {
        r.consumed = r.bytesRead - (r.end - r.pos);
        if (blocked && r.blockLeft == 0) {
            // The next block, read whole.
            Fill fill = fillUpTo(r, descriptorBytes);
            if (fill == Fill::endOfFile && r.end == r.pos) return endOfInput(r, record);
            if (fill == Fill::endOfFile)
                return badDescriptor(r, record, DescriptorFault::cutByFile, true, 0);
            if (fill != Fill::data) return failedFill(r, record, fill);
            const unsigned char* word = r.buffer.get() + r.pos;
            const std::size_t length = descriptorLength(word);
            if (DescriptorFault fault = descriptorFault(word); fault != DescriptorFault::none)
                return badDescriptor(r, record, fault, true, length);
            fill = fillUpTo(r, length);
            if (fill == Fill::endOfFile)
                return badDescriptor(r, record, DescriptorFault::beyondFile, true, length);
            if (fill != Fill::data) return failedFill(r, record, fill);
            r.pos += descriptorBytes;
            r.blockLeft = length - descriptorBytes;
            continue;
        }
        Fill fill = fillUpTo(r, blocked ? std::min(r.blockLeft, descriptorBytes) : descriptorBytes);
        if (fill == Fill::endOfFile && r.end == r.pos) return endOfInput(r, record);
        if (fill == Fill::endOfFile)
            return badDescriptor(r, record, DescriptorFault::cutByFile, false, 0);
        if (fill != Fill::data) return failedFill(r, record, fill);
        if (blocked && r.blockLeft < descriptorBytes)
            return badDescriptor(r, record, DescriptorFault::cutByBlock, false, 0);
        const unsigned char* word = r.buffer.get() + r.pos;
        const std::size_t length = descriptorLength(word);
        if (DescriptorFault fault = descriptorFault(word); fault != DescriptorFault::none)
            return badDescriptor(r, record, fault, false, length);
        if (blocked && length > r.blockLeft)
            return badDescriptor(r, record, DescriptorFault::beyondBlock, false, length);
        fill = fillUpTo(r, length);
        if (fill == Fill::endOfFile)
            return badDescriptor(r, record, DescriptorFault::beyondFile, false, length);
        if (fill != Fill::data) return failedFill(r, record, fill);
        const std::size_t start = r.pos + descriptorBytes;
        r.pos += length;
        if (blocked) r.blockLeft -= length;
        if (r.translate) translateBlock(r.buffer.get() + start, length - descriptorBytes);
        return handOut(r, record, start, length - descriptorBytes);
    }
}

} // namespace

bool openReader(RecordReader& reader, int fd, Framing framing, bool translate,
                std::size_t recordLength, std::size_t blockSize) {
    if (recordLength < 1) recordLength = 1;
    if (blockSize < 1) blockSize = 1;
    reader.fd = fd;
    reader.framing = framing;
    reader.translate = translate;
    reader.recordLength = recordLength;
    reader.consumed = 0;
    reader.pos = 0;
    reader.end = 0;
    reader.blockSize = blockSize;
    reader.bytesRead = 0;
    reader.endOfFile = false;
    reader.readError = 0;
    reader.finished = false;
    reader.endedAtMark = false;
    reader.blockLeft = 0;
    reader.fault = FramingFault{};
    reader.savedAt = SIZE_MAX;
    reader.savedByte = 0;
    reader.buffer.reset();
    reader.capacity = 0;
    // Room for one record of recordLength bytes and one block behind it.
    if (recordLength > SIZE_MAX - 1 - blockSize) return false;
    std::size_t capacity = recordLength + blockSize;
    if (capacity > reader.bufferLimit) capacity = reader.bufferLimit;
    if (capacity < blockSize) return false;
    auto* bytes = static_cast<unsigned char*>(std::malloc(capacity + 1));
    if (!bytes) return false;
    reader.buffer.reset(bytes);
    reader.capacity = capacity;
    return true;
}

ReadStatus readRecord(RecordReader& reader, Record& record) {
    restoreSavedByte(reader);
    if (reader.finished || !reader.buffer) {
        record.data = emptyRecord;
        record.length = 0;
        return ReadStatus::end;
    }
    switch (reader.framing) {
    case Framing::crlf:
        return readLine(reader, record);
    case Framing::rdw:
    case Framing::bdw:
        return readVariable(reader, record);
    default:
        return readFixed(reader, record);
    }
}

void translateBytes(unsigned char* bytes, std::size_t n) {
    translateBlock(bytes, n);
}
