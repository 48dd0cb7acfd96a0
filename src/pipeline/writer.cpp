// The output file as the pipeline writes it.

#include "pipeline/writer.h"

#include "sys/signals.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Writes blocks to an output descriptor and keeps enough offsets to undo a partial write.
// `written` grows only when a block arrives in full, so after a failure `start` + `written` is
// still where that block began, and cuts are measured from there. Anything but a regular file with
// a known offset is neither cut back nor given reserved room.
OutputSink openSink(int fd, bool reserves) {
    OutputSink sink;
    sink.fd = fd;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        sink.start = lseek(fd, 0, SEEK_CUR);
        sink.cutBack = sink.start >= 0;
        sink.reserves = reserves && sink.cutBack;
    }
    return sink;
}

void reserveAhead(OutputSink& sink, std::size_t length) {
#if defined(FALLOC_FL_KEEP_SIZE)
    if (!sink.reserves) return;
    const off_t at = lseek(sink.fd, 0, SEEK_CUR);
    // Subtracting on the right keeps the test itself from overflowing; past it, `end` +
    // reserveStep fits.
    if (at < 0 || length > static_cast<std::size_t>(INT64_MAX - reserveStep - at)) {
        sink.reserves = false;
        return;
    }
    const off_t end = at + static_cast<off_t>(length);
    if (end <= sink.reservedTo) return;
    // From offset 0, a 1 MiB write reserves up to 33 MiB; later writes ending within that return
    // above without another fallocate.
    const off_t from = std::max(at, sink.reservedTo);
    const off_t to = end + reserveStep;
    // Part of the room may be reserved when the call fails: it is given
    // back with the rest.
    sink.reservedTo = to;
    if (fallocate(sink.fd, FALLOC_FL_KEEP_SIZE, from, to - from) != 0) sink.reserves = false;
#else
    (void)sink;
    (void)length;
#endif
}

void releaseReserved(OutputSink& sink) {
    if (sink.reservedTo == 0) return;
    sink.reservedTo = 0;
    struct stat st;
    if (fstat(sink.fd, &st) == 0) (void)ftruncate(sink.fd, st.st_size);
}

int writeBlock(OutputSink& sink, const char* bytes, std::size_t length, std::size_t& reached) {
    if (int error = writeFully(sink.fd, bytes, length, reached)) return error;
    sink.written += length;
    return 0;
}

int cutBack(int fd, off_t end) {
    // The fallback to EIO keeps a failed cut from being returned as 0, which means success.
    return ftruncate(fd, end) == 0 ? 0 : errno != 0 ? errno : EIO;
}

int cutSinkBack(const OutputSink& sink, uint64_t kept) {
    if (!sink.cutBack) return 0;
    return cutBack(sink.fd, sink.start + static_cast<off_t>(sink.written + kept));
}

std::size_t wholeWithin(const std::vector<std::size_t>& lengths, std::size_t reached,
                        std::size_t& kept) {
    std::size_t whole = 0;
    kept = 0;
    for (std::size_t n : lengths) {
        // Lengths 10, 20, 30 with 35 bytes reached give `kept` 30 and two whole records; an empty
        // record counts as whole even at 0 bytes.
        if (kept + n > reached) break;
        kept += n;
        ++whole;
    }
    return whole;
}

int writeRecords(OutputSink& sink, const char* bytes, std::size_t length,
                 const std::vector<std::size_t>& lengths, std::size_t& whole) {
    whole = lengths.size();
    if (length == 0) return 0;
    std::size_t reached = 0;
    int error = writeBlock(sink, bytes, length, reached);
    if (error) {
        std::size_t kept = 0;
        whole = wholeWithin(lengths, reached, kept);
        // In that example the 5 bytes of the torn third record are cut off; with nothing torn, the
        // file is left alone.
        if (reached > kept)
            if (int cut = cutSinkBack(sink, kept)) error = cut;
    }
    return error;
}

PipelineResult writeEnding(int error) {
    if (error == EINTR && breakPending()) return ending(PipelineEnd::controlBreak);
    return ending(PipelineEnd::writeFailed, error);
}
