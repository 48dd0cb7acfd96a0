// The fast path and the reference path must give the same output bytes,
// counts and exit codes on any input, and so must records without the NUL
// after them (fixed-length records shared among threads), whatever byte
// follows, and records with room after them that the engine may read (the
// pipeline's blocks).

#include "engine_testing.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Outcome {
    std::string bytes;
    RunCounters counters;
    // Per record: the exit code, whether it was selected, and the output
    // record as assembled (also when it is not written).
    std::vector<int> codes;
    std::vector<int> selected;
    std::vector<std::string> assembled;
};

Outcome runJob(const std::vector<Line>& lines, const RunSettings& settings,
               const std::vector<std::string>& records, bool referenceOnly, char after = 0,
               std::size_t room = 1) {
    CapturedConsole console; // the data-error screens
    EngineJob job(lines, settings);
    job.engine.referenceOnly = referenceOnly;
    Outcome outcome;
    for (const std::string& record : records) {
        outcome.codes.push_back(job.feed(record, after, room));
        outcome.selected.push_back(job.engine.recordSelected);
        outcome.assembled.emplace_back(job.engine.assembled, job.engine.assembledLength);
    }
    outcome.bytes = job.finish();
    outcome.counters = job.counters;
    return outcome;
}

// The same job on both paths, with another byte after each record, and
// with as many of it after each record as the pipeline's blocks leave.
void expectPathsAgree(const std::vector<Line>& lines, const RunSettings& settings,
                      const std::vector<std::string>& records, char after) {
    Outcome plain = runJob(lines, settings, records, false);
    for (const Outcome& other :
         {runJob(lines, settings, records, true), runJob(lines, settings, records, false, after),
          runJob(lines, settings, records, false, after, 64)}) {
        EXPECT_EQ(plain.bytes, other.bytes);
        EXPECT_EQ(plain.codes, other.codes);
        EXPECT_EQ(plain.selected, other.selected);
        EXPECT_EQ(plain.assembled, other.assembled);
        EXPECT_EQ(plain.counters.outputCount, other.counters.outputCount);
        EXPECT_EQ(plain.counters.badCount, other.counters.badCount);
    }
}

// Random jobs: fields of every type and condition, records weighted towards
// what cleaning looks at: spaces, zeros, NUL bytes, line feeds and amount
// punctuation.
struct RandomJobs {
    std::mt19937 random{20240611};
    int pick(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }
    static constexpr char bytes[] = "     0000\0\0\0\n\n$,  00\0\n123.-+aZ\r\t\x80\xE9\"\";";
    std::string alphabet{bytes, sizeof bytes - 1};
    char anyByte() {
        return alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];
    }
    Line line(int64_t startByte, int64_t length) {
        static const char* types[] = {"c", "C", "u", "U", "l", "L", "n", "N", "f", "F"};
        static const char* masks[] = {"?", "=", "<", ">", "<>"};
        Line line{types[pick(10)], startByte, length};
        line.mask = masks[pick(5)];
        if (line.mask != "?") {
            line.data.clear();
            for (int i = pick(6); i > 0; --i)
                line.data += anyByte();
        }
        return line;
    }
    std::string record(int length) {
        std::string record;
        for (int i = length; i > 0; --i)
            record += anyByte();
        return record;
    }
    RunSettings settings() {
        static const char* options[] = {"",    "d",  "da",  "dA", "X",  "dX", "daX",
                                        "AX",  "vX", "v;L", "d;a", "jX", "j",  "jA"};
        return withOptions(options[pick(static_cast<int>(std::size(options)))]);
    }
};

TEST(FieldPaths, FastAndReferencePathsAgree) {
    RandomJobs r;
    for (int job = 0; job < 3000; ++job) {
        std::vector<Line> lines;
        for (int f = r.pick(4); f > 0; --f) {
            // Mostly short fields, some long enough to be handled in words.
            lines.push_back(r.line(1 + r.pick(8), r.pick(4) == 0 ? 8 + r.pick(12) : r.pick(7)));
        }
        std::vector<std::string> records;
        for (int n = 1 + r.pick(6); n > 0; --n)
            records.push_back(r.record(r.pick(4) == 0 ? r.pick(32) : r.pick(12)));
        const RunSettings settings = r.settings();
        SCOPED_TRACE("job " + std::to_string(job));
        expectPathsAgree(lines, settings, records, r.anyByte());
    }
}

// Longer records with fields near their end, where the fast path has fewer
// than 32 bytes to read from a field's start and takes a copy of the record
// (or, for longer records, tests each read).
TEST(FieldPaths, FieldsNearTheEndOfLongerRecords) {
    RandomJobs r;
    for (int job = 0; job < 1500; ++job) {
        const int length = 40 + r.pick(100);
        std::vector<Line> lines;
        for (int f = 1 + r.pick(4); f > 0; --f) {
            const int start = r.pick(3) == 0 ? r.pick(length) : length - 1 - r.pick(40);
            lines.push_back(r.line(1 + start, 1 + r.pick(std::min(18, length - start))));
        }
        std::vector<std::string> records;
        for (int n = 1 + r.pick(6); n > 0; --n)
            records.push_back(r.record(r.pick(5) == 0 ? length - r.pick(20) : length + r.pick(8)));
        const RunSettings settings = r.settings();
        SCOPED_TRACE("job " + std::to_string(job));
        expectPathsAgree(lines, settings, records, r.anyByte());
    }
}

} // namespace
