#pragma once
// Parts of one input file (--part=I/N): the bytes of the file are cut into
// N shares of equal size, the last taking the rest, and part I processes
// the records that begin in its share, so that N processes, on one machine
// or on many, can share one file.  A part's records are those of a whole
// run over the same bytes: the outputs of parts 1..N, in order, are the
// whole run's output.
//
// Where a part's records begin and end is found without reading the file
// from its start:
//   - fixed-length records begin at multiples of the record length, so a
//     part begins at the first multiple at or after its share's start, and
//     ends at the first at or after its share's end (or at the end of the
//     file);
//   - LF lines (--input-lines=lf): every LF ends a line, so a part other
//     than the first begins just after the first LF at or after its share's
//     start minus one;
//   - CR LF lines: a part other than the first begins just after the first
//     CR LF that ends a line at or after its share's start minus one: a CR
//     LF whose LF lies there and whose CR follows a byte other than LF.
//     Such a CR LF always ends a record, whatever came before it, so the
//     lines after it read exactly as in a whole run.  (A CR LF right after
//     an LF may close an empty line, after which the reader also skips LF
//     bytes; which it is cannot be told from the bytes near it, so it is
//     passed over.)  A part ends where the next one begins.
// So every record of the file belongs to exactly one part, and a part reads
// exactly the bytes [start, end) of its range.

#include <cstddef>
#include <cstdint>
#include <optional>

struct PartSpec {
    int64_t index = 1; // I, from 1
    int64_t count = 1; // N
};

// "I/N" with 1 <= I <= N, both plain decimal numbers; false for anything
// else.
bool parsePartSpec(const char* text, PartSpec& part);

struct ByteRange {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t length() const { return end - start; }
};

// Part I's share of a file of `size` bytes: [(I-1)q, Iq) with q = size / N,
// the last share running to the end.
ByteRange shareOf(uint64_t size, const PartSpec& part);

// The first record start of fixed-length records of `recordLength` bytes at
// or after `offset`, or `size` when there is none.
uint64_t fixedRecordBoundary(uint64_t offset, uint64_t size, uint64_t recordLength);

// How the lines of a file end.
enum class LineEnd { crlf, lf };

// CR LF lines: the boundary for a share that starts at `offset`, searched
// among `n` bytes of the file that begin at file offset `at`: the offset
// just after the first CR LF at c, c + 1 with c + 1 >= offset - 1, c >= 1
// and the byte at c - 1 not LF.  Gives nothing when no such CR LF lies
// wholly in these bytes with the byte before it (so the caller reads on,
// keeping the last two bytes).  The bytes must begin at or before the
// first place looked at, max(1, offset - 2) - 1.  LF lines: the offset just
// after the first LF at or after offset - 1.
std::optional<uint64_t> lineBoundaryIn(const unsigned char* bytes, std::size_t n, uint64_t at,
                                       uint64_t offset, LineEnd lineEnd = LineEnd::crlf);

// The same boundary in the open file `fd` of `size` bytes, read with pread
// in windows of `window` bytes: 0 for an offset of 0, and `size` when no
// such CR LF follows.  Gives nothing, with errno set, when a read fails.
std::optional<uint64_t> lineBoundary(int fd, uint64_t size, uint64_t offset,
                                     LineEnd lineEnd = LineEnd::crlf,
                                     std::size_t window = std::size_t(1) << 16);

// The bytes part `part` of the file reads: its records begin in them and
// end with them.  For fixed-length records `recordLength` > 0, for lines 0
// and `lineEnd` says how they end.  Gives nothing, with errno set, when a
// read fails.
std::optional<ByteRange> partRange(int fd, uint64_t size, const PartSpec& part,
                                   uint64_t recordLength, LineEnd lineEnd = LineEnd::crlf);
