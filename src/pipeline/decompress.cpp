#include "pipeline/decompress.h"

#include "console/interrupt.h"
#include "pipeline/gzip_decode.h"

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
    for (;;) {
        // The read may wait (a slow pipe): a break that comes just before
        // it must end the wait too.
        const InputWait wait = waitUntilReadable(d.fd);
        if (wait == InputWait::broken) return DecodeRead::interrupted;
        if (wait == InputWait::signalled) continue;
        ssize_t n = ::read(d.fd, d.in.get() + d.inEnd, d.inCapacity - d.inEnd);
        if (n > 0) {
            d.inEnd += static_cast<std::size_t>(n);
            d.compressedRead += static_cast<uint64_t>(n);
            return DecodeRead::data;
        }
        if (n == 0) {
            d.inputEnded = true;
            return DecodeRead::end;
        }
        if (errno == EINTR) {
            if (breakPending()) return DecodeRead::interrupted;
            continue;
        }
        error = errno != 0 ? errno : EIO;
        return DecodeRead::readFailed;
    }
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

// One step of the library on the bytes in hand: decodes into [to, to+room),
// adds what it wrote to `got`.  Gives data on progress (or none possible
// without more input), corrupt on damage.
DecodeRead decodeStep(Decompressor& d, unsigned char* to, std::size_t room, std::size_t& got) {
    DecoderState& s = *d.state;
    if (d.kind == Compression::gzip) return gzipDecodeStep(d, to, room, got);
    // libzstd reports a failed check of a frame's content without counting
    // the bytes it decoded in the same call.  So the last four bytes in hand
    // (the check, at the end of a file) go in only once the decoder has
    // handed out everything before them (a call that left room).
    constexpr std::size_t checkBytes = 4;
    const std::size_t left = d.inEnd - d.inPos;
    std::size_t feed = d.inEnd;
    if (left > checkBytes)
        feed = d.inEnd - checkBytes;
    else if (!d.drained)
        feed = d.inPos;
    const std::size_t feedStart = d.inPos;
    ZSTD_inBuffer input = {d.in.get(), feed, d.inPos};
    ZSTD_outBuffer output = {to, room, 0};
    const std::size_t rc = ZSTD_decompressStream(s.zstd, &output, &input);
    d.inPos = input.pos;
    got += output.pos;
    d.drained = output.pos < output.size;
    if (ZSTD_isError(rc)) return corrupt(d, ZSTD_getErrorName(rc));
    // 0: a frame is decoded and flushed whole; the next bytes start another.
    // (A step that took and gave nothing leaves the state as it was.)
    if (input.pos != feedStart || output.pos != 0) d.atBoundary = rc == 0;
    return DecodeRead::data;
}

} // namespace

Compression compressionOf(const unsigned char* head, std::size_t n) {
    if (n >= sizeof gzipMagic && std::memcmp(head, gzipMagic, sizeof gzipMagic) == 0)
        return Compression::gzip;
    if (n >= sizeof zstdMagic && std::memcmp(head, zstdMagic, sizeof zstdMagic) == 0)
        return Compression::zstd;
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
    while (got < sniffLength) {
        ssize_t n = handOn
                        ? ::read(fd, head + got, sniffLength - got)
                        : ::pread(fd, head + got, sniffLength - got, at + static_cast<off_t>(got));
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) {
            if (breakPending()) return false;
            continue;
        }
        error = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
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
            // in hand.
            if (d.inPos < d.inEnd) continue;
        }
        if (d.inputEnded) {
            // The input may end only where a member or frame ends.
            if (!d.atBoundary) return corrupt(d, cutShort);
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
