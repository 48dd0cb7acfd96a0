#include "reference/buffered_output.h"

#include "sys/io.h"

#include <cstring>

namespace {

// A failed write: the buffer dropped, nothing more written, and the failure
// given for the caller to say.
EngineError writeFailure(BufferedOutput& out, OutputFile& file, int systemError) {
    out.used = 0;
    file.failed = true;
    file.error = {EngineFault::writeFailed, systemError};
    return file.error;
}

// Writes `length` bytes to the file, as the old buffered writer did: whole,
// through signals.
EngineError writeOut(BufferedOutput& out, OutputFile& file, const char* bytes, std::size_t length) {
    std::size_t reached = 0;
    if (int error = writeFully(file.fd, bytes, length, reached, AtBreak::carryOn))
        return writeFailure(out, file, error);
    return {};
}

} // namespace

EngineError writeOutputRecord(BufferedOutput& out, OutputFile& file, const char* bytes,
                              std::size_t length) {
    if (EngineError standing = outputStanding(file)) return standing;
    if (length > out.buffer.size() - out.used) {
        if (EngineError error = flushOutput(out, file)) return error;
        // Longer than a whole block: straight to the file.
        if (length > out.buffer.size()) return writeOut(out, file, bytes, length);
    }
    if (length > 0) std::memcpy(out.buffer.data() + out.used, bytes, length);
    out.used += length;
    return {};
}

EngineError flushOutput(BufferedOutput& out, OutputFile& file) {
    if (EngineError standing = outputStanding(file)) return standing;
    if (out.used == 0) return {};
    if (EngineError error = writeOut(out, file, out.buffer.data(), out.used)) return error;
    out.used = 0;
    return {};
}

EngineError flushAndClose(BufferedOutput& out, OutputFile& file) {
    const EngineError flushed = file.fd < 0 ? EngineError{} : flushOutput(out, file);
    const EngineError closed = closeOutput(file);
    return flushed ? flushed : closed;
}
