#pragma once
// Framing a block of input bytes into records, with the same rules as the
// record reader (records/reader.h), which is the plain reference it is
// tested against.
//
// A block starts at a record boundary whose framing state is known (the
// start of the input, or a sync point found by lastSyncPoint), so a lane can
// frame it without looking at any other block.  The bytes of a block are
// only read, never written: a record handed out is followed by the byte that
// follows it in the input (its line end, the next record, or a NUL after the
// last byte read), which the field engine may read but whose value does not
// change what it gives.
//
// CR LF framing, why a sync point is one: every CR LF pair of the input ends
// a line (a record's first byte is never the CR of a CR LF, which would be a
// skipped empty line, and a record ends at its first CR LF).  After "x CR
// LF", where x is neither CR nor LF, x belongs to a record, so that pair ends
// a record and the next line starts afresh.  After "CR LF CR LF" the second
// pair is always a skipped empty line, so an LF after it is skipped too.
// Elsewhere (inside a run of CR and LF bytes) the state depends on bytes
// further back, so a block holds no sync point there.
//
// LF framing (--input-lines=lf): a record is the bytes before an LF, less
// one CR just before the LF; a line left empty is skipped; an unterminated
// last line keeps its bytes but a final 0x1A and then a final CR.  Every LF
// ends a line, so the byte after any LF is a sync point.
//
// Descriptor words (--records=rdw|bdw, records/reader.h): a record can only
// be found from the one before it, so the reading thread walks the
// descriptors of each block from its start, a jump from one to the next,
// and the end of the last whole record (bdw: of the last whole block) is the
// block's sync point.  An impossible descriptor met on that walk ends the
// reading: the block is handed out whole, and the lane that frames it stops
// at the same descriptor (or at an impossible one before it, inside a bdw
// block) with the fault.  The descriptors are never translated.

#include "records/reader.h"

#include <cstddef>
#include <cstring>
#include <string>

struct FrameRules {
    Framing framing = Framing::crlf;
    std::size_t recordLength = 1; // fixed-length framing: bytes per record
};

// How far a block may be framed.
enum class BlockEnd {
    more, // more input follows: the block ends at a sync point
    cut,  // the input broke off (a read failure): an unfinished line is dropped
    last, // the end of the input: the last-line rules apply
};

// A sync point: where a block may end and the next one start.  `crSeen`: the
// next block starts right after a skipped empty line, so that an LF there is
// skipped too.
struct SyncPoint {
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t at = none;
    bool crSeen = false;
    bool fault = false; // an impossible descriptor lies before `at`: read no further
};

// The last sync point of the bytes [begin, end), one whose line end lies at
// or after `from` (bytes before `from` are known to hold none).  For line
// framing `lf` is the code of LF as the bytes hold it (EBCDIC input is
// framed after translation but scanned before it; CR is 0x0D in both).
SyncPoint lastSyncPoint(const FrameRules& rules, const unsigned char* bytes, std::size_t begin,
                        std::size_t end, std::size_t from, unsigned char lf = 0x0A);

// The first sync point s of line framing with from <= s <= end, where the
// bytes [begin, end) are those of the input there and `begin` lies at the
// input's start or at least four bytes before `from`.  It is a function of
// the input's bytes alone (not of where a block starts), so two lanes that
// look for it from the same input offset find the same one: the lane whose
// block ends there and the lane whose block starts there.
SyncPoint firstSyncPoint(const FrameRules& rules, const unsigned char* bytes, std::size_t begin,
                         std::size_t end, std::size_t from, unsigned char lf = 0x0A);

// The last point of [begin, end) at which no CR LF line is open, found by
// framing the bytes from `begin` (whose state is `crSeen`), with its state;
// none when a line is open from `begin` on.  It stands in for a sync point
// where the bytes hold none: a run of CR and LF bytes (empty lines and LF
// bytes after them, skipped one by one) can be as long as the input, and
// only the bytes before it tell whether it is skipped or a record.
SyncPoint framedSyncPoint(const FrameRules& rules, const unsigned char* bytes, std::size_t begin,
                          std::size_t end, bool crSeen);

