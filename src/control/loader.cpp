#include "control/loader.h"

#include "control/datafiles.h"
#include "control/setup_error.h"
#include "fields/text.h"
#include "mainframe/fieldtypes.h"
#include "records/reader.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::size_t maxTokens = 5;

constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";

// The tokens of a field-extraction line: the comma is the only separator, a
// run of commas separates like one, and no token is ever empty.  Tokens
// after the fifth are not wanted.
struct Tokens {
    std::string_view token[maxTokens];
    std::size_t count = 0;
};

Tokens splitTokens(std::string_view line) {
    Tokens tokens;
    std::size_t at = 0;
    while (tokens.count < maxTokens) {
        at = line.find_first_not_of(',', at);
        if (at == std::string_view::npos) break;
        std::size_t end = line.find(',', at);
        if (end == std::string_view::npos) end = line.size();
        tokens.token[tokens.count++] = line.substr(at, end - at);
        at = end;
    }
    return tokens;
}

std::string trimmed(std::string_view token) {
    std::string text(token);
    std::size_t length = text.size();
    trimSpaces(text.data(), length);
    text.resize(length);
    return text;
}

bool isTypeLetter(const std::string& type) {
    if (type.size() != 1) return false;
    switch (type[0]) {
    case 'c':
    case 'C':
    case 'f':
    case 'F':
    case 'n':
    case 'N':
    case 'u':
    case 'U':
    case 'l':
    case 'L':
    case 'p': // packed, zoned and binary numbers, from the raw bytes
    case 'P':
    case 'z':
    case 'Z':
    case 'i':
    case 'I':
    case 'j': // binary, least significant byte first
    case 'J':
        return true;
    default:
        return false;
    }
}

bool isMask(const std::string& mask) {
    return mask == "<" || mask == ">" || mask == "<>" || mask == "=";
}

