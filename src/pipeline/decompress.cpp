#include "pipeline/decompress.h"

#include "pipeline/gzip_decode.h"
#include "sys/io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

struct DecoderState {
    GzipDecoder* gzip = nullptr;
    ZSTD_DStream* zstd = nullptr;
};

void FreeDecoder::operator()(DecoderState* state) const {
    if (state->gzip) endGzip(state->gzip);
    if (state->zstd) ZSTD_freeDStream(state->zstd);
    delete state;
}

namespace {

constexpr unsigned char gzipMagic[] = {0x1F, 0x8B};
constexpr unsigned char zstdMagic[] = {0x28, 0xB5, 0x2F, 0xFD};

const char* const cutShort = "the compressed data ends in the middle of a stream";

// Reads more compressed bytes after those in hand, which move to the front
// first.  Gives data, or the end of fd (inputEnded), or a failure.
DecodeRead fillInput(Decompressor& d, int& error) {
    if (d.inPos > 0) {
        const std::size_t kept = d.inEnd - d.inPos;
        if (kept > 0) std::memmove(d.in.get(), d.in.get() + d.inPos, kept);
        d.inPos = 0;
        d.inEnd = kept;
    }
    // The read may wait (a slow pipe): a break that comes just before it
    // must end the wait too.
    std::size_t n = 0;
    const IoRead read =
        readSomeWhenReady(d.fd, d.in.get() + d.inEnd, d.inCapacity - d.inEnd, n, error);
    if (read == IoRead::data) {
        d.inEnd += n;
        d.compressedRead += n;
        return DecodeRead::data;
    }
    if (read == IoRead::end) {
        d.inputEnded = true;
        return DecodeRead::end;
    }
    return read == IoRead::interrupted ? DecodeRead::interrupted : DecodeRead::readFailed;
}

DecodeRead corrupt(Decompressor& d, const char* reason) {
    d.reason = reason && *reason ? reason : "the compressed data is damaged";
    return DecodeRead::corrupt;
}

// One step of the gzip decoder on the bytes in hand, as decodeStep.
DecodeRead gzipDecodeStep(Decompressor& d, unsigned char* to, std::size_t room, std::size_t& got) {
    GzipDecoder& g = *d.state->gzip;
    if (d.atBoundary) {
        // A new member starts here (or the first one), once its bytes are
        // in hand.
        if (d.inPos == d.inEnd) return DecodeRead::data;
        nextGzipMember(g);
        d.atBoundary = false;
    }
    const GzipStep step = gzipStep(g, d.in.get() + d.inPos, d.inEnd - d.inPos, to, room);
    d.inPos += step.taken;
    got += step.given;
    if (step.damage) return corrupt(d, step.damage);
    if (step.memberEnded) d.atBoundary = true;
    return DecodeRead::data;
}

uint32_t littleEndian(const unsigned char* at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

bool zstdSkippableMagic(const unsigned char* at) {
    return (at[0] & 0xF0) == 0x50 && at[1] == 0x2A && at[2] == 0x4D && at[3] == 0x18;
}

const char* const noFrame = "the data holds bytes that start no zstd frame";

// Reads a frame header of `have` bytes at `at` (its magic checked): sets
// unitLeft to its length, or to 0 with atBoundary false when more bytes are
// needed for it.
DecodeRead zstdFrameHeader(Decompressor& d, const unsigned char* at, std::size_t have) {
    // The frame header: magic, descriptor, window, dictionary id and
    // content size, of the lengths the descriptor gives.
    const unsigned descriptor = at[4];
    const bool singleSegment = descriptor & 0x20;
    static const std::size_t dictionaryBytes[] = {0, 1, 2, 4};
    static const std::size_t sizeBytes[] = {0, 2, 4, 8};
    const unsigned sizeFlag = descriptor >> 6;
    const std::size_t sizeAt = 5 + (singleSegment ? 0 : 1) + dictionaryBytes[descriptor & 3];
    const std::size_t sizeLength = sizeFlag == 0 && singleSegment ? 1 : sizeBytes[sizeFlag];
    d.unitLeft = sizeAt + sizeLength;
    if (have < d.unitLeft) {
        d.unitLeft = 0;
        d.atBoundary = false;
        return DecodeRead::data;
    }
    // The content size is checked at the frame's end: libzstd checks it
    // only when it decodes a frame in one pass.
    d.frameSize = UINT64_MAX;
    if (sizeLength > 0) {
        d.frameSize = 0;
        for (std::size_t i = sizeLength; i-- > 0;)
            d.frameSize = d.frameSize << 8 | at[sizeAt + i];
        if (sizeLength == 2) d.frameSize += 256;
    }
    d.frameDecoded = 0;
    d.checksummed = descriptor & 0x04;
    d.nextUnit = Decompressor::ZstdUnit::block;
    d.frameDone = false;
    return DecodeRead::data;
}

// Reads the header of the unit that starts at inPos: sets unitLeft to the
// unit's whole length (its header included) and nextUnit to what follows
// it.  A skippable frame's header is taken here, and its contents are
// dropped without the library.  Gives data when the unit is known, data
// with unitLeft 0 when more bytes are needed for its header (atBoundary
// then false), corrupt for bytes that start no frame.
DecodeRead zstdNextUnit(Decompressor& d) {
    const unsigned char* at = d.in.get() + d.inPos;
    const std::size_t have = d.inEnd - d.inPos;
    std::size_t need = 0;
    switch (d.nextUnit) {
    case Decompressor::ZstdUnit::frame:
        need = have < 4 ? 4 : zstdSkippableMagic(at) ? 8 : 5;
        if (have < need) break;
        if (zstdSkippableMagic(at)) {
            d.inPos += 8;
            d.unitLeft = littleEndian(at + 4, 4);
            d.skipping = d.unitLeft > 0;
            d.atBoundary = !d.skipping;
            return DecodeRead::data;
        }
        if (std::memcmp(at, zstdMagic, sizeof zstdMagic) != 0) return corrupt(d, noFrame);
        return zstdFrameHeader(d, at, have);
    case Decompressor::ZstdUnit::block:
        need = 3;
        if (have < need) break;
        {
            // Bit 0 the last block, bits 1-2 the kind (1: one byte repeated),
            // the rest its size.
            const uint32_t header = littleEndian(at, 3);
            const uint32_t kind = header >> 1 & 3;
            d.unitLeft = 3 + (kind == 1 ? 1 : kind == 3 ? 0 : header >> 3);
            if (header & 1)
                d.nextUnit = d.checksummed ? Decompressor::ZstdUnit::checksum
                                           : Decompressor::ZstdUnit::frame;
        }
        return DecodeRead::data;
    case Decompressor::ZstdUnit::checksum:
        d.unitLeft = 4;
        d.nextUnit = Decompressor::ZstdUnit::frame;
        return DecodeRead::data;
    }
    // Part of a unit's header is in hand: the rest must follow.
    if (have > 0) d.atBoundary = false;
    return DecodeRead::data;
}

// One step of libzstd.  libzstd drops the count of what it wrote in a call
// that then finds damage, and a call flushes what it decoded before and
// goes on to decode what follows.  So a unit is fed only once the library
// has handed out everything (the last call left room), and each call is fed
// no more than the rest of one unit: a call that finds damage has then
// written nothing, and the bytes handed out before it are exactly those
// decoded before the damage, whatever the room or the reads.  (Fed no
// whole frame at once, the library also never decodes a frame in one pass
// past the bytes it hands out.)
DecodeRead zstdStep(Decompressor& d, unsigned char* to, std::size_t room, std::size_t& got) {
    DecoderState& s = *d.state;
    std::size_t feed = d.inPos;
    if (d.drained) {
        if (d.skipping) {
            const std::size_t drop =
                static_cast<std::size_t>(std::min<uint64_t>(d.unitLeft, d.inEnd - d.inPos));
            d.inPos += drop;
            d.unitLeft -= drop;
            d.skipping = d.unitLeft > 0;
            d.atBoundary = !d.skipping;
            return DecodeRead::data;
        }
        if (d.unitLeft == 0) {
            if (d.nextUnit == Decompressor::ZstdUnit::frame && !d.frameDone) {
                // The last unit went in; the library ends the frame on a call
                // with nothing more.
            } else {
                const DecodeRead next = zstdNextUnit(d);
                if (next != DecodeRead::data || d.unitLeft == 0 || d.skipping) return next;
            }
        }
        feed += static_cast<std::size_t>(std::min<uint64_t>(d.unitLeft, d.inEnd - d.inPos));
    }
    const std::size_t feedStart = d.inPos;
    ZSTD_inBuffer input = {d.in.get(), feed, d.inPos};
    ZSTD_outBuffer output = {to, room, 0};
    const std::size_t rc = ZSTD_decompressStream(s.zstd, &output, &input);
    d.inPos = input.pos;
    d.unitLeft -= input.pos - feedStart;
    got += output.pos;
    d.frameDecoded += output.pos;
    d.drained = output.pos < output.size;
    if (ZSTD_isError(rc)) return corrupt(d, ZSTD_getErrorName(rc));
    // 0: a frame is decoded and flushed whole; the next bytes start another.
    if (rc == 0 && !d.frameDone) {
        d.frameDone = true;
        if (d.frameSize != UINT64_MAX && d.frameDecoded != d.frameSize)
            return corrupt(d, "the frame decodes to another size than its header gives");
    }
    d.atBoundary = d.frameDone && d.drained;
    return DecodeRead::data;
}

// One step of the library on the bytes in hand: decodes into [to, to+room),
// adds what it wrote to `got`.  Gives data on progress (or none possible
// without more input), corrupt on damage.
DecodeRead decodeStep(Decompressor& d, unsigned char* to, std::size_t room, std::size_t& got) {
    if (d.kind == Compression::gzip) return gzipDecodeStep(d, to, room, got);
    return zstdStep(d, to, room, got);
}

} // namespace

Compression compressionOf(const unsigned char* head, std::size_t n) {
    if (n >= sizeof gzipMagic && std::memcmp(head, gzipMagic, sizeof gzipMagic) == 0)
        return Compression::gzip;
    if (n >= sizeof zstdMagic && std::memcmp(head + 1, zstdMagic + 1, sizeof zstdMagic - 1) == 0 &&
        head[0] >= 0x22 && head[0] <= 0x28)
        return Compression::zstd;
    if (n >= sizeof zstdMagic && zstdSkippableMagic(head)) return Compression::zstd;
    return Compression::none;
}

const char* compressionName(Compression kind) {
    switch (kind) {
    case Compression::gzip:
        return "gzip";
    case Compression::zstd:
        return "zstd";
    case Compression::none:
        break;
    }
    return "plain";
}

bool sniffInput(int fd, unsigned char* head, std::size_t& got, bool& handOn, int& error) {
    got = 0;
    error = 0;
    struct stat st;
    handOn = !(fstat(fd, &st) == 0 && S_ISREG(st.st_mode));
    const off_t at = handOn ? 0 : lseek(fd, 0, SEEK_CUR);
    if (at < 0) handOn = true;
    const IoRead read = handOn ? readFully(fd, head, sniffLength, got, error)
                               : readFullyAt(fd, head, sniffLength, at, got, error);
    return read == IoRead::data || read == IoRead::end;
}

bool openDecompressor(Decompressor& d, int fd, Compression kind, const unsigned char* head,
                      std::size_t n) {
    d = Decompressor{};
    d.fd = fd;
    d.kind = kind;
    d.state.reset(new DecoderState);
    DecoderState& s = *d.state;
    if (kind == Compression::gzip) {
        s.gzip = startGzip();
        if (!s.gzip) {
            d.reason = "out of memory";
            return false;
        }
        // The first member starts without a reset.
        d.atBoundary = false;
    } else {
        s.zstd = ZSTD_createDStream();
        if (!s.zstd) {
            d.reason = "libzstd could not start";
            return false;
        }
        ZSTD_initDStream(s.zstd);
    }
    d.inCapacity = std::max(compressedBlockSize, n);
    d.in.reset(new (std::nothrow) unsigned char[d.inCapacity]);
    if (!d.in) {
        d.reason = "out of memory";
        return false;
    }
    if (n > 0) std::memcpy(d.in.get(), head, n);
    d.inEnd = n;
    d.compressedRead = n;
    return true;
}

DecodeRead decompressRead(Decompressor& d, unsigned char* to, std::size_t room, std::size_t& got,
                          int& error) {
    got = 0;
    if (!d.reason.empty()) return DecodeRead::corrupt;
    if (d.finished) return DecodeRead::end;
    for (;;) {
        // A step that filled its room may have left decoded bytes inside the
        // library, also with every compressed byte taken: the next step
        // gets them out before anything else is decided.
        if (d.inPos < d.inEnd || d.outputFull) {
            const std::size_t inBefore = d.inPos;
            const bool boundaryBefore = d.atBoundary;
            const bool drainedBefore = d.drained;
            DecodeRead step = decodeStep(d, to + got, room - got, got);
            d.outputFull = got == room;
            // Bytes decoded before the damage go out first; the next call
            // reports it.
            if (step != DecodeRead::data) return got > 0 ? DecodeRead::data : step;
            if (got == room) return DecodeRead::data;
            // What was decoded goes out before a read that may wait, so that
            // a reader of a slow pipe sees it at once.
            if (got > 0) return DecodeRead::data;
            // A member or frame ended: the next one starts with the bytes
            // in hand (unless they are too few to go on with).
            if (d.inPos < d.inEnd && (d.inPos != inBefore || d.atBoundary != boundaryBefore ||
                                      d.drained != drainedBefore))
                continue;
        }
        if (d.inputEnded) {
            // The input may end only where a member or frame ends.
            if (!d.atBoundary || d.inPos < d.inEnd) return corrupt(d, cutShort);
            d.finished = true;
            return DecodeRead::end;
        }
        DecodeRead fill = fillInput(d, error);
        if (fill == DecodeRead::end) continue;
        if (fill != DecodeRead::data) return fill;
    }
}

bool decompressorReady(const Decompressor& d, int waitMs) {
    if (d.outputFull || d.inputEnded || d.finished || !d.reason.empty()) return true;
    struct pollfd ask = {d.fd, POLLIN, 0};
    return poll(&ask, 1, waitMs) != 0;
}