// What framing a block came to.
struct FrameStop {
    std::size_t at = 0;      // the offset framing stopped at
    bool inputEnded = false; // a fixed-length record of CR LF alone ended the input
    bool stopped = false;    // onRecord asked to stop (after the record it was given)
    bool crSeen = false;     // CR LF framing: the state at `at`, when no line is open there
    FramingFault fault;      // an impossible descriptor at `at` (fault.offset = at)
};

// Translates the EBCDIC bytes [begin, limit) in place: all of them, or with
// descriptor words the records' data alone.
void translateFramed(const FrameRules& rules, unsigned char* bytes, std::size_t begin,
                     std::size_t limit);

// Appends a record's input form to `out`, so that the bytes appended for
// any number of records are an input of the same framing: the record's
// bytes as they were read, [start, start + length) of `raw`, with its
// descriptor word before them (rdw; bdw: a block of its own, a block
// descriptor word first), or for lines the line end that followed it in the
// input, [start + length, next), when `terminated`, else a CR LF (crlf) or
// an LF (lf) in the input's code (`ebcdic`: LF is 0x25).
void appendInputForm(const FrameRules& rules, bool ebcdic, const unsigned char* raw,
                     std::size_t start, std::size_t length, std::size_t next, bool terminated,
                     std::string& out);

// The codes framing looks for.
namespace frame_codes {
constexpr unsigned char CR = 0x0D;
constexpr unsigned char LF = 0x0A;
constexpr unsigned char endOfFileMark = 0x1A;
} // namespace frame_codes

// A record-descriptor-word fault at `at`: framing stops there.
inline FrameStop& describedFault(FrameStop& stop, DescriptorFault kind, bool block, std::size_t at,
                                 std::size_t length) {
    stop.fault = FramingFault{kind, block, at, length};
    stop.at = at;
    return stop;
}

// The records of [pos, to) behind descriptor words: a whole bdw block
// (`inBlock`), or for rdw as far as the bytes go.  False when framing is to
// stop at pos, with a fault noted in `stop` where one lies.
template <class OnRecord>
bool frameDescribedRecords(const unsigned char* bytes, std::size_t& pos, std::size_t to,
                           bool inBlock, bool last, FrameStop& stop, OnRecord&& onRecord) {
    while (pos < to) {
        const std::size_t left = to - pos;
        if (left < descriptorBytes) {
            if (inBlock)
                describedFault(stop, DescriptorFault::cutByBlock, false, pos, 0);
            else if (last)
                describedFault(stop, DescriptorFault::cutByFile, false, pos, 0);
            return false;
        }
        const std::size_t length = descriptorLength(bytes + pos);
        if (DescriptorFault kind = descriptorFault(bytes + pos); kind != DescriptorFault::none) {
            describedFault(stop, kind, false, pos, length);
            return false;
        }
        if (length > left) {
            if (inBlock)
                describedFault(stop, DescriptorFault::beyondBlock, false, pos, length);
            else if (last)
                describedFault(stop, DescriptorFault::beyondFile, false, pos, length);
            return false;
        }
        Record record;
        record.data = bytes + pos + descriptorBytes;
        record.length = length - descriptorBytes;
        pos += length;
        if (!onRecord(record, pos)) {
            stop.stopped = true;
            return false;
        }
    }
    return true;
}

