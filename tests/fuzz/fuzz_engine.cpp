// Fuzz target: the field engine on arbitrary records with arbitrary
// field-extraction lines, in every output form.  Every record must be cut,
// checked, cleaned and written without touching memory outside the record
// and the engine's buffers; counts and the bytes that reach the output file
// must agree with what each record assembled.
//
// Input: one byte of settings, then field-extraction lines separated by LF
// up to the first empty line, then records separated by LF.
//   bit 0 delimited output (-d), bit 1 the trailing comma kept (-a),
//   bit 2 no CR LF after a record (-A), bit 3 a data error ends the run.

#include "control/loader.h"
#include "driver/settings.h"
#include "fields/engine.h"
#include "fields/text.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A field may reach byte 2147483647, and one that reaches past its record is
// padded with NUL bytes to its full length.  Larger fields than this only
// spend the fuzzer's memory; they take the same paths.
constexpr int64_t largestField = int64_t(1) << 20;
constexpr std::size_t mostFieldLines = 64;
constexpr std::size_t mostRecords = 256;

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
    bool hasMask = false;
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
        hasMask = hasMask || fields.tail->mask != "?";
    }

    output.replace(nullptr, 0);
    FieldEngine engine;
    FUZZ_CHECK(startFieldEngine(engine, fields, output.fd, "output") == 0);
    FUZZ_CHECK(lseek(output.fd, 0, SEEK_SET) == 0);

    RunCounters counters;
    uint64_t expectedBytes = 0;
    std::size_t records = 0;
    while (!rest.empty() && records < mostRecords) {
        const std::string bytes(nextLine()); // a NUL follows its bytes, as after the reader
        const Record record{reinterpret_cast<const unsigned char*>(bytes.c_str()), bytes.size()};
        ++records;
        const uint64_t written = counters.outputCount;
        const uint64_t bad = counters.badCount;
        int code = processRecord(engine, record, settings, counters, 0x07);
        if (code != 0) {
            // Only a data error ends the run, and only when asked to.
            FUZZ_CHECK(code == exitError && settings.stopOnDataError);
            FUZZ_CHECK(counters.outputCount == written && counters.badCount == bad);
            break;
        }
        FUZZ_CHECK(counters.outputCount - written <= 1);
        if (counters.outputCount > written) {
            FUZZ_CHECK(counters.badCount == bad); // a record with a failed check is never written
            expectedBytes += engine.outputRec.outputLength + (settings.crlfOutput ? 2 : 0);
        } else {
            // Not written: a check failed or a condition did not hold.
            FUZZ_CHECK(counters.badCount > bad || hasMask);
        }
        FUZZ_CHECK(engine.fieldText.fieldLength == 0);
    }
    FUZZ_CHECK(flushOutput(engine.output) == 0);
    FUZZ_CHECK(uint64_t(output.size()) == expectedBytes);
    return 0;
}
