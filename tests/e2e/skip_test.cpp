// Whole runs with --skip-head=N and --skip-tail=N: the first and the last
// N records of the input are neither processed nor written, in CR LF lines,
// fixed-length records and records with descriptor words, on one thread and
// on eight (with heads and tails that end inside a block and several blocks
// in), with -n counting the records after the head, and with the counts in
// the stealth summary and in --summary.  Then --reject=FILE: the records
// that fail a data check, as they were read, in every framing.

#include "mainframe_fixtures.h"
#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string opening = banner + pleaseWait;

// Record i: its number in 8 digits, 55 bytes of filler and a digit, 64
// bytes; the record at `badAt` (and with `badEvery`, every record whose
// number it divides) has an X for the digit, which fails the layout's
// numeric field.
std::vector<std::string> makeRecords(int count, int badAt = -1, int badEvery = 0) {
    std::vector<std::string> records;
    for (int i = 0; i < count; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%08d", i);
        std::string record = number + std::string(55, static_cast<char>('a' + i % 26));
        const bool bad = i == badAt || (badEvery > 0 && i % badEvery == 0);
        records.push_back(record + (bad ? 'X' : '7'));
    }
    return records;
}

const std::string layout = "C,1,8\r\nc,9,4\r\nN,64,1\r\n";

std::string expectedOutput(const std::vector<std::string>& records, std::size_t from,
                           std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < records.size(); ++i)
        if (records[i].back() == '7') out += records[i].substr(0, 12) + "7\r\n";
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

// Framings that --reject rebuilds too: LF lines, and blocks of records.
const Framing moreFramings[] = {
    {"lf",
     {"--input-lines=lf"},
     [](const std::vector<std::string>& records) {
         std::string bytes;
         for (const std::string& r : records)
             bytes += r + "\n";
         return bytes;
     }},
    {"bdw",
     {"-B1", "--records=bdw"},
     [](const std::vector<std::string>& records) {
         // Blocks of up to five records.
         std::string bytes;
         for (std::size_t i = 0; i < records.size(); i += 5) {
             std::string block;
             for (std::size_t j = i; j < i + 5 && j < records.size(); ++j)
                 block += fixtures::rdw(records[j]);
             bytes += fixtures::bdw(block);
         }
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
    std::string rejects() const { return readFile(dir.file("rejects.dat")); }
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

TEST(SkipHeadAndTail, EachFramingOnOneThreadAndEight) {
    // Some 2.6 MB: enough blocks for the lanes to share, heads and tails
    // that end inside the first block and several blocks in, after blocks
    // that lanes may run before the ones ahead of them are counted.
    const int count = 40000;
    const std::vector<std::string> records = makeRecords(count);
    struct Case {
        uint64_t head;
        uint64_t tail;
        int64_t limit; // -n, or -1
    } cases[] = {
        {1, 0, -1},         {25000, 0, -1}, {25000, 0, 7000}, {39999, 0, -1},
        {40000, 0, -1},     {90000, 0, 5},  {0, 1, -1},       {0, 15000, -1},
        {25000, 15000, -1}, {0, 39999, -1}, {0, 90000, -1},   {100, 1000, 500},
        {100, 39850, 500},  {0, 5, 39995},  {0, 5, 39994},    {7, 3, 0},
    };
    for (const Framing& framing : framings) {
        Job job(framing.frame(records));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(framing.name) + " head " + std::to_string(c.head) + " tail " +
                         std::to_string(c.tail) + " -n " + std::to_string(c.limit));
            std::vector<std::string> options = framing.options;
            if (c.tail > 0) options.push_back("--skip-tail=" + std::to_string(c.tail));
            if (c.head > 0) options.push_back("--skip-head=" + std::to_string(c.head));
            if (c.limit >= 0) options.insert(options.end(), {"-n", std::to_string(c.limit)});
            const uint64_t head = std::min<uint64_t>(c.head, count);
            const uint64_t body = count - head;
            const uint64_t tail = std::min<uint64_t>(c.tail, body);
            // -n ends the run only when a record past it is not in the tail.
            const bool limited = c.limit >= 0 && head + c.limit + c.tail < count;
            const uint64_t taken = limited ? c.limit : body - tail;
            const uint64_t skipped = limited ? head : head + tail;
            const std::string expected = expectedOutput(records, head, head + taken);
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
                EXPECT_EQ(s["ending"], limited ? "limit" : "completed");
            }
        }
    }
}

