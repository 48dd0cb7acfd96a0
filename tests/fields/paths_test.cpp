// The fast path and the reference path must give the same output bytes,
// counts and exit codes on any input, and so must records without the NUL
// after them (fixed-length records shared among threads), whatever byte
// follows.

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
               const std::vector<std::string>& records, bool referenceOnly, char after = 0) {
    CapturedConsole console; // the data-error screens
    EngineJob job(lines, settings);
    job.engine.referenceOnly = referenceOnly;
    Outcome outcome;
    for (const std::string& record : records) {
        outcome.codes.push_back(job.feed(record, after));
        outcome.selected.push_back(job.engine.recordSelected);
        outcome.assembled.emplace_back(job.engine.assembled, job.engine.assembledLength);
    }
    outcome.bytes = job.finish();
    outcome.counters = job.counters;
    return outcome;
}

TEST(FieldPaths, FastAndReferencePathsAgree) {
    std::mt19937 random(20240611);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Weighted towards what cleaning looks at: spaces, zeros, NUL bytes,
    // line feeds and amount punctuation.
    static const char bytes[] = "     0000\0\0\0\n\n$,  00\0\n123.-+aZ\r\t\x80\xE9\"\";";
    const std::string alphabet(bytes, sizeof bytes - 1);
    const char* types[] = {"c", "C", "u", "U", "l", "L", "n", "N", "f", "F"};
    const char* masks[] = {"?", "=", "<", ">", "<>"};
    const char* options[] = {"", "d", "da", "dA", "X", "dX", "daX", "AX", "vX", "v;L", "d;a"};

    for (int job = 0; job < 3000; ++job) {
        std::vector<Line> lines;
        for (int f = pick(4); f > 0; --f) {
            // Mostly short fields, some long enough to be handled in words.
            Line line{types[pick(10)], 1 + pick(8), pick(4) == 0 ? 8 + pick(12) : pick(7)};
            line.mask = masks[pick(5)];
            if (line.mask != "?") {
                line.data.clear();
                for (int i = pick(6); i > 0; --i)
                    line.data +=
                        alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];
            }
            lines.push_back(line);
        }
        std::vector<std::string> records;
        for (int r = 1 + pick(6); r > 0; --r) {
            std::string record;
            for (int i = pick(4) == 0 ? pick(32) : pick(12); i > 0; --i)
                record +=
                    alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];
            records.push_back(record);
        }
        RunSettings settings = withOptions(options[pick(11)]);

        const char after =
            alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];

        Outcome plain = runJob(lines, settings, records, false);
        SCOPED_TRACE("job " + std::to_string(job));
        for (const Outcome& other : {runJob(lines, settings, records, true),
                                     runJob(lines, settings, records, false, after)}) {
            EXPECT_EQ(plain.bytes, other.bytes);
            EXPECT_EQ(plain.codes, other.codes);
            EXPECT_EQ(plain.selected, other.selected);
            EXPECT_EQ(plain.assembled, other.assembled);
            EXPECT_EQ(plain.counters.outputCount, other.counters.outputCount);
            EXPECT_EQ(plain.counters.badCount, other.counters.badCount);
        }
    }
}

} // namespace
