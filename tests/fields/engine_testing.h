#pragma once
// A small field-engine job for the tests: field lines, settings, an output
// file in a temporary directory, and records fed one at a time.

#include "common/settings.h"
#include "console/console.h"
#include "control/loader.h"
#include "driver/report.h"
#include "driver/screens.h"
#include "fields/engine.h"
#include "reference/take_record.h"
#include "run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

// One field-extraction line, with its starting byte counted from 1 as in the
// control file.
struct Line {
    std::string type;
    int64_t startByte;
    int64_t length;
    std::string mask = "?";
    std::string data = "?";
    int scale = 0; // p z i: digits after the implied point
};

// Settings as the options given (letters of "dAaX") leave them; "v" stands
// for --csv, "L" for LF line ends, ";" for that delimiter and "j" for --json.
inline RunSettings withOptions(const std::string& letters) {
    RunSettings settings;
    for (char c : letters) {
        if (c == 'd') settings.delimitedOutput = 1;
        if (c == 'v') settings.delimitedOutput = settings.csvOutput = 1;
        if (c == 'L') settings.lfOutput = 1;
        if (c == ';') settings.delimiter = ';';
        if (c == 'a') settings.stripTrailingDelimiter = 0;
        if (c == 'A') settings.crlfOutput = 0;
        if (c == 'X') settings.stopOnDataError = 0;
        if (c == 'j') settings.jsonOutput = settings.lfOutput = 1; // --json
    }
    return settings;
}

// A record as the reader hands it out: its bytes and one NUL after them, in
// a block of exactly that size, so that a sanitizer sees any read beyond.
struct ExactRecord {
    std::unique_ptr<unsigned char[]> bytes;
    Record record;
    // `after` is the byte after the record: the NUL that the reader puts
    // there, or (for records that do without it) another.  `room` bytes of
    // it follow the record (more than one: as in the pipeline's blocks).
    explicit ExactRecord(const std::string& data, char after = 0, std::size_t room = 1)
        : bytes(new unsigned char[data.size() + room]) {
        std::memcpy(bytes.get(), data.data(), data.size());
        std::memset(bytes.get() + data.size(), static_cast<unsigned char>(after), room);
        record = Record{bytes.get(), data.size()};
    }
};

struct EngineJob {
    FieldSpecList fields;
    RunSettings settings;
    RunCounters counters;
    FieldEngine engine;
    BufferedOutput out;
    TempDir dir;
    std::string outputPath;

    EngineJob(const std::vector<Line>& lines, RunSettings runSettings,
              const std::string& outputName = "")
        : settings(runSettings) {
        for (const Line& line : lines) {
            EXPECT_EQ(appendFieldSpec(fields, line.type, line.startByte - 1, line.length, line.mask,
                                      line.data),
                      1);
            if (fields.tail) fields.tail->scale = line.scale;
        }
        outputPath = outputName.empty() ? dir.file("out.dat") : outputName;
        int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_FALSE(startFieldEngine(engine, fields, settings, fd, outputPath));
    }
    ~EngineJob() {
        if (engine.output.fd >= 0) close(engine.output.fd);
    }

    // `room`: the bytes after the record that the engine is told it may read.
    int feed(const std::string& bytes, char after = 0, std::size_t room = 1) {
        ExactRecord exact(bytes, after, room);
        // One record through the field engine, with the failure that ends
        // the run reported as the driver reports it.
        const FieldCheck check = takeRecord(engine, out, exact.record, settings, counters, room);
        if (check == FieldCheck::writeFailed) return report(engine.output.error);
        return reportRecordFailure(check, 0x07);
    }
    // An error of the output file, said as the driver says it.
    int report(const EngineError& error) const {
        return reportEngineError(error, engine.output.name);
    }
    // Feeds every record; gives the exit code of the first that ends the run
    // (the rest are not fed) or 0.
    int feedAll(const std::vector<std::string>& records) {
        for (const std::string& r : records)
            if (int code = feed(r)) return code;
        return 0;
    }
    // Closes the output and gives the bytes of the file.
    std::string finish() {
        EXPECT_FALSE(flushAndClose(out, engine.output));
        return readFile(outputPath);
    }
};

// Routes the console into two strings for the life of the object.
struct CapturedConsole {
    std::string out, err;
    CapturedConsole() { captureConsole(&out, &err); }
    ~CapturedConsole() { captureConsole(nullptr, nullptr); }
    CapturedConsole(const CapturedConsole&) = delete;
    CapturedConsole& operator=(const CapturedConsole&) = delete;
};
