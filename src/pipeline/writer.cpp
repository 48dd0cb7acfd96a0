// The output file as the pipeline writes it.

#include "pipeline/writer.h"

#include "sys/signals.h"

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
