// Whole runs with the records shared among threads (KORVANEX_THREADS): on
// inputs of many records, big enough to be shared, the output file, the
// printed text and the exit code must be those of the one-thread run, for
// every ending of a run (the end of the input, the -n limit, a record that
// starts with NUL, each data error, BAD records counted with -X), for the
// odd lines that the fast framing leaves to the general reader, and for
// fixed-length records, ASCII and EBCDIC.

#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using std::string_literals::operator""s;

namespace {

// Deterministic records of 40 to 70 bytes: a name, an amount, a code, a
// number and filler, with a chosen few made odd.
struct Lines {
    uint64_t state = 0x2545F4914F6CDD1Dull;
    unsigned next(unsigned below) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned>((state >> 33) % below);
    }
    std::string record() {
        static const char* names[] = {"  ACME CORP   ", "beta ltd      ", "Gamma Inc.    ",
                                      "   delta      ", "EPSILON SUPPLY"};
        std::string line = names[next(5)];
        char amount[16];
        std::snprintf(amount, sizeof amount, "%06u", next(1000000));
        line += amount;
        line += next(2) ? "ny" : "TX";
        std::snprintf(amount, sizeof amount, "$%5u.%02u", next(100000), next(100));
        line += amount;
        line += std::string(next(30) + 3, next(2) ? ' ' : 'x');
        return line;
    }
};

