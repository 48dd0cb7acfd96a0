// Fuzz target: the field engine on arbitrary records with arbitrary
// field-extraction lines, in every output form.  Every record must be cut,
// checked, cleaned and written without touching memory outside the record
// and the engine's buffers, and the output file must hold exactly what a
// plain field-by-field model of the rules gives, with the same counts.
//
// Input: one byte of settings, then field-extraction lines separated by LF
// up to the first empty line, then records separated by LF.
//   bit 0 delimited output (-d), bit 1 the trailing comma kept (-a),
//   bit 2 no CR LF after a record (-A), bit 3 a data error ends the run,
//   bit 4 CSV quoting (--csv), bit 5 LF alone after a record,
//   bits 6 and 7 the delimiter: comma, semicolon, tab or bar.
// CSV quoting without delimited output stands for --json (which ends its
// lines with LF alone).

#include "common/settings.h"
#include "control/loader.h"
#include "driver/report.h"
#include "engine_model.h"
#include "fields/engine.h"
#include "fields/text.h"
#include "fuzz_support.h"
#include "reference/take_record.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace engine_model;

// A field may reach byte 2147483647.  One that reaches past its record is a
// data error, after which the record is only checked, so fields of any
// length are fuzzed: neither the engine nor the model pads them, and what
// either does is bounded by the records, whose number is bounded here.
constexpr std::size_t mostFieldLines = 64;
constexpr std::size_t mostRecords = 256;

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
    settings.csvOutput = (mode & 16) ? 1 : 0;
    settings.lfOutput = (mode & 32) ? 1 : 0;
    settings.delimiter = ",;\t|"[mode >> 6];
    if (settings.csvOutput && !settings.delimitedOutput) {
        settings.csvOutput = 0;
        settings.jsonOutput = settings.lfOutput = 1;
    }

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
        int code =
            reportSetupError(parseFieldLine(line, int64_t(lineCount) + 2, fields, outputSizeHint));
        FUZZ_CHECK(code == 0 || code == exitError);
        if (code != 0) {
            FUZZ_CHECK(!console.out.empty());
            return 0;
        }
        FUZZ_CHECK(fields.tail != nullptr);
    }

    output.replace(nullptr, 0);
    FieldEngine engine;
    BufferedOutput out;
    FUZZ_CHECK(!startFieldEngine(engine, fields, settings, output.fd, "output"));
    FUZZ_CHECK(lseek(output.fd, 0, SEEK_SET) == 0);

    RunCounters counters;
    std::string expected;
    std::size_t records = 0;
    std::size_t longestRecord = 0;
    while (!rest.empty() && records < mostRecords) {
        // A NUL follows its bytes, as after the reader; every other record
        // comes with more room after it that the engine is told it may read,
        // as in the pipeline's blocks, in a buffer of exactly that size.
        const std::string bytes(nextLine());
        const std::size_t room = records % 2 == 0 ? 1 : 64;
        const std::unique_ptr<unsigned char[]> held(new unsigned char[bytes.size() + room]());
        std::memcpy(held.get(), bytes.data(), bytes.size());
        const Record record{held.get(), bytes.size()};
        ++records;
        longestRecord = std::max(longestRecord, bytes.size());
        const ModelRecord m = model(fields, bytes, settings);
        const RunCounters before = counters;
        const FieldCheck check = takeRecord(engine, out, record, settings, counters, room);
        if (m.stopped) {
            // The data error ends the run; the record is neither written nor counted.
            FUZZ_CHECK(check == m.stop);
            FUZZ_CHECK(counters.outputCount == before.outputCount);
            FUZZ_CHECK(counters.badCount == before.badCount);
            break;
        }
        FUZZ_CHECK(check == FieldCheck::ok);
        // The engine's buffers grow with the records, never with the fields
        // (at most half again what the longest record needs).
        FUZZ_CHECK(engine.scratch.fieldText.bytes.size() <=
                   std::max<std::size_t>(65537, 2 * (longestRecord + 1)));
        FUZZ_CHECK(out.record.size() <=
                   std::max<std::size_t>(65536, 2 * assemblyRoom(engine.plan, longestRecord)));
        FUZZ_CHECK(counters.badCount - before.badCount == m.bad);
        FUZZ_CHECK(counters.outputCount - before.outputCount == (m.selected ? 1u : 0u));
        if (m.selected) {
            expected += m.bytes;
            expected += lineEnd(settings);
        }
    }
    FUZZ_CHECK(!flushOutput(out, engine.output));
    const std::string written = contentsOf(output.fd);
    if (written != expected) {
        std::fprintf(stderr, "written %zu bytes, the model %zu\n", written.size(), expected.size());
        FUZZ_CHECK(written == expected);
    }
    return 0;
}
