#include "pipeline/source.h"

#include "sys/io.h"
#include "sys/signals.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int pipeBytes = 1 << 20;
} // namespace

ByteSource openSource(int fd) {
    ByteSource source;
    source.fd = fd;
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    source.kind = known && S_ISREG(st.st_mode) ? SourceKind::file : SourceKind::stream;
    // A pipe holds 64 KiB by default: the writer and the reader then take
    // turns at every 64 KiB.  A larger one (where the system allows it)
    // lets both run.
    if (known && S_ISFIFO(st.st_mode)) {
        (void)fcntl(fd, F_SETPIPE_SZ, pipeBytes);
        source.staging.reset(new (std::nothrow) unsigned char[stagingBytes]);
    }
    return source;
}

bool detectCompression(ByteSource& source, int& error) {
    unsigned char head[sniffLength];
    std::size_t got = 0;
    bool handOn = false;
    if (!sniffInput(source.fd, head, got, handOn, error)) return false;
    const Compression kind = compressionOf(head, got);
    if (kind == Compression::none) {
        if (handOn) {
            std::memcpy(source.head, head, got);
            source.headLength = got;
        }
        return true;
    }
    // The decompressor reads on after the bytes looked at: a regular file
    // was only looked at, so it reads them again.  It reads into buffers of
    // its own.
    source.staging.reset();
    source.decoder = std::make_unique<Decompressor>();
    if (!openDecompressor(*source.decoder, source.fd, kind, head, handOn ? got : 0)) {
        error = 0;
        return false;
    }
    return true;
}

uint64_t sourcePosition(const ByteSource& source) {
    // The compressed bytes the decoder has taken, not those read ahead.
    const Decompressor* d = source.decoder.get();
    return d ? d->compressedRead - (d->inEnd - d->inPos) : source.taken;
}

namespace {

// Notes the line ends of the bytes just handed out, while they are among the
// first lineWatchBytes; `to` holds `got` of them, the last ones.
void watchLineEnds(ByteSource& source, const unsigned char* to, std::size_t got) {
    const uint64_t before = source.taken - got;
    if (before >= lineWatchBytes || source.crlfSeen) return;
    const std::size_t end =
        static_cast<std::size_t>(std::min<uint64_t>(got, lineWatchBytes - before));
    for (std::size_t i = 0; i < end; ++i) {
        if (to[i] == '\n') {
            source.lfSeen = true;
            if (source.lastWasCr) {
                source.crlfSeen = true;
                return;
            }
        }
        source.lastWasCr = to[i] == '\r';
    }
}

SourceRead readPlainOrDecoded(ByteSource& source, unsigned char* to, std::size_t room,
                              std::size_t& got, int& error);

SourceRead sourceRead(IoRead read) {
    return read == IoRead::data          ? SourceRead::data
           : read == IoRead::end         ? SourceRead::end
           : read == IoRead::interrupted ? SourceRead::interrupted
                                         : SourceRead::failed;
}

} // namespace

SourceRead readSource(ByteSource& source, unsigned char* to, std::size_t room, std::size_t& got,
                      int& error) {
    const SourceRead read = readPlainOrDecoded(source, to, room, got, error);
    if (read == SourceRead::data) watchLineEnds(source, to, got);
    return read;
}

namespace {

SourceRead readPlainOrDecoded(ByteSource& source, unsigned char* to, std::size_t room,
                              std::size_t& got, int& error) {
    got = 0;
    if (source.taken >= source.limit) return SourceRead::end;
    if (room > source.limit - source.taken)
        room = static_cast<std::size_t>(source.limit - source.taken);
    if (source.headTaken < source.headLength) {
        got = std::min(room, source.headLength - source.headTaken);
        std::memcpy(to, source.head + source.headTaken, got);
        source.headTaken += got;
        source.taken += got;
        return SourceRead::data;
    }
    if (source.decoder) {
        switch (decompressRead(*source.decoder, to, room, got, error)) {
        case DecodeRead::data:
            source.taken += got;
            return SourceRead::data;
        case DecodeRead::end:
            return SourceRead::end;
        case DecodeRead::interrupted:
            return SourceRead::interrupted;
        case DecodeRead::readFailed:
            return SourceRead::failed;
        case DecodeRead::corrupt:
            error = 0;
            return SourceRead::failed;
        }
    }
    // The kernel holds a pipe's lock while it copies a read's bytes out, and
    // its writer waits for the lock to put more in: the pipe runs no faster
    // than the two copies one after the other.  The memory a block is read
    // into is mostly not in the cache (a lane read it last, on another
    // processor, or it was never touched), which makes the copy out slow;
    // into the staging buffer, which stays in this processor's cache, it is
    // quick, and the copy on into the block is made after the lock is let go,
    // while the writer fills the pipe again.
    unsigned char* const into = source.staging ? source.staging.get() : to;
    if (source.staging) room = std::min(room, stagingBytes);
    const IoRead read = readSome(source.fd, into, room, got, error);
    if (into != to && got > 0) std::memcpy(to, into, got);
    source.taken += got;
    return sourceRead(read);
}

} // namespace

bool readsByOffset(ByteSource& source) {
    if (source.kind != SourceKind::file || source.decoder || source.headTaken < source.headLength)
        return false;
    const off_t at = lseek(source.fd, 0, SEEK_CUR);
    if (at < 0) return false;
    source.start = at;
    return true;
}

SourceRead readSourceAt(const ByteSource& source, uint64_t at, unsigned char* to, std::size_t room,
                        std::size_t& got, int& error) {
    got = 0;
    if (at >= source.limit) return SourceRead::end;
    const bool capped = room > source.limit - at;
    if (capped) room = static_cast<std::size_t>(source.limit - at);
    const IoRead read =
        readFullyAt(source.fd, to, room, static_cast<off_t>(source.start + at), got, error);
    if (read == IoRead::data && capped) return SourceRead::end;
    return sourceRead(read);
}

bool sourceReady(const ByteSource& source, int waitMs) {
    if (source.kind == SourceKind::file || source.headTaken < source.headLength) return true;
    if (source.decoder) return decompressorReady(*source.decoder, waitMs);
    struct pollfd ask = {source.fd, POLLIN, 0};
    return poll(&ask, 1, waitMs) != 0;
}

bool waitForSource(const ByteSource& source) {
    // A decompressor reads only when it has nothing more to decode, and
    // waits before each read the same way.
    if (source.kind == SourceKind::file || source.decoder || source.headTaken < source.headLength)
        return !breakPending();
    for (;;) {
        const InputWait wait = waitUntilReadable(source.fd);
        if (wait == InputWait::ready) return true;
        if (wait == InputWait::broken) return false;
    }
}