struct ThreadJob {
    TempDir dir;
    std::string control;
    ThreadJob(const std::string& input, const std::string& fieldLines) {
        dir.write("in.dat", input);
        control = dir.write("job.ctl", dir.file("in.dat") + "\r\n" + dir.file("out.dat") + "\r\n" +
                                           fieldLines);
    }
    struct Outcome {
        RunResult result;
        std::string output;
    };
    Outcome run(const std::string& threads, std::vector<std::string> options) const {
        std::vector<std::string> argv = {"/usr/bin/env", "KORVANEX_THREADS=" + threads,
                                         korvanexPath()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(control);
        Outcome outcome{runProgram(argv), readFile(dir.file("out.dat"))};
        return outcome;
    }
};

// Standard output with the summary's elapsed time taken out: the one thing
// that may differ between two runs.
std::string withoutElapsedTime(std::string out) {
    const std::string mark = "Elapsed Time";
    std::size_t at = out.find(mark);
    if (at != std::string::npos) out.erase(at, out.find('\n', at) - at);
    return out;
}

// Runs the job with 1, 2, 3 and 8 threads and checks that all agree; gives
// the one-thread outcome.
ThreadJob::Outcome agreeingRuns(const ThreadJob& job, const std::vector<std::string>& options) {
    ThreadJob::Outcome one = job.run("1", options);
    for (const char* threads : {"2", "3", "8"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        ThreadJob::Outcome many = job.run(threads, options);
        EXPECT_EQ(many.result.exitCode, one.result.exitCode);
        EXPECT_EQ(withoutElapsedTime(many.result.out), withoutElapsedTime(one.result.out));
        EXPECT_EQ(many.result.err, one.result.err);
        EXPECT_TRUE(many.output == one.output) << "output files differ: " << many.output.size()
                                               << " bytes against " << one.output.size();
    }
    return one;
}

const std::string fields = "C,1,14\r\nN,15,6,>,400000\r\nU,21,2\r\nF,23,9\r\nc,32,3\r\n";

std::string manyRecords(std::size_t count, Lines& lines) {
    std::string input;
    for (std::size_t i = 0; i < count; ++i)
        input += lines.record() + "\r\n";
    return input;
}

TEST(ThreadedRun, PlainRecordsInEveryOutputForm) {
    Lines lines;
    ThreadJob job(manyRecords(60000, lines), fields);
    for (const auto& options : std::vector<std::vector<std::string>>{
             {"-s"}, {"-s", "-d"}, {"-s", "-d", "-a"}, {"-s", "-d", "-A"}}) {
        SCOPED_TRACE(options.back());
        ThreadJob::Outcome one = agreeingRuns(job, options);
        EXPECT_EQ(one.result.exitCode, 0);
        EXPECT_GT(one.output.size(), 60000u * 10);
    }
}

TEST(ThreadedRun, OddLinesAmongManyRecords) {
    // Lines the general reader takes: empty lines and an LF after one, a
    // line starting with LF, lone CR and LF bytes inside lines, NUL bytes,
    // a line longer than a read block, and an unterminated last line.
    Lines lines;
    std::string input;
    for (int i = 0; i < 50000; ++i) {
        switch (lines.next(400)) {
        case 0:
            input += "\r\n";
            break;
        case 1:
            input += "\r\n\n";
            break;
        case 2:
            input += "\n" + lines.record() + "\r\n";
            break;
        case 3:
            input += lines.record() + "\r" + lines.record() + "\n" + lines.record() + "\r\n";
            break;
        case 4:
            input += lines.record().replace(3, 2, "\0\0"s) + "\r\n";
            break;
        case 5:
            if (lines.next(20) == 0) input += std::string(1500000, 'L') + "\r\n";
            break;
        default:
            input += lines.record() + "\r\n";
        }
    }
    input += lines.record() + "\x1A";
    ThreadJob job(input, fields);
    ThreadJob::Outcome one = agreeingRuns(job, {"-s", "-X", "-d"});
    EXPECT_EQ(one.result.exitCode, 0);
}

TEST(ThreadedRun, EveryEndingOfARun) {
    struct Case {
        const char* name;
        std::size_t at;     // the record made odd, counting from 0
        std::string record; // what it is made
        std::vector<std::string> options;
        int exitCode;
    } cases[] = {
        {"non-numeric stops", 37123, "  ACME CORP   X00100nyxx", {"-s"}, 2},
        {"short record stops", 45001, "SHORT", {"-s"}, 2},
        {"BAD records counted", 45001, "SHORT", {"-s", "-X"}, 0},
        {"record limit", 0, "", {"-s", "-n", "33333"}, 0},
        {"NUL first ends the input", 41234, "\0rest of it"s, {"-s"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lines lines;
        std::string input;
        for (std::size_t i = 0; i < 60000; ++i)
            input += (i == c.at && !c.record.empty() ? c.record : lines.record()) + "\r\n";
        ThreadJob job(input, fields);
        ThreadJob::Outcome one = agreeingRuns(job, c.options);
        EXPECT_EQ(one.result.exitCode, c.exitCode);
    }
}

TEST(ThreadedRun, RecordTooBigForABatchTakesItsTurn) {
    // Three to-the-end fields of a 3 MB record need more output room than a
    // batch has.
    Lines lines;
    std::string input =
        manyRecords(20000, lines) + std::string(3000000, 'w') + "\r\n" + manyRecords(20000, lines);
    ThreadJob job(input, "c,1,5\r\nc,1,0\r\nC,2,0\r\nU,3,0\r\n");
    ThreadJob::Outcome one = agreeingRuns(job, {"-s", "-d"});
    EXPECT_EQ(one.result.exitCode, 0);
    EXPECT_GT(one.output.size(), 9000000u);
}

TEST(ThreadedRun, FixedLengthRecordsAsciiAndEbcdic) {
    // Records of 48 bytes; the last one shorter.  In EBCDIC the same bytes
    // read as other characters, so every field type meets odd text.
    Lines lines;
    std::string input;
    for (int i = 0; i < 40000; ++i)
        input += (lines.record() + std::string(48, ' ')).substr(0, 48);
    input += "TAIL";
    std::string withError = input;
    withError.replace(48 * 23456 + 14, 1, "X");
    // The last field ends with the record, so that reading it in words
    // reaches the first byte of the next record.
    const std::string fixedFields = fields + "c,34,15\r\n";
    for (const std::string& data : {input, withError}) {
        ThreadJob job(data, fixedFields);
        for (const auto& options : std::vector<std::vector<std::string>>{{"-s", "-b48"},
                                                                         {"-s", "-d", "-B48"},
                                                                         {"-s", "-X", "-e48"},
                                                                         {"-s", "-d", "-E48"}}) {
            SCOPED_TRACE(options.back() + (data == input ? "" : " with a data error"));
            agreeingRuns(job, options);
        }
    }
}

// The EBCDIC bytes of the few characters the records below are made of.
char toEbcdic(char c) {
    if (c >= '0' && c <= '9') return static_cast<char>(0xF0 + (c - '0'));
    if (c >= 'A' && c <= 'I') return static_cast<char>(0xC1 + (c - 'A'));
    if (c >= 'J' && c <= 'R') return static_cast<char>(0xD1 + (c - 'J'));
    if (c >= 'S' && c <= 'Z') return static_cast<char>(0xE2 + (c - 'S'));
    if (c >= 'a' && c <= 'i') return static_cast<char>(0x81 + (c - 'a'));
    if (c >= 'j' && c <= 'r') return static_cast<char>(0x91 + (c - 'j'));
    if (c >= 's' && c <= 'z') return static_cast<char>(0xA2 + (c - 's'));
    if (c == '$') return '\x5B';
    if (c == '.') return '\x4B';
    if (c == ' ') return '\x40';
    ADD_FAILURE() << "no EBCDIC byte for '" << c << "'";
    return c;
}

TEST(ThreadedRun, EbcdicRecordsThatAreWritten) {
    // Records of 20 bytes that pass every check, so that every record of
    // every share is translated, cut and written: a name, a number, a code
    // and an amount.  The output is the translation of each, on any number
    // of threads.  8 MB, so that records cross the ends of many read
    // blocks and every lane gets several.
    Lines lines;
    std::string ebcdic, expected;
    for (int i = 0; i < 400000; ++i) {
        static const char* names[] = {"Acme  ", "BETA  ", "gamma ", " Delta", "ZULU X"};
        char record[24];
        std::snprintf(record, sizeof record, "%s%05u%s$%3u.%02u", names[lines.next(5)],
                      lines.next(100000), lines.next(2) ? "ny" : "TX", lines.next(1000),
                      lines.next(100));
        ASSERT_EQ(std::strlen(record), 20u);
        for (const char* c = record; *c; ++c)
            ebcdic += toEbcdic(*c);
        std::string name(record, 6);
        name.erase(name.find_last_not_of(' ') + 1);
        name.erase(0, name.find_first_not_of(' '));
        std::string number(record + 6, 5);
        number.erase(0, std::min(number.find_first_not_of('0'), number.size() - 1));
        std::string code(record + 11, 2);
        for (char& c : code)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string amount;
        for (const char* c = record + 13; *c; ++c)
            if (*c != '$' && *c != ' ') amount += *c;
        expected += "\"" + name + "\"," + number + ",\"" + code + "\"," + amount + "\r\n";
    }
    ThreadJob job(ebcdic, "C,1,6\r\nN,7,5\r\nU,12,2\r\nf,14,7\r\n");
    ThreadJob::Outcome one = job.run("1", {"-s", "-d", "-E20"});
    ASSERT_EQ(one.result.exitCode, 0) << one.result.out;
    EXPECT_TRUE(one.output == expected) << "the one-thread output is not the translation";
    for (const char* threads : {"2", "4", "8"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        ThreadJob::Outcome many = job.run(threads, {"-s", "-d", "-E20"});
        EXPECT_EQ(many.result.exitCode, 0);
        EXPECT_EQ(withoutElapsedTime(many.result.out), withoutElapsedTime(one.result.out));
        EXPECT_TRUE(many.output == expected) << "output differs from the translation";
    }
}

} // namespace
