// Fuzz target: the field engine on arbitrary records with arbitrary
// field-extraction lines, in every output form.  Every record must be cut,
// checked, cleaned and written without touching memory outside the record
// and the engine's buffers, and the output file must hold exactly what a
// plain field-by-field model of the rules gives, with the same counts.
//
// Input: one byte of settings, then field-extraction lines separated by LF
// up to the first empty line, then records separated by LF.
//   bit 0 delimited output (-d), bit 1 the trailing comma kept (-a),
//   bit 2 no CR LF after a record (-A), bit 3 a data error ends the run.

#include "control/loader.h"
#include "common/settings.h"
#include "fields/engine.h"
#include "fields/text.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A field may reach byte 2147483647, and one that reaches past its record is
// padded with NUL bytes to its full length, in every record.  Fields that
// end further out only spend the fuzzer's time and memory; they take the same
// paths (fields that run to the end of a long record still make the field
// buffer grow).
constexpr int64_t largestField = 4096;
constexpr std::size_t mostFieldLines = 64;
constexpr std::size_t mostRecords = 256;

// The decimal reading of a text: white space skipped, a sign, then digits
// up to the first other byte; kept exactly, as sign and significant digits.
struct Reading {
    bool negative = false;
    std::string digits;
};

Reading readingOf(const char* text, std::size_t length) {
    std::size_t i = 0;
    while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    Reading r;
    if (i < length && (text[i] == '+' || text[i] == '-')) r.negative = text[i++] == '-';
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        if (!r.digits.empty() || text[i] != '0') r.digits += text[i];
    if (r.digits.empty()) r.negative = false;
    return r;
}

int compareReadings(const Reading& a, const Reading& b) {
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    int magnitude = a.digits.size() != b.digits.size()
                        ? (a.digits.size() < b.digits.size() ? -1 : 1)
                        : a.digits.compare(b.digits);
    magnitude = magnitude < 0 ? -1 : magnitude > 0 ? 1 : 0;
    return a.negative ? -magnitude : magnitude;
}

