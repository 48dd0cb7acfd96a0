#pragma once
// A small field-engine job for the tests: field lines, settings, an output
// file in a temporary directory, and records fed one at a time.

#include "console/console.h"
#include "control/loader.h"
#include "driver/settings.h"
#include "fields/engine.h"
#include "run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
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
};

// Settings as the options given (letters of "dAaX") leave them.
inline RunSettings withOptions(const std::string& letters) {
    RunSettings settings;
    for (char c : letters) {
        if (c == 'd') settings.delimitedOutput = 1;
        if (c == 'a') settings.stripTrailingDelimiter = 0;
        if (c == 'A') settings.crlfOutput = 0;
        if (c == 'X') settings.stopOnDataError = 0;
    }
    return settings;
}

inline Record recordOf(const std::string& bytes) {
    // std::string keeps a NUL after its bytes, as the reader does.
    return Record{reinterpret_cast<const unsigned char*>(bytes.c_str()), bytes.size()};
}

struct EngineJob {
    FieldSpecList fields;
    RunSettings settings;
    RunCounters counters;
    FieldEngine engine;
    TempDir dir;
    std::string outputPath;

    EngineJob(const std::vector<Line>& lines, RunSettings runSettings,
              const std::string& outputName = "")
        : settings(runSettings) {
        for (const Line& line : lines)
            EXPECT_EQ(appendFieldSpec(fields, line.type, line.startByte - 1, line.length, line.mask,
                                      line.data),
                      1);
        outputPath = outputName.empty() ? dir.file("out.dat") : outputName;
        int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(startFieldEngine(engine, fields, fd, outputPath), 0);
    }
    ~EngineJob() {
        if (engine.output.fd >= 0) close(engine.output.fd);
    }

    int feed(const std::string& bytes) {
        return processRecord(engine, recordOf(bytes), settings, counters, 0x07);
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
        EXPECT_EQ(closeOutput(engine.output), 0);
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
