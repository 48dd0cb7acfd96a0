#include "pipeline/framing.h"

#include <algorithm>
#include <cstring>

namespace {

// The walk over the descriptors (over the block descriptors with bdw): the
// end of the last unit that the bytes hold whole.
SyncPoint describedSyncPoint(const unsigned char* bytes, std::size_t begin, std::size_t end) {
    SyncPoint sync;
    std::size_t pos = begin;
    while (end - pos >= descriptorBytes) {
        if (descriptorFault(bytes + pos) != DescriptorFault::none) {
            sync.at = end;
            sync.fault = true;
            return sync;
        }
        const std::size_t length = descriptorLength(bytes + pos);
        if (length > end - pos) break;
        pos += length;
    }
    if (pos > begin) sync.at = pos;
    return sync;
}

// Translates the data of the records in [pos, to), stopping at the first
// impossible descriptor; gives false there.
bool translateRecords(unsigned char* bytes, std::size_t pos, std::size_t to) {
    while (to - pos >= descriptorBytes && descriptorFault(bytes + pos) == DescriptorFault::none) {
        const std::size_t length = std::min(descriptorLength(bytes + pos), to - pos);
        translateBytes(bytes + pos + descriptorBytes, length - descriptorBytes);
        pos += length;
    }
    return pos == to;
}

// The two CR LF patterns that make the byte after the LF at q a sync point
// (see framing.h): "x CR LF" with x neither CR nor LF, and "CR LF CR LF",
// after which an LF is skipped too (crSeen).  Bytes before `begin` are not
// looked at.
bool syncAfterLineEnd(const unsigned char* bytes, std::size_t begin, std::size_t q,
                      unsigned char lf, SyncPoint& sync) {
    constexpr unsigned char CR = 0x0D;
    if (q < begin + 2 || bytes[q - 1] != CR) return false;
    const unsigned char before = bytes[q - 2];
    if (before != CR && before != lf) {
        sync.at = q + 1;
        return true;
    }
    if (before == lf && q >= begin + 3 && bytes[q - 3] == CR) {
        sync.at = q + 1;
        sync.crSeen = true;
        return true;
    }
    return false;
}

} // namespace

void translateFramed(const FrameRules& rules, unsigned char* bytes, std::size_t begin,
                     std::size_t limit) {
    if (rules.framing == Framing::rdw) {
        translateRecords(bytes, begin, limit);
        return;
    }
    if (rules.framing != Framing::bdw) {
        translateBytes(bytes + begin, limit - begin);
        return;
    }
    std::size_t pos = begin;
    while (limit - pos >= descriptorBytes &&
           descriptorFault(bytes + pos) == DescriptorFault::none) {
        const std::size_t blockEnds = pos + std::min(descriptorLength(bytes + pos), limit - pos);
        if (!translateRecords(bytes, pos + descriptorBytes, blockEnds)) return;
        pos = blockEnds;
    }
}

SyncPoint lastSyncPoint(const FrameRules& rules, const unsigned char* bytes, std::size_t begin,
                        std::size_t end, std::size_t from, unsigned char lf) {
    SyncPoint sync;
    if (end <= begin) return sync;
    if (rules.framing == Framing::fixedLength) {
        // Records lie at multiples of the record length from the block's
        // start.
        const std::size_t whole = (end - begin) / rules.recordLength * rules.recordLength;
        if (whole > 0 && begin + whole > from) sync.at = begin + whole;
        return sync;
    }
    if (rules.framing == Framing::rdw || rules.framing == Framing::bdw)
        return describedSyncPoint(bytes, begin, end);
    if (from < begin) from = begin;
    if (rules.framing == Framing::lf) {
        const void* found = from < end ? memrchr(bytes + from, lf, end - from) : nullptr;
        if (found)
            sync.at =
                static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes) + 1;
        return sync;
    }
    std::size_t upTo = end; // LF bytes at or after upTo are already looked at
    while (upTo > from) {
        const void* found = memrchr(bytes + from, lf, upTo - from);
        if (!found) break;
        const std::size_t q =
            static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes);
        upTo = q;
        if (syncAfterLineEnd(bytes, begin, q, lf, sync)) return sync;
    }
    return sync;
}

SyncPoint firstSyncPoint(const FrameRules& rules, const unsigned char* bytes, std::size_t begin,
                         std::size_t end, std::size_t from, unsigned char lf) {
    SyncPoint sync;
    if (from < begin + 1) from = begin + 1;
    if (from > end) return sync;
    if (rules.framing == Framing::lf) {
        const void* found = std::memchr(bytes + from - 1, lf, end - from + 1);
        if (found)
            sync.at =
                static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes) + 1;
        return sync;
    }
    // The same two patterns as lastSyncPoint, met from the front: an LF at
    // q gives the sync point q + 1.
    std::size_t q = from - 1;
    while (q < end) {
        const void* found = std::memchr(bytes + q, lf, end - q);
        if (!found) break;
        q = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes);
        if (syncAfterLineEnd(bytes, begin, q, lf, sync)) return sync;
        ++q;
    }
    return sync;
}

void appendInputForm(const FrameRules& rules, bool ebcdic, const unsigned char* raw,
                     std::size_t start, std::size_t length, std::size_t next, bool terminated,
                     std::string& out) {
    const char* bytes = reinterpret_cast<const char*>(raw);
    switch (rules.framing) {
    case Framing::fixedLength:
        out.append(bytes + start, length);
        return;
    case Framing::bdw: {
        // A block of its own: the record fitted in a block of the input,
        // so its length with the block's descriptor fits in two bytes.
        const std::size_t blockLength = length + 2 * descriptorBytes;
        const unsigned char word[descriptorBytes] = {
            static_cast<unsigned char>(blockLength >> 8 & 0xFF),
            static_cast<unsigned char>(blockLength & 0xFF), 0, 0};
        out.append(reinterpret_cast<const char*>(word), descriptorBytes);
        out.append(bytes + start - descriptorBytes, length + descriptorBytes);
        return;
    }
    case Framing::rdw:
        out.append(bytes + start - descriptorBytes, length + descriptorBytes);
        return;
    case Framing::crlf:
    case Framing::lf:
        out.append(bytes + start, length);
        if (terminated)
            out.append(bytes + start + length, next - start - length);
        else if (rules.framing == Framing::crlf)
            out.append(ebcdic ? "\x0D\x25" : "\r\n", 2);
        else
            out.push_back(ebcdic ? '\x25' : '\n');
        return;
    }
}

SyncPoint framedSyncPoint(const FrameRules& rules, const unsigned char* bytes, std::size_t begin,
                          std::size_t end, bool crSeen) {
    SyncPoint sync;
    if (rules.framing != Framing::crlf) return sync;
    const FrameStop stop = frameBlock(rules, bytes, begin, end, BlockEnd::more, crSeen,
                                      [](const Record&, std::size_t) { return true; });
    if (stop.at > begin) {
        sync.at = stop.at;
        sync.crSeen = stop.crSeen;
    }
    return sync;
}
