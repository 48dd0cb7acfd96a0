// Output record assembly, and writing the output file through a large block
// buffer with every write checked.

#include "fields/engine.h"

#include "console/console.h"
#include "fields/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

namespace {

// Gives the output record room for `extra` more bytes, growing it at least
// by half so that it settles at the longest record after a few moves.
bool reserveOutput(OutputRec& output, std::size_t extra) {
    std::size_t needed = output.outputLength + extra;
    std::size_t room = output.bytes.size();
    if (needed <= room) return true;
    try {
        output.bytes.resize(std::max(needed, room + room / 2));
    } catch (const std::bad_alloc&) {
        try {
            output.bytes.resize(needed);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}

void upperCase(char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
}

void lowerCase(char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
}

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

// A failed write or close: reported once, and nothing more is written.
int reportWriteFailure(OutputFile& output, int systemError) {
    output.failed = true;
    output.used = 0;
    consolePrint(" Failed to write OUTPUT FILE %s\n", output.name.c_str());
    errorWrite("Unable to write file : ");
    errorWrite(std::strerror(systemError));
    errorWrite("\n");
    return exitError;
}

// Puts one whole record, and CR LF when asked for, into the output buffer.
int putRecord(OutputFile& output, const char* bytes, std::size_t length, bool crlf) {
    if (output.failed) return exitError;
    std::size_t total = length + (crlf ? 2 : 0);
    if (total > output.buffer.size() - output.used) {
        if (int code = flushOutput(output)) return code;
        if (total > output.buffer.size()) {
            // Longer than a whole block: straight to the file.
            if (!writeAll(output.fd, bytes, length) || (crlf && !writeAll(output.fd, "\r\n", 2)))
                return reportWriteFailure(output, errno);
            return 0;
        }
    }
    char* to = output.buffer.data() + output.used;
    if (length > 0) std::memcpy(to, bytes, length);
    if (crlf) {
        to[length] = '\r';
        to[length + 1] = '\n';
    }
    output.used += total;
    return 0;
}

} // namespace

void startOutputRecord(OutputRec& output) {
    output.outputLength = 0;
    if (!output.bytes.empty()) output.bytes[0] = '\0';
}

int appendField(FieldEngine& engine, const FieldPlan& plan, const RunSettings& settings) {
    FieldText& field = engine.fieldText;
    OutputRec& output = engine.outputRec;
    char* text = field.bytes.data();

    if (plan.trimOutput) trimSpaces(text, field.fieldLength);
    if (plan.caseChange == 'u')
        upperCase(text, field.fieldLength);
    else if (plan.caseChange == 'l')
        lowerCase(text, field.fieldLength);
    if (plan.stripZeros) stripLeadingZeros(text, field.fieldLength);

    const std::size_t length = field.fieldLength;
    if (!reserveOutput(output, length + 3)) {
        consoleWrite("Not enough memory to allocate Output Rec\n");
        return exitNoMemory;
    }
    char* to = output.bytes.data() + output.outputLength;
    const bool quoted = settings.delimitedOutput && !plan.numeric;
    if (quoted) *to++ = '"';
    if (length > 0) std::memcpy(to, text, length);
    to += length;
    if (quoted) *to++ = '"';
    if (settings.delimitedOutput) *to++ = ',';
    output.outputLength = static_cast<std::size_t>(to - output.bytes.data());

    text[0] = '\0';
    field.fieldLength = 0;
    return 0;
}

int finishOutputRecord(FieldEngine& engine, const RunSettings& settings, RunCounters& counters) {
    OutputRec& output = engine.outputRec;
    if (settings.delimitedOutput && settings.stripTrailingDelimiter && output.outputLength > 0)
        --output.outputLength;
    if (!engine.recordSelected) return 0;
    if (int code = putRecord(engine.output, output.bytes.data(), output.outputLength,
                             settings.crlfOutput != 0))
        return code;
    ++counters.outputCount;
    return 0;
}

int flushOutput(OutputFile& output) {
    if (output.failed) return exitError;
    if (output.used == 0) return 0;
    if (!writeAll(output.fd, output.buffer.data(), output.used))
        return reportWriteFailure(output, errno);
    output.used = 0;
    return 0;
}

int closeOutput(OutputFile& output) {
    if (output.fd < 0) return output.failed ? exitError : 0;
    int code = flushOutput(output);
    int fd = output.fd;
    output.fd = -1;
    if (close(fd) != 0 && code == 0) code = reportWriteFailure(output, errno);
    return code;
}
