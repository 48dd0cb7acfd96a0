// The output file's own writes and its close, with every one checked: the
// records themselves are written by the pipeline.

#include "fields/engine.h"
#include "sys/io.h"

#include <cerrno>

#include <unistd.h>

namespace {

constexpr EngineError failedBefore{EngineFault::failedBefore, 0};

// A failed write or close: nothing more is written, and the failure is
// given for the caller to say.
EngineError writeFailure(OutputFile& output, int systemError) {
    output.failed = true;
    output.error = {EngineFault::writeFailed, systemError};
    return output.error;
}

} // namespace

EngineError writeOutput(OutputFile& output, const char* bytes, std::size_t length) {
    if (output.failed) return failedBefore;
    std::size_t reached = 0;
    // Written whole even when a break comes meanwhile: the run looks at the
    // break next, with the line in the file.
    if (int error = writeFully(output.fd, bytes, length, reached, AtBreak::carryOn))
        return writeFailure(output, error);
    return {};
}

EngineError outputStanding(const OutputFile& output) {
    return output.failed ? failedBefore : EngineError{};
}

EngineError closeOutput(OutputFile& output) {
    if (output.fd < 0) return outputStanding(output);
    const EngineError standing = outputStanding(output);
    const int fd = output.fd;
    output.fd = -1;
    if (close(fd) != 0 && !standing) return writeFailure(output, errno);
    return standing;
}
