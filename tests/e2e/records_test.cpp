// Whole runs on records with descriptor words (--records=rdw|bdw) that the
// tests make themselves: EBCDIC text and packed fields at positions counted
// after the descriptor, records of every length up to the largest, NUL-led
// records taken as data, one thread and eight giving the same bytes, and
// every impossible descriptor ending the run with its offset after the
// records before it.

#include "job.h"
#include "mainframe_fixtures.h"
#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

const std::string opening = banner + pleaseWait;

// Standard output without the summary's elapsed time, which a slow run
// (under a sanitizer) may see pass a second.
std::string withoutElapsed(std::string text) {
    const std::size_t at = text.find("Elapsed Time");
    if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
    return text;
}

// The layout after the descriptor: 1-5 a packed amount with 2 places (its
// first byte is zero for small amounts, so many records start with NUL),
// 6-15 an EBCDIC name, then an EBCDIC note of any length to the record's end.
const std::string layout = "P,1,5.2\r\nC,6,10\r\nc,16,0\r\n";

struct Generated {
    std::vector<std::string> records; // the data after each descriptor
    std::string expected;             // the output of the layout, with -E
};

Generated generate(int count, std::size_t noteLimit) {
    std::mt19937_64 random(1616);
    Generated g;
    for (int i = 0; i < count; ++i) {
        const int64_t magnitude = i % 7 == 0 ? 0 : static_cast<int64_t>(random() % 1000000000);
        const int64_t amount = i % 3 == 1 ? -magnitude : magnitude;
        const std::string name = "NAME" + std::to_string(i % 100000);
        std::string note(random() % noteLimit, 'x');
        for (std::size_t j = 0; j < note.size(); ++j)
            note[j] = "ABC xyz 0123456789.,-"[(i + j) % 21];
        std::string data = fixtures::packed(std::to_string(magnitude), amount < 0 ? 0xD : 0xC, 5);
        data +=
            fixtures::ebcdic(name + std::string(10 - name.size(), ' ')) + fixtures::ebcdic(note);
        g.records.push_back(data);
        g.expected += fixtures::decimalText(amount, 9, 2, false) + name + note + "\r\n";
    }
    return g;
}

std::string asRdw(const std::vector<std::string>& records) {
    std::string bytes;
    for (const std::string& data : records)
        bytes += fixtures::rdw(data);
    return bytes;
}

// The records in blocks of `perBlock` records.
std::string asBdw(const std::vector<std::string>& records, std::size_t perBlock) {
    std::string bytes;
    for (std::size_t at = 0; at < records.size(); at += perBlock) {
        std::string block;
        for (std::size_t i = at; i < std::min(records.size(), at + perBlock); ++i)
            block += fixtures::rdw(records[i]);
        bytes += fixtures::bdw(block);
    }
    return bytes;
}

TEST(DescriptorWordsRun, TextAndPackedFieldsOnOneThreadAndEight) {
    // Some 3 MB: enough blocks for the lanes to share.
    const Generated g = generate(40000, 120);
    const std::pair<const char*, std::string> framings[] = {{"rdw", asRdw(g.records)},
                                                            {"bdw", asBdw(g.records, 7)}};
    for (const auto& [name, input] : framings) {
        SCOPED_TRACE(name);
        Job job(input, layout);
        RunResult one = job.run("1", {"-s", "-E1", std::string("--records=") + name});
        ASSERT_EQ(one.exitCode, 0) << one.out << one.err;
        EXPECT_EQ(withoutElapsed(one.out),
                  withoutElapsed(opening + summary(40000, 40000, 0) + contactNotice));
        EXPECT_EQ(job.output(), g.expected);
        RunResult eight = job.run("8", {"-s", "-E1", std::string("--records=") + name});
        EXPECT_EQ(eight.exitCode, 0);
        EXPECT_EQ(withoutElapsed(eight.out), withoutElapsed(one.out));
        EXPECT_EQ(job.output(), g.expected);
    }
}

TEST(DescriptorWordsRun, TheLargestRecordsAcrossBlockEnds) {
    // Records of the most data a descriptor can give (65531 bytes, or 65527
    // in a block of its own) between short ones: the pipeline's blocks end
    // inside many of them.
    for (const char* framing : {"rdw", "bdw"}) {
        SCOPED_TRACE(framing);
        const bool blocked = framing[0] == 'b';
        std::vector<std::string> records;
        std::string expected;
        for (int i = 0; i < 40; ++i) {
            const std::size_t length = i % 2 != 0 ? 3 + i : blocked ? 65527 : 65531;
            records.emplace_back(length, static_cast<char>(0xC1 + i % 9));
            expected += std::string(length, static_cast<char>('A' + i % 9)) + "\r\n";
        }
        Job job(blocked ? asBdw(records, 1) : asRdw(records), "c,1,0\r\n");
        for (const char* threads : {"1", "8"}) {
            RunResult r = job.run(threads, {"-s", "-E9", std::string("--records=") + framing});
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_EQ(job.output(), expected);
        }
    }
}

