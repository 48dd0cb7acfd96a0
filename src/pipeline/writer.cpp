// The output file as the pipeline writes it.

#include "pipeline/writer.h"

#include "console/interrupt.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

OutputSink openSink(int fd) {
    OutputSink sink;
    sink.fd = fd;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        sink.start = lseek(fd, 0, SEEK_CUR);
        sink.cutBack = sink.start >= 0;
    }
    return sink;
}

int writeParts(int fd, iovec* parts, unsigned count, std::size_t& reached) {
    std::size_t total = 0;
    for (unsigned i = 0; i < count; ++i)
        total += parts[i].iov_len;
    reached = 0;
    unsigned first = 0;
    while (reached < total) {
        // A write that waits (a FIFO nobody reads) ends at a break: the
        // signal cuts it short, or makes it fail with EINTR.
        if (reached > 0 && breakPending()) return EINTR;
        ssize_t n = writev(fd, parts + first, static_cast<int>(count - first));
        if (n < 0 && errno == EINTR && !breakPending()) continue;
        if (n <= 0) return n < 0 && errno != 0 ? errno : EIO;
        reached += static_cast<std::size_t>(n);
        for (std::size_t left = static_cast<std::size_t>(n); left > 0;) {
            const std::size_t taken = std::min(left, parts[first].iov_len);
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + taken;
            parts[first].iov_len -= taken;
            left -= taken;
            if (parts[first].iov_len == 0) ++first;
        }
    }
    return 0;
}

int writeFully(int fd, const char* bytes, std::size_t length, std::size_t& reached) {
    iovec part{const_cast<char*>(bytes), length};
    return writeParts(fd, &part, 1, reached);
}

int writeBlock(OutputSink& sink, const char* bytes, std::size_t length, std::size_t& reached) {
    if (int error = writeFully(sink.fd, bytes, length, reached)) return error;
    sink.written += length;
    return 0;
}

int cutBack(int fd, off_t end) {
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
        if (reached > kept)
            if (int cut = cutSinkBack(sink, kept)) error = cut;
    }
    return error;
}

PipelineResult writeEnding(int error) {
    if (error == EINTR && breakPending()) return ending(PipelineEnd::controlBreak);
    return ending(PipelineEnd::writeFailed, error);
}
