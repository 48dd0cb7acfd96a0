// Writing the output file through a large block buffer, with every write
// checked.

#include "fields/engine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Writes all `length` bytes, resuming after partial writes and signals.
bool writeAll(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, bytes, std::min<std::size_t>(length, std::size_t(1) << 30));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// A failed write or close: the buffer dropped, nothing more written, and
// the failure given for the caller to say.
EngineError writeFailure(OutputFile& output, int systemError) {
    output.failed = true;
    output.used = 0;
    output.error = {EngineFault::writeFailed, systemError};
    return output.error;
}

constexpr EngineError failedBefore{EngineFault::failedBefore, 0};

} // namespace

EngineError writeOutputRecord(OutputFile& output, const char* bytes, std::size_t length,
                              bool crlf) {
    if (output.failed) return failedBefore;
    std::size_t total = length + (crlf ? 2 : 0);
    if (total > output.buffer.size() - output.used) {
        if (EngineError error = flushOutput(output)) return error;
        if (total > output.buffer.size()) {
            // Longer than a whole block: straight to the file.
            if (!writeAll(output.fd, bytes, length) || (crlf && !writeAll(output.fd, "\r\n", 2)))
                return writeFailure(output, errno);
            return {};
        }
    }
    char* to = output.buffer.data() + output.used;
    if (length > 0) std::memcpy(to, bytes, length);
    if (crlf) {
        to[length] = '\r';
        to[length + 1] = '\n';
    }
    output.used += total;
    return {};
}

EngineError flushOutput(OutputFile& output) {
    if (output.failed) return failedBefore;
    if (output.used == 0) return {};
    if (!writeAll(output.fd, output.buffer.data(), output.used)) return writeFailure(output, errno);
    output.used = 0;
    return {};
}

EngineError closeOutput(OutputFile& output) {
    if (output.fd < 0) return output.failed ? failedBefore : EngineError{};
    EngineError error = flushOutput(output);
    int fd = output.fd;
    output.fd = -1;
    if (close(fd) != 0 && !error) error = writeFailure(output, errno);
    return error;
}
