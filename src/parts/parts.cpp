#include "parts/parts.h"

#include "sys/io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned char CR = 0x0D;
constexpr unsigned char LF = 0x0A;

// A plain decimal number of at most 18 digits, so that it fits.
bool readCount(const char*& text, int64_t& value) {
    const char* start = text;
    value = 0;
    while (*text >= '0' && *text <= '9' && text - start < 18)
        value = value * 10 + (*text++ - '0');
    return text > start && !(*text >= '0' && *text <= '9');
}

} // namespace

bool parsePartSpec(const char* text, PartSpec& part) {
    PartSpec read;
    if (!readCount(text, read.index) || *text++ != '/') return false;
    if (!readCount(text, read.count) || *text != '\0') return false;
    if (read.index < 1 || read.index > read.count) return false;
    part = read;
    return true;
}

ByteRange shareOf(uint64_t size, const PartSpec& part) {
    const uint64_t count = static_cast<uint64_t>(part.count);
    const uint64_t index = static_cast<uint64_t>(part.index);
    const uint64_t share = size / count;
    ByteRange range;
    range.start = (index - 1) * share;
    range.end = index == count ? size : index * share;
    return range;
}

uint64_t fixedRecordBoundary(uint64_t offset, uint64_t size, uint64_t recordLength) {
    if (offset >= size) return size;
    const uint64_t records = offset / recordLength + (offset % recordLength != 0);
    // records * recordLength <= offset + recordLength - 1 < size + recordLength
    // cannot overflow for a size the file system gives.
    return std::min(size, records * recordLength);
}

std::optional<uint64_t> lineBoundaryIn(const unsigned char* bytes, std::size_t n, uint64_t at,
                                       uint64_t offset, LineEnd lineEnd) {
    if (lineEnd == LineEnd::lf) {
        for (uint64_t p = std::max(offset >= 1 ? offset - 1 : 0, at); p < at + n; ++p)
            if (bytes[p - at] == LF) return p + 1;
        return std::nullopt;
    }
    const uint64_t first = std::max<uint64_t>(1, offset >= 2 ? offset - 2 : 0);
    // c runs over the places of a CR with the byte before it and the LF
    // after it inside the bytes: at + 1 <= c and c + 1 < at + n.
    uint64_t c = std::max(first, at + 1);
    for (; c + 1 < at + n; ++c) {
        const std::size_t i = static_cast<std::size_t>(c - at);
        if (bytes[i] == CR && bytes[i + 1] == LF && bytes[i - 1] != LF) return c + 2;
    }
    return std::nullopt;
}

std::optional<uint64_t> lineBoundary(int fd, uint64_t size, uint64_t offset, LineEnd lineEnd,
                                     std::size_t window) {
    if (offset == 0) return 0;
    if (offset >= size) return size;
    window = std::max<std::size_t>(window, 3);
    std::vector<unsigned char> bytes(window);
    // The first place looked at, less the byte before it.
    uint64_t at = std::max<uint64_t>(1, offset >= 2 ? offset - 2 : 0) - 1;
    for (;;) {
        // Short of `window` at the end of the file, or where it has shrunk:
        // what is there is all.
        std::size_t got = 0;
        int error = 0;
        if (readFullyAt(fd, bytes.data(), window, static_cast<off_t>(at), got, error,
                        AtBreak::carryOn) == IoRead::failed)
            return std::nullopt;
        if (auto found = lineBoundaryIn(bytes.data(), got, at, offset, lineEnd)) return found;
        if (got < window) return size;
        at += got - 2; // the last two bytes again: a CR LF may straddle
    }
}

std::optional<ByteRange> partRange(int fd, uint64_t size, const PartSpec& part,
                                   uint64_t recordLength, LineEnd lineEnd) {
    const ByteRange share = shareOf(size, part);
    ByteRange range;
    if (recordLength > 0) {
        range.start = fixedRecordBoundary(share.start, size, recordLength);
        range.end = fixedRecordBoundary(share.end, size, recordLength);
        return range;
    }
    auto start = lineBoundary(fd, size, share.start, lineEnd);
    if (!start) return std::nullopt;
    auto end = lineBoundary(fd, size, share.end, lineEnd);
    if (!end) return std::nullopt;
    range.start = *start;
    range.end = *end;
    return range;
}