// Frames records with descriptor words; frameBlock's part for rdw and bdw.
template <class OnRecord>
FrameStop frameDescribed(const FrameRules& rules, const unsigned char* bytes, std::size_t begin,
                         std::size_t end, BlockEnd blockEnd, OnRecord&& onRecord) {
    FrameStop stop;
    std::size_t pos = begin;
    const bool last = blockEnd == BlockEnd::last;
    if (rules.framing == Framing::rdw) {
        frameDescribedRecords(bytes, pos, end, false, last, stop, onRecord);
        if (stop.fault.kind == DescriptorFault::none) stop.at = pos;
        return stop;
    }
    while (pos < end) {
        const std::size_t left = end - pos;
        if (left < descriptorBytes) {
            if (last) return describedFault(stop, DescriptorFault::cutByFile, true, pos, 0);
            break;
        }
        const std::size_t length = descriptorLength(bytes + pos);
        if (DescriptorFault kind = descriptorFault(bytes + pos); kind != DescriptorFault::none)
            return describedFault(stop, kind, true, pos, length);
        if (length > left) {
            if (last) return describedFault(stop, DescriptorFault::beyondFile, true, pos, length);
            break;
        }
        const std::size_t blockEnds = pos + length;
        pos += descriptorBytes;
        if (!frameDescribedRecords(bytes, pos, blockEnds, true, last, stop, onRecord)) {
            if (stop.fault.kind == DescriptorFault::none) stop.at = pos;
            return stop;
        }
    }
    stop.at = pos;
    return stop;
}

// Gives the record [start, start + length) to onRecord, with `next` the
// offset after its line end.  Always inlined: it is the framing loops' call
// of onRecord, which the block runner's common record is built into.
template <class OnRecord>
__attribute__((always_inline)) inline bool giveRecord(const unsigned char* bytes, std::size_t start,
                                                      std::size_t length, std::size_t next,
                                                      OnRecord&& onRecord) {
    Record record;
    record.data = bytes + start;
    record.length = length;
    return onRecord(record, next);
}

// The length of an unended last line at `pos`: without an end-of-file
// mark and a CR at its end.
inline std::size_t lastLineLength(const unsigned char* bytes, std::size_t pos, std::size_t end) {
    std::size_t length = end - pos;
    if (length > 0 && bytes[pos + length - 1] == frame_codes::endOfFileMark) --length;
    if (length > 0 && bytes[pos + length - 1] == frame_codes::CR) --length;
    return length;
}

// Frames LF lines; frameBlock's part for lf.
template <class OnRecord>
FrameStop frameLfLines(const unsigned char* bytes, std::size_t begin, std::size_t end,
                       BlockEnd blockEnd, OnRecord&& onRecord) {
    using namespace frame_codes;
    FrameStop stop;
    std::size_t pos = begin;
    while (pos < end) {
        const auto* lf = static_cast<const unsigned char*>(std::memchr(bytes + pos, LF, end - pos));
        std::size_t next = end;
        std::size_t length = end - pos;
        if (lf) {
            next = static_cast<std::size_t>(lf - bytes) + 1;
            length = next - 1 - pos;
            if (length > 0 && bytes[pos + length - 1] == CR) --length;
        } else if (blockEnd != BlockEnd::last) {
            break; // an unfinished line
        } else {
            length = lastLineLength(bytes, pos, end);
        }
        const std::size_t at = pos;
        pos = next;
        if (length > 0 && !giveRecord(bytes, at, length, next, onRecord)) {
            stop.stopped = true;
            break;
        }
    }
    stop.at = pos;
    return stop;
}

// Frames fixed-length records; frameBlock's part for fixedLength.
template <class OnRecord>
FrameStop frameFixed(const FrameRules& rules, const unsigned char* bytes, std::size_t begin,
                     std::size_t end, BlockEnd blockEnd, OnRecord&& onRecord) {
    using namespace frame_codes;
    FrameStop stop;
    std::size_t pos = begin;
    const std::size_t length = rules.recordLength;
    while (pos < end) {
        std::size_t left = end - pos;
        if (left < length && blockEnd != BlockEnd::last) break;
        std::size_t taken = left < length ? left : length;
        if (taken == 2 && bytes[pos] == CR && bytes[pos + 1] == LF) {
            stop.inputEnded = true;
            break;
        }
        const std::size_t at = pos;
        pos += taken;
        if (!giveRecord(bytes, at, taken, pos, onRecord)) {
            stop.stopped = true;
            break;
        }
    }
    stop.at = pos;
    return stop;
}