TEST(SkipHeadAndTail, AHeadEndingInTheThirdBlockOfALargeFile) {
    // 20 MB of CR LF lines on eight threads.  The first blocks of 512 KiB
    // are run one by one before the lanes start; a head that ends in the
    // third (its 7,944 records a block, so 20,000) leaves every block handed
    // out to the lanes after it with a cap on the records to pass over that
    // the third block has not yet taken: they are run again when retired,
    // and none may be written before that, though the writer writes several
    // finished blocks at once.
    const std::vector<std::string> records = makeRecords(300000);
    Job job(framings[0].frame(records));
    const std::string expected = expectedOutput(records, 20000, records.size());
    for (int round = 0; round < 2; ++round) {
        RunResult r = job.run("8", {"--skip-head=20000"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const std::string output = job.output();
        ASSERT_EQ(output.size(), expected.size()) << "round " << round;
        EXPECT_TRUE(output == expected) << "round " << round;
        EXPECT_EQ(job.summary()["skipped"], 20000);
        EXPECT_EQ(job.summary()["input"], 280000);
    }
}

TEST(SkipHeadAndTail, ARecordPassedOverIsNotChecked) {
    // One record fails the layout: it passes unseen when the head or the
    // tail takes it, and fails the run (or, with -X, is one BAD record) when
    // it is one record short of it.  In the tail it is held back over
    // several blocks before that is known.
    struct Case {
        const char* option;
        int bad;          // the failing record
        int passing;      // the option's count that takes it
        std::size_t from; // the records written when it passes: [from, to)
        std::size_t to;
        std::size_t failed; // the records written before it fails: [from, failed)
    } cases[] = {
        {"--skip-head=", 8000, 8001, 8001, 40000, 8001},
        {"--skip-tail=", 20000, 20000, 0, 20000, 20000},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> records = makeRecords(40000, c.bad);
        const bool head = c.option[7] == 'h';
        for (const Framing& framing : framings) {
            SCOPED_TRACE(std::string(c.option) + " " + framing.name);
            Job job(framing.frame(records));
            for (const char* threads : {"1", "8"}) {
                SCOPED_TRACE(threads);
                std::vector<std::string> options = framing.options;
                options.push_back(c.option + std::to_string(c.passing));
                RunResult passed = job.run(threads, options);
                EXPECT_EQ(passed.exitCode, 0) << passed.out;
                EXPECT_EQ(job.output(), expectedOutput(records, c.from, c.to));
                EXPECT_EQ(job.summary()["skipped"], c.passing);

                const int shorter = c.passing - 1;
                options.back() = c.option + std::to_string(shorter);
                RunResult failed = job.run(threads, options);
                EXPECT_EQ(failed.exitCode, 2) << failed.out;
                EXPECT_EQ(job.output(), head ? "" : expectedOutput(records, 0, c.failed));
                EXPECT_EQ(job.summary()["ending"], "data-error");
                // The tail is not reached; the head is.
                EXPECT_EQ(job.summary()["skipped"], head ? shorter : 0);
                EXPECT_EQ(job.summary()["input"], c.bad + 1 - (head ? shorter : 0));

                // With -X it is one BAD record, and the run goes on.
                options.push_back("-X");
                RunResult counted = job.run(threads, options);
                EXPECT_EQ(counted.exitCode, 0) << counted.out;
                EXPECT_EQ(job.output(), expectedOutput(records, head ? shorter : 0, c.to));
                EXPECT_EQ(job.summary()["bad"], 1);
                EXPECT_EQ(job.summary()["skipped"], shorter);
                EXPECT_EQ(job.summary()["input"], 40000 - shorter);
            }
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
        {{"--skip-tail=x"}, "--skip-tail"},
        {{"--skip-tail=-3"}, "--skip-tail"},
        {{"--skip-tail=3", "--part=2/2"},
         "korvanex: --skip-tail can not be used with --part of more than one part\n"},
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

std::string rejectedLine(uint64_t rejected) {
    return "# of rejected record(s)      --->  " + std::to_string(rejected) + "\n";
}

// The records of `records` that fail the layout.
std::vector<std::string> badOnes(const std::vector<std::string>& records, std::size_t from = 0,
                                 std::size_t to = SIZE_MAX) {
    std::vector<std::string> bad;
    for (std::size_t i = from; i < to && i < records.size(); ++i)
        if (records[i].back() == 'X') bad.push_back(records[i]);
    return bad;
}

TEST(Reject, FailedRecordsAsReadInEveryFraming) {
    const int count = 40000;
    const std::vector<std::string> records = makeRecords(count, -1, 997);
    const std::vector<std::string> bad = badOnes(records);
    std::vector<const Framing*> all;
    for (const Framing& f : framings)
        all.push_back(&f);
    for (const Framing& f : moreFramings)
        all.push_back(&f);
    for (const Framing* framing : all) {
        SCOPED_TRACE(framing->name);
        Job job(framing->frame(records));
        std::vector<std::string> options = framing->options;
        options.push_back("--reject=" + job.dir.file("rejects.dat"));
        for (const char* threads : {"1", "8"}) {
            SCOPED_TRACE(threads);
            // With -X every BAD record, in order.
            options.push_back("-X");
            RunResult counted = job.run(threads, options);
            ASSERT_EQ(counted.exitCode, 0) << counted.out << counted.err;
            const int good = count - static_cast<int>(bad.size());
            const int badCount = static_cast<int>(bad.size());
            EXPECT_EQ(withoutElapsed(counted.out),
                      withoutElapsed(opening + summary(count, good, badCount)) +
                          rejectedLine(bad.size()) + contactNotice);
            EXPECT_EQ(job.output(), expectedOutput(records, 0, count));
            // Each in the framing it came in (for blocks: a block of its own).
            std::string forms;
            for (const std::string& r : bad)
                forms += framing->frame({r});
            EXPECT_EQ(job.rejects(), forms);
            EXPECT_EQ(job.summary()["rejected"], bad.size());

            // Without it the record that ends the run.
            options.pop_back();
            RunResult failed = job.run(threads, options);
            EXPECT_EQ(failed.exitCode, 2) << failed.out;
            EXPECT_EQ(job.rejects(), framing->frame({bad.front()}));
            EXPECT_EQ(job.summary()["rejected"], 1);
            EXPECT_EQ(job.summary()["ending"], "data-error");
        }
        // The reject file is an input of the same job: every record of it
        // fails the same check.
        options.push_back("-X");
        job.run("1", options);
        const std::string rejected = job.rejects();
        std::vector<std::string> again = options;
        again.back() = "--input=" + job.dir.write("again.dat", rejected);
        again.push_back("-X");
        RunResult r = job.run("8", again);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(job.summary()["input"], bad.size());
        EXPECT_EQ(job.summary()["bad"], bad.size());
        EXPECT_EQ(job.output(), "");
    }
}

TEST(Reject, EbcdicRecordsKeepTheirBytesAndLastLinesTheirEnd) {
    // EBCDIC records: the reject file holds them untranslated.
    const std::vector<std::string> records = makeRecords(30000, -1, 1009);
    std::vector<std::string> coded;
    for (const std::string& r : records)
        coded.push_back(fixtures::ebcdic(r));
    std::vector<std::string> codedBad;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].back() == 'X') codedBad.push_back(coded[i]);
    const std::string raw = framings[1].frame(coded);
    const std::string rawRdw = framings[2].frame(coded);
    const struct {
        std::vector<std::string> options;
        std::string input;
        std::string rejects;
    } cases[] = {
        {{"-b64"}, raw, framings[1].frame(codedBad)},
        {{"-e64"}, raw, framings[1].frame(codedBad)},
        {{"-e1", "--records=rdw"}, rawRdw, framings[2].frame(codedBad)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.front());
        Job job(c.input);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"-X", "--reject=" + job.dir.file("rejects.dat")});
        for (const char* threads : {"1", "8"}) {
            RunResult r = job.run(threads, options);
            EXPECT_EQ(r.exitCode, 0) << r.out;
            // -b reads the EBCDIC bytes as they are: every record is BAD.
            EXPECT_EQ(job.rejects(), c.options.front() == "-b64" ? raw : c.rejects) << threads;
        }
    }
    // A last line without its CR LF gets one.  (These records are too
    // short for the layout: each is a BAD record.)
    Job lines("00000001aaaa7\r\n00000002bbbbX\r\n00000003ccccX");
    RunResult r = lines.run("1", {"-X", "--reject=" + lines.dir.file("rejects.dat")});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(lines.rejects(), "00000001aaaa7\r\n00000002bbbbX\r\n00000003ccccX\r\n");
}

TEST(Reject, FilesItCanNotBe) {
    const std::vector<std::string> records = makeRecords(3, 1);
    const std::string input = framings[0].frame(records);
    Job job(input);
    const std::string control = readFile(job.control);
    const std::string clash =
        "korvanex: the reject file can not be the control, input or output file\n";
    ASSERT_EQ(symlink(job.dir.file("in.dat").c_str(), job.dir.file("link.dat").c_str()), 0);
    const struct {
        std::string value;
        std::string message;
    } cases[] = {
        {"", "--reject"},
        {"-", "--reject"},
        {job.dir.file("in.dat"), clash},
        {job.dir.file("link.dat"), clash},
        {job.dir.path + "/./out.dat", clash},
        {job.control, clash},
        {job.dir.file("no/such/folder"),
         " Failed to open REJECT FILE " + job.dir.file("no/such/folder")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        job.dir.write("out.dat", "kept");
        RunResult r = job.run("1", {"-X", "--reject=" + c.value});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
        EXPECT_EQ(readFile(job.dir.file("in.dat")), input);
        EXPECT_EQ(readFile(job.control), control);
    }
    // A device is no file of the run.
    RunResult r = job.run("1", {"-X", "--reject=/dev/null"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(job.summary()["rejected"], 1);
}

} // namespace