// The decimal reading of a numeric token: an optional minus sign, then the
// digits up to the first other byte; no digits read as 0.  Read in full;
// false when the value does not fit in 64 bits.
bool readNumber(std::string_view token, int64_t& value) {
    std::size_t at = 0;
    bool negative = !token.empty() && token[0] == '-';
    if (negative) ++at;
    uint64_t magnitude = 0;
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    for (; at < token.size() && token[at] >= '0' && token[at] <= '9'; ++at) {
        uint64_t digit = static_cast<uint64_t>(token[at] - '0');
        if (magnitude > (limit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// The numeric-text test looks at the first character only.
bool isNumericToken(std::string_view token) {
    return !token.empty() && isNumericStart(token[0]);
}

SetupError parseTokens(const Tokens& tokens, int64_t lineNumber, FieldSpecList& list,
                       int64_t& outputSizeHint) {
    if (tokens.count == 0) {
        return lineError(SetupFault::missingComma, lineNumber);
    }
    std::string type = trimmed(tokens.token[0]);
    if (!isTypeLetter(type)) {
        return lineError(SetupFault::badType, lineNumber);
    }

    int64_t startNumber = 0;
    if (tokens.count < 2 || !isNumericToken(tokens.token[1])) {
        return lineError(SetupFault::startNotNumeric, lineNumber);
    }
    if (!readNumber(tokens.token[1], startNumber) || startNumber < 1 ||
        startNumber > maxFieldPosition) {
        return lineError(SetupFault::startRange, lineNumber);
    }

    int64_t length = 0;
    if (tokens.count < 3 || !isNumericToken(tokens.token[2])) {
        return lineError(SetupFault::sizeNotNumeric, lineNumber);
    }
    if (!readNumber(tokens.token[2], length) || length < 0 || length > maxFieldPosition) {
        return lineError(SetupFault::sizeRange, lineNumber);
    }
    int64_t start = startNumber - 1;
    if (start + length > maxFieldPosition) {
        return lineError(SetupFault::endRange, lineNumber);
    }
    // Raw types: a size their kind can have, decimal places (N.S) and the
    // field's form (N.SL).
    RawKind rawKind{};
    const bool raw = rawKindOf(type[0], rawKind);
    int scale = 0;
    std::string form;
    if (raw) {
        std::string fault = checkRawField(type[0], tokens.token[2], length, scale, form);
        if (!fault.empty()) return lineError(SetupFault::rawCheck, lineNumber, std::move(fault));
    }
    outputSizeHint = length + 3;

    std::string mask = "?";
    std::string data = "?";
    if (tokens.count >= 4) {
        mask = trimmed(tokens.token[3]);
        if (!isMask(mask)) return lineError(SetupFault::badMask, lineNumber);
        if (tokens.count < 5) return lineError(SetupFault::badData, lineNumber);
        data = std::string(tokens.token[4]);
        if (raw) {
            std::string fault = checkRawValue(data);
            if (!fault.empty())
                return lineError(SetupFault::rawCheck, lineNumber, std::move(fault));
        }
    }

    if (!appendFieldSpec(list, type, start, length, mask, data))
        return lineError(SetupFault::fieldMemory, lineNumber);
    list.tail->scale = scale;
    list.tail->form = std::move(form);
    return {};
}

SetupError noRecordMemory() {
    return fileError(SetupFault::recordMemory, FileRole::control, {}, ENOMEM);
}

// Closes the control file on every way out of the loader.
struct CloseOnReturn {
    int fd;
    ~CloseOnReturn() { close(fd); }
};

} // namespace

void addNumberNotes(std::string_view line, int64_t lineNumber, std::vector<std::string>& notes) {
    const Tokens tokens = splitTokens(line);
    RawKind kind{};
    const std::string type = tokens.count > 0 ? trimmed(tokens.token[0]) : std::string();
    const bool raw = type.size() == 1 && rawKindOf(type[0], kind);
    const char* what[3] = {nullptr, "starting byte", "field size"};
    for (std::size_t i = 1; i < 3 && i < tokens.count; ++i) {
        if (i == 2 && raw) continue;
        const std::string_view token = tokens.token[i];
        std::size_t restLength = 0;
        textAfterNumber(token.data(), token.size(), restLength);
        int64_t value = 0;
        if (restLength == 0 || !readNumber(token, value)) continue;
        notes.push_back("korvanex: CONTROL FILE line # " + std::to_string(lineNumber) + " (" +
                        std::string(line) + "): the " + what[i] + " \"" + std::string(token) +
                        "\" was read as " + std::to_string(value));
    }
}

SetupError parseFieldLine(std::string_view line, int64_t lineNumber, FieldSpecList& list,
                          int64_t& outputSizeHint) {
    try {
        return parseTokens(splitTokens(line), lineNumber, list, outputSizeHint);
    } catch (const std::bad_alloc&) {
        return lineError(SetupFault::fieldMemory, lineNumber);
    }
}

namespace {

// One trimmed line of the control file, `lineNumber` counted from 0: a
// file name, a comment or a field line.
SetupError takeLine(std::string& line, int64_t lineNumber, ControlFile& control,
                    const ControlReading& reading) {
    if (lineNumber == 0) {
        control.inputFileName.swap(line);
    } else if (lineNumber == 1) {
        control.outputFileName.swap(line);
    } else if (line[0] == '#') {
        // A comment: no field, but the line keeps its number.
    } else if (reading.fieldLinesRefused) {
        return lineError(SetupFault::copybookFields, lineNumber + 1);
    } else if (SetupError refused =
                   parseFieldLine(line, lineNumber + 1, control.fields, control.outputSizeHint)) {
        return refused;
    } else {
        try {
            control.fields.tail->lineNumber = lineNumber + 1;
            control.fields.tail->line = line;
            addNumberNotes(line, lineNumber + 1, control.notes);
        } catch (const std::bad_alloc&) {
            return noRecordMemory();
        }
    }
    return {};
}

} // namespace

SetupError loadControlFile(std::string& controlFileName, ControlFile& control,
                           const ControlReading& reading) {
    takeFullPath(controlFileName, control.warnings);
    int fd = openForReading(controlFileName);
    if (fd < 0) {
        int error = errno;
        if (openInterrupted(error))
            return fileError(SetupFault::brokenOff, FileRole::control, {}, error);
        return fileError(SetupFault::openFailed, FileRole::control, controlFileName, error);
    }
    CloseOnReturn closer{fd};

    RecordReader reader;
    reader.bufferLimit = reading.bufferLimit;
    if (!openReader(reader, fd, Framing::crlf, false, 2, reading.blockSize))
        return noRecordMemory();

    // The reader hands out CR LF lines; each may hold lines ended by LF
    // alone, which are taken apart here.  Lines are numbered among the
    // non-empty ones: an empty line takes no number.
    int64_t lineNumber = 0;
    std::string line;
    Record record;
    bool first = true;
    for (;;) {
        ReadStatus status = readRecord(reader, record);
        if (status == ReadStatus::noMemory) return noRecordMemory();
        // A read that failed is not the end of the control file.
        if (status == ReadStatus::end && reader.readError)
            return fileError(SetupFault::readFailed, FileRole::control, controlFileName,
                             reader.readError);
        if (status == ReadStatus::end) break;

        std::string_view rest(reinterpret_cast<const char*>(record.data), record.length);
        // A UTF-8 byte-order mark, as some editors write, is no part of the
        // first line.
        if (first && rest.starts_with(utf8ByteOrderMark)) rest.remove_prefix(3);
        first = false;
        while (!rest.empty()) {
            std::size_t end = rest.find('\n');
            std::string_view piece = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (piece.empty()) continue;
            // The control file ends at a line that begins with NUL.
            if (piece[0] == 0) return {};

            try {
                line.assign(piece);
            } catch (const std::bad_alloc&) {
                return noRecordMemory();
            }
            std::size_t length = line.size();
            trimSpaces(line.data(), length);
            // The line is a text: it ends at its first NUL.
            line.resize(std::strlen(line.c_str()));

            if (SetupError refused = takeLine(line, lineNumber, control, reading)) return refused;
            ++lineNumber;
        }
    }
    return {};
}