// Skips the empty lines at `pos` of CR LF framing: a CR LF with nothing
// before it, and after one any LF.  False when the bytes end first, with
// `stop` set to where framing stops.
inline bool skipEmptyLines(const unsigned char* bytes, std::size_t& pos, std::size_t end,
                           BlockEnd blockEnd, bool& crSeen, FrameStop& stop) {
    using namespace frame_codes;
    for (;;) {
        if (pos == end) {
            stop.at = pos;
            stop.crSeen = crSeen;
            return false;
        }
        const unsigned char byte = bytes[pos];
        if (byte == CR) {
            if (pos + 1 == end) {
                // A final CR, which the last-line rules drop; or, with
                // more to come, the first half of a line end.
                stop.at = blockEnd == BlockEnd::last ? end : pos;
                stop.crSeen = crSeen;
                return false;
            }
            if (bytes[pos + 1] != LF) break;
            pos += 2;
            crSeen = true;
            continue;
        }
        if (byte == LF && crSeen) {
            ++pos;
            continue;
        }
        break;
    }
    crSeen = false;
    return true;
}

// The LF of the first CR LF after `from`, or SyncPoint::none.
inline std::size_t findLineEnd(const unsigned char* bytes, std::size_t from, std::size_t end) {
    while (from < end) {
        const auto* lf = static_cast<const unsigned char*>(
            std::memchr(bytes + from, frame_codes::LF, end - from));
        if (!lf) break;
        const std::size_t at = static_cast<std::size_t>(lf - bytes);
        if (bytes[at - 1] == frame_codes::CR) return at;
        from = at + 1;
    }
    return SyncPoint::none;
}

// Frames CR LF lines; frameBlock's part for crlf.
template <class OnRecord>
FrameStop frameCrlfLines(const unsigned char* bytes, std::size_t begin, std::size_t end,
                         BlockEnd blockEnd, bool crSeen, OnRecord&& onRecord) {
    FrameStop stop;
    std::size_t pos = begin;
    for (;;) {
        if (!skipEmptyLines(bytes, pos, end, blockEnd, crSeen, stop)) return stop;
        // The line runs to the first CR LF after its first byte.
        const std::size_t lineEnd = findLineEnd(bytes, pos + 1, end);
        if (lineEnd != SyncPoint::none) {
            if (!giveRecord(bytes, pos, lineEnd - 1 - pos, lineEnd + 1, onRecord)) {
                stop.stopped = true;
                stop.at = lineEnd + 1;
                return stop;
            }
            pos = lineEnd + 1;
            continue;
        }
        // An unterminated line: dropped unless the input ends here.
        if (blockEnd != BlockEnd::last) {
            stop.at = pos;
            return stop;
        }
        const std::size_t length = lastLineLength(bytes, pos, end);
        if (length > 0 && !giveRecord(bytes, pos, length, end, onRecord)) stop.stopped = true;
        stop.at = end;
        return stop;
    }
}

// Frames the bytes [begin, end) of `bytes` (with `end` a sync point for
// BlockEnd::more), calling onRecord(record, endOffset) for each record, in
// order, where endOffset is the offset just after its line end.  onRecord
// gives false to stop.  `crSeen` is the state of the block's start.
template <class OnRecord>
FrameStop frameBlock(const FrameRules& rules, const unsigned char* bytes, std::size_t begin,
                     std::size_t end, BlockEnd blockEnd, bool crSeen, OnRecord&& onRecord) {
    switch (rules.framing) {
    case Framing::rdw:
    case Framing::bdw:
        return frameDescribed(rules, bytes, begin, end, blockEnd, onRecord);
    case Framing::lf:
        return frameLfLines(bytes, begin, end, blockEnd, onRecord);
    case Framing::fixedLength:
        return frameFixed(rules, bytes, begin, end, blockEnd, onRecord);
    default:
        return frameCrlfLines(bytes, begin, end, blockEnd, crSeen, onRecord);
    }
}