TEST(DescriptorWordsRun, OptionsBesideTheFraming) {
    // ASCII data, read as it is without -e; the N of -b -B -e -E is not
    // used; -b and -e write no line end; a NUL-led record is data unless
    // --nul-records=end says otherwise.
    const std::string input = fixtures::rdw("ONE") + fixtures::rdw(std::string("\0TWO", 4)) +
                              fixtures::rdw("") + fixtures::rdw("FOUR");
    const struct {
        std::vector<std::string> options;
        std::string output;
        int records;
    } cases[] = {
        {{"--records=rdw"}, std::string("ONE\r\n\0TWO\r\n\r\nFOUR\r\n", 19), 4},
        {{"-B500", "--records=rdw"}, std::string("ONE\r\n\0TWO\r\n\r\nFOUR\r\n", 19), 4},
        {{"-b1", "--records=rdw"}, std::string("ONE\0TWOFOUR", 11), 4},
        {{"--records=rdw", "--nul-records=end"}, "ONE\r\n", 1},
        {{"--records=rdw", "--input-lines=lf"}, std::string("ONE\r\n\0TWO\r\n\r\nFOUR\r\n", 19), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.front());
        Job job(input, "c,1,0\r\n");
        std::vector<std::string> options = c.options;
        options.insert(options.begin(), "-s");
        RunResult r = job.run("1", options);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out, opening + summary(c.records, c.records, 0) + contactNotice);
        EXPECT_EQ(job.output(), c.output);
    }
    // EBCDIC data with -e: the data is translated, the descriptors are not
    // (a length byte of 0xC1 read after translation would be 0x41).
    const std::string longer(189, 'Q');
    Job job(fixtures::rdw(fixtures::ebcdic(longer)) + fixtures::rdw(fixtures::ebcdic("AB")),
            "c,1,0\r\n");
    RunResult r = job.run("1", {"-s", "-E1", "--records=rdw"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(job.output(), longer + "\r\nAB\r\n");
}

TEST(DescriptorWordsRun, ImpossibleDescriptorsEndTheRunAtTheirOffset) {
    const std::string first = fixtures::rdw("FIRST");   // 9 bytes
    const std::string second = fixtures::rdw("SECOND"); // 10 bytes
    const std::string before = first + second;          // 19 bytes, 2 records
    const std::string block = fixtures::bdw(before);    // 23 bytes
    const struct {
        const char* records;
        std::string input;
        std::string message; // after "impossible "
        int written;
    } cases[] = {
        {"rdw", before + std::string("\0\3\0\0", 4) + first,
         "record descriptor word at byte offset 19: length 3 is less than 4", 2},
        {"rdw", before + std::string("\0\x09\0\1", 4) + "FIRST",
         "record descriptor word at byte offset 19: its bytes 3 and 4 are not zero", 2},
        {"rdw", before + std::string("\0\x20\0\0", 4) + "SHORT",
         "record descriptor word at byte offset 19: length 32 runs past the end of the file", 2},
        {"rdw", before + std::string("\0\x09", 2),
         "record descriptor word at byte offset 19: the file ends inside it", 2},
        {"rdw", std::string("\0\0\0\0", 4) + before,
         "record descriptor word at byte offset 0: length 0 is less than 4", 0},
        {"bdw", block + fixtures::bdw(first + std::string("\0\x02\0\0", 4)),
         "record descriptor word at byte offset 36: length 2 is less than 4", 3},
        {"bdw", block + fixtures::bdw(first + fixtures::rdw("AB").substr(0, 3)),
         "record descriptor word at byte offset 36: its block ends inside it", 3},
        {"bdw", block + fixtures::bdw(first + std::string("\0\x30\0\0", 4) + "X"),
         "record descriptor word at byte offset 36: length 48 runs past the end of its block", 3},
        {"bdw", block + std::string("\0\x03\0\0", 4) + before,
         "block descriptor word at byte offset 23: length 3 is less than 4", 2},
        {"bdw", block + std::string("\x80\0\0\x30", 4) + before,
         "block descriptor word at byte offset 23: its bytes 3 and 4 are not zero", 2},
        {"bdw", block + std::string("\0\xFF\0\0", 4) + before,
         "block descriptor word at byte offset 23: length 255 runs past the end of the file", 2},
        {"bdw", block + std::string("\0", 1),
         "block descriptor word at byte offset 23: the file ends inside it", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Job job(c.input, "c,1,0\r\n");
        for (const char* threads : {"1", "8"}) {
            RunResult r = job.run(threads, {"-s", std::string("--records=") + c.records});
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.err, "korvanex: INPUT FILE " + job.dir.file("in.dat") + ": impossible " +
                                 c.message + "\n");
            const std::string records[] = {"FIRST\r\n", "SECOND\r\n", "FIRST\r\n"};
            std::string written;
            for (int i = 0; i < c.written; ++i)
                written += records[i];
            EXPECT_EQ(job.output(), written);
            EXPECT_EQ(r.out, opening + contactNotice);
        }
    }
}

TEST(DescriptorWordsRun, ImpossibleDescriptorAfterTheLimit) {
    // -n takes the records before it and does not look further.
    Job job(fixtures::rdw("ONE") + fixtures::rdw("TWO") + std::string("\0\1\0\0", 4), "c,1,0\r\n");
    RunResult r = job.run("1", {"-s", "-n2", "--records=rdw"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(job.output(), "ONE\r\nTWO\r\n");
    r = job.run("1", {"-s", "-n3", "--records=rdw"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(job.output(), "ONE\r\nTWO\r\n");
}

TEST(DescriptorWordsRun, RefusedWithParts) {
    Job job(fixtures::rdw("ONE"), "c,1,0\r\n");
    RunResult r = job.run("1", {"-s", "--records=rdw", "--part=1/2"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "korvanex: --records can not be used with --part of more than one part\n");
    r = job.run("1", {"-s", "--records=vb"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "korvanex: invalid value 'vb' for --records: rdw or bdw\n");
}

} // namespace
