// Whole runs with --skip-head=N: the first N records of the input are
// neither processed nor written, in CR LF lines, fixed-length records and
// records with descriptor words, on one thread and on eight (with heads that
// end inside the first block and several blocks in), with -n counting the
// records after them, and with the counts in the stealth summary and in
// --summary.

#include "mainframe_fixtures.h"
#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const std::string opening = banner + pleaseWait;

// Record i: its number in 8 digits, 55 bytes of filler and a digit, 64
// bytes; the record at `badAt` has an X for the digit, which fails the
// layout's numeric field.
std::vector<std::string> makeRecords(int count, int badAt = -1) {
    std::vector<std::string> records;
    for (int i = 0; i < count; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%08d", i);
        std::string record = number + std::string(55, static_cast<char>('a' + i % 26));
        records.push_back(record + (i == badAt ? 'X' : '7'));
    }
    return records;
}

const std::string layout = "C,1,8\r\nc,9,4\r\nN,64,1\r\n";

std::string expectedOutput(const std::vector<std::string>& records, std::size_t from,
                           std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < records.size(); ++i)
        out += records[i].substr(0, 12) + "7\r\n";
    return out;
}

struct Framing {
    const char* name;
    std::vector<std::string> options;
    std::string (*frame)(const std::vector<std::string>&);
};

const Framing framings[] = {
    {"crlf",
     {},
     [](const std::vector<std::string>& records) {
         std::string bytes;
         for (const std::string& r : records)
             bytes += r + "\r\n";
         return bytes;
     }},
    {"fixed",
     {"-B64"},
     [](const std::vector<std::string>& records) {
         std::string bytes;
         for (const std::string& r : records)
             bytes += r;
         return bytes;
     }},
    {"rdw",
     {"-B1", "--records=rdw"},
     [](const std::vector<std::string>& records) {
         std::string bytes;
         for (const std::string& r : records)
             bytes += fixtures::rdw(r);
         return bytes;
     }},
};

struct Job {
    TempDir dir;
    std::string control;
    explicit Job(const std::string& input) {
        dir.write("in.dat", input);
        control = dir.write("job.ctl",
                            dir.file("in.dat") + "\r\n" + dir.file("out.dat") + "\r\n" + layout);
    }
    RunResult run(const std::string& threads, std::vector<std::string> options) const {
        std::vector<std::string> argv = {"/usr/bin/env", "KORVANEX_THREADS=" + threads,
                                         korvanexPath(), "-s",
                                         "--summary=" + dir.file("summary.json")};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(control);
        return runProgram(argv);
    }
    std::string output() const { return readFile(dir.file("out.dat")); }
    nlohmann::json summary() const {
        return nlohmann::json::parse(readFile(dir.file("summary.json")));
    }
};

std::string withoutElapsed(std::string text) {
    const std::size_t at = text.find("Elapsed Time");
    if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
    return text;
}

std::string skippedLine(uint64_t skipped) {
    return "# of skipped record(s)       --->  " + std::to_string(skipped) + "\n";
}

TEST(SkipHead, EachFramingOnOneThreadAndEight) {
    // Some 2.6 MB: enough blocks for the lanes to share, and a head of
    // 25000 records that ends some 1.6 MB in, after blocks that lanes may
    // run before the ones ahead of them are counted.
    const int count = 40000;
    const std::vector<std::string> records = makeRecords(count);
    struct Case {
        uint64_t skip;
        int64_t limit; // -n, or -1
    } cases[] = {{1, -1}, {25000, -1}, {25000, 7000}, {39999, -1}, {40000, -1}, {90000, 5}};
    for (const Framing& framing : framings) {
        Job job(framing.frame(records));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(framing.name) + " skip " + std::to_string(c.skip) + " -n " +
                         std::to_string(c.limit));
            std::vector<std::string> options = framing.options;
            options.push_back("--skip-head=" + std::to_string(c.skip));
            if (c.limit >= 0) options.insert(options.end(), {"-n", std::to_string(c.limit)});
            const uint64_t skipped = std::min<uint64_t>(c.skip, count);
            const uint64_t end = c.limit < 0 ? count : std::min<uint64_t>(count, skipped + c.limit);
            const std::string expected = expectedOutput(records, skipped, end);
            const int taken = static_cast<int>(end - skipped);
            for (const char* threads : {"1", "8"}) {
                SCOPED_TRACE(threads);
                RunResult r = job.run(threads, options);
                ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
                EXPECT_EQ(withoutElapsed(r.out),
                          withoutElapsed(opening + summary(taken, taken, 0)) +
                              skippedLine(skipped) + contactNotice);
                EXPECT_EQ(job.output(), expected);
                const nlohmann::json s = job.summary();
                EXPECT_EQ(s["skipped"], skipped);
                EXPECT_EQ(s["input"], taken);
                EXPECT_EQ(s["ending"], c.limit >= 0 && end < count ? "limit" : "completed");
            }
        }
    }
}

TEST(SkipHead, ARecordInTheHeadIsNotChecked) {
    // The record 8000 fails the layout when it is processed, and
    // passes unseen when the head takes it.
    const std::vector<std::string> records = makeRecords(40000, 8000);
    for (const Framing& framing : framings) {
        SCOPED_TRACE(framing.name);
        Job job(framing.frame(records));
        for (const char* threads : {"1", "8"}) {
            SCOPED_TRACE(threads);
            std::vector<std::string> options = framing.options;
            options.push_back("--skip-head=8001");
            RunResult passed = job.run(threads, options);
            EXPECT_EQ(passed.exitCode, 0) << passed.out;
            EXPECT_EQ(job.output(), expectedOutput(records, 8001, 40000));
            EXPECT_EQ(job.summary()["skipped"], 8001);

            options.back() = "--skip-head=8000";
            RunResult failed = job.run(threads, options);
            EXPECT_EQ(failed.exitCode, 2) << failed.out;
            EXPECT_EQ(job.output(), "");
            EXPECT_EQ(job.summary()["ending"], "data-error");
            EXPECT_EQ(job.summary()["skipped"], 8000);
        }
    }
}

TEST(SkipHead, RefusedValuesAndParts) {
    Job job(fixtures::rdw("x"));
    struct Case {
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {{"--skip-head=-1"}, "--skip-head"},
        {{"--skip-head="}, "--skip-head"},
        {{"--skip-head=12x"}, "--skip-head"},
        {{"--skip-head=99999999999999999999"}, "--skip-head"},
        {{"--skip-head=3", "--part=1/2"},
         "korvanex: --skip-head can not be used with --part of more than one part\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front());
        RunResult r = job.run("1", c.options);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    }
    // One part of one is the whole file.
    const std::vector<std::string> records = makeRecords(3);
    Job whole(framings[0].frame(records));
    RunResult r = whole.run("1", {"--skip-head=1", "--part=1/1"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(whole.output(), expectedOutput(records, 1, 3));
}

} // namespace