// `length` bytes of `text` against `data` followed by NUL bytes, unsigned.
int compareWithPaddedData(const char* text, std::size_t length, const std::string& data) {
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char a = static_cast<unsigned char>(text[i]);
        unsigned char b = i < data.size() ? static_cast<unsigned char>(data[i]) : 0;
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

bool holds(const std::string& mask, int comparison) {
    if (mask == "<") return comparison < 0;
    if (mask == ">") return comparison > 0;
    if (mask == "<>") return comparison != 0;
    if (mask == "=") return comparison == 0;
    return true;
}

// One record as the rules describe it, field by field.
struct ModelRecord {
    bool stopped = false; // a data error that ends the run
    bool selected = true;
    uint64_t bad = 0;
    std::string bytes; // the output record, without CR LF
};

ModelRecord model(const FieldSpecList& fields, const std::string& record,
                  const RunSettings& settings) {
    ModelRecord m;
    const int64_t recordLength = int64_t(record.size());
    for (const FieldSpec* spec = fields.head.get(); spec; spec = spec->next.get()) {
        const char letter = spec->type[0];
        const char lower = char(letter | 0x20);
        const bool numeric = lower == 'n' || lower == 'f';

        if (spec->start + spec->length > recordLength) {
            if (settings.stopOnDataError) {
                m.stopped = true;
                return m;
            }
            ++m.bad;
            m.selected = false;
        }
        const int64_t rest = std::max<int64_t>(recordLength - spec->start, 0);
        std::size_t length = std::size_t(spec->length ? spec->length : rest);
        std::string text(length + 1, '\0');
        for (std::size_t i = 0; i < length && int64_t(i) < rest; ++i)
            text[i] = record[std::size_t(spec->start) + i];

        if (numeric) {
            if (lower == 'f') stripAmountPunctuation(text.data(), length);
            trimSpaces(text.data(), length);
            if (!isNumericText(text.data())) {
                if (settings.stopOnDataError) {
                    m.stopped = true;
                    return m;
                }
                ++m.bad;
                m.selected = false;
            }
        }
        if (spec->mask != "?") {
            int comparison = numeric
                                 ? compareReadings(readingOf(text.data(), length),
                                                   readingOf(spec->data.data(), spec->data.size()))
                                 : compareWithPaddedData(text.data(), length, spec->data);
            if (!holds(spec->mask, comparison)) m.selected = false;
        }

        if (letter == 'C' || letter == 'U' || letter == 'L') trimSpaces(text.data(), length);
        for (std::size_t i = 0; i < length; ++i) {
            char& c = text[i];
            if (lower == 'u' && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            if (lower == 'l' && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        if (letter == 'N' || letter == 'F') stripLeadingZeros(text.data(), length);

        const bool quoted = settings.delimitedOutput && !numeric;
        if (quoted) m.bytes += '"';
        m.bytes.append(text.data(), length);
        if (quoted) m.bytes += '"';
        if (settings.delimitedOutput) m.bytes += ',';
    }
    if (settings.delimitedOutput && settings.stripTrailingDelimiter && !m.bytes.empty())
        m.bytes.pop_back();
    return m;
}

std::string contentsOf(int fd) {
    std::string bytes;
    char buffer[65536];
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(fd, buffer, sizeof buffer, at);
        FUZZ_CHECK(n >= 0);
        if (n == 0) return bytes;
        bytes.append(buffer, std::size_t(n));
        at += n;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const MemoryFile output("output");
    const uint8_t mode = data[0];
    RunSettings settings;
    settings.delimitedOutput = (mode & 1) ? 1 : 0;
    settings.stripTrailingDelimiter = (mode & 2) ? 0 : 1;
    settings.crlfOutput = (mode & 4) ? 0 : 1;
    settings.stopOnDataError = (mode & 8) ? 1 : 0;

    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto nextLine = [&rest]() {
        std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        return line;
    };

    CapturedConsole console;
    FieldSpecList fields;
    int64_t outputSizeHint = 2;
    std::size_t lineCount = 0;
    while (!rest.empty()) {
        std::string line(nextLine());
        if (line.empty()) break;
        if (++lineCount > mostFieldLines) return 0;
        // The loader hands over lines trimmed and cut at their first NUL.
        std::size_t length = line.size();
        trimSpaces(line.data(), length);
        line.resize(length);
        line.resize(std::string_view(line.c_str()).size());
        int code = parseFieldLine(line, int64_t(lineCount) + 2, fields, outputSizeHint);
        FUZZ_CHECK(code == 0 || code == exitError);
        if (code != 0) {
            FUZZ_CHECK(!console.out.empty());
            return 0;
        }
        FUZZ_CHECK(fields.tail != nullptr);
        if (fields.tail->start + fields.tail->length > largestField) return 0;
    }

    output.replace(nullptr, 0);
    FieldEngine engine;
    FUZZ_CHECK(startFieldEngine(engine, fields, output.fd, "output") == 0);
    FUZZ_CHECK(lseek(output.fd, 0, SEEK_SET) == 0);

    RunCounters counters;
    std::string expected;
    std::size_t records = 0;
    while (!rest.empty() && records < mostRecords) {
        const std::string bytes(nextLine()); // a NUL follows its bytes, as after the reader
        const Record record{reinterpret_cast<const unsigned char*>(bytes.c_str()), bytes.size()};
        ++records;
        const ModelRecord m = model(fields, bytes, settings);
        const RunCounters before = counters;
        int code = processRecord(engine, record, settings, counters, 0x07);
        if (m.stopped) {
            // The data error ends the run; the record is neither written nor counted.
            FUZZ_CHECK(code == exitError);
            FUZZ_CHECK(counters.outputCount == before.outputCount);
            FUZZ_CHECK(counters.badCount == before.badCount);
            break;
        }
        FUZZ_CHECK(code == 0);
        FUZZ_CHECK(counters.badCount - before.badCount == m.bad);
        FUZZ_CHECK(counters.outputCount - before.outputCount == (m.selected ? 1u : 0u));
        if (m.selected) {
            expected += m.bytes;
            if (settings.crlfOutput) expected += "\r\n";
        }
    }
    FUZZ_CHECK(flushOutput(engine.output) == 0);
    const std::string written = contentsOf(output.fd);
    if (written != expected) {
        std::fprintf(stderr, "written %zu bytes, the model %zu\n", written.size(), expected.size());
        FUZZ_CHECK(written == expected);
    }
    return 0;
}
