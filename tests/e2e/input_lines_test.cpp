// --input-lines: data files of LF lines (and of CR LF and LF lines mixed)
// read as one record a line, on one thread and on several; CR LF framing
// stays the default; a bad value is refused.

#include "job.h"
#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Two fields of every line: a trimmed name and a number.
const std::string lineFields = "C,1,6\r\nN,7,3\r\n";

TEST(InputLines, LfAndMixedLinesAreOneRecordEach) {
    // A CR before an LF is dropped, empty lines (also "CR LF" alone) are
    // skipped, a lone CR is data, and the last line loses a final 0x1A.
    const std::string input = "ALPHA 001\nBETA  002\r\n\n\r\nGAM\rA 003\nDELTA 004\x1A";
    const std::string expected = "ALPHA1\r\nBETA2\r\nGAM\rA3\r\nDELTA4\r\n";
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(threads);
        Job job(input, lineFields);
        RunResult r = job.run(threads, {"-s", "--input-lines=lf"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(job.output(), expected);
        EXPECT_NE(r.out.find(summary(4, 4, 0)), std::string::npos) << r.out;
    }
    // Without the option (or with crlf) LF lines are not records of their
    // own: the file is one unterminated line.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-s"}, std::vector<std::string>{"-s", "--input-lines=crlf"}}) {
        Job job("ALPHA 001\nBETA  002\n", lineFields);
        RunResult r = job.run("1", options);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find(summary(1, 1, 0)), std::string::npos) << r.out;
        EXPECT_EQ(job.output(), "ALPHA1\r\n");
    }
}

TEST(InputLines, ManyLinesSharedAmongThreads) {
    // Enough lines for the lanes to start: the output of 8 threads is that
    // of one.
    std::string input;
    std::string expected;
    for (int i = 0; i < 300000; ++i) {
        const std::string number = std::to_string(100 + i % 900);
        input += "REC" + std::to_string(i % 10) + (i % 7 ? "  " : "x ") + number +
                 (i % 5 ? "\n" : "\r\n");
        if (i % 11 == 0) input += i % 3 ? "\n" : "\r\n";
        expected += "REC" + std::to_string(i % 10) + (i % 7 ? "" : "x") + number + "\r\n";
    }
    Job job(input, lineFields);
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(threads);
        RunResult r = job.run(threads, {"-s", "--input-lines=lf"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(job.output() == expected) << job.output().size() << " bytes";
    }
}

TEST(InputLines, BadValueIsRefused) {
    for (const std::string value : {"", "LF", "cr", "crlf2"}) {
        SCOPED_TRACE("[" + value + "]");
        Job job("A\n", lineFields);
        RunResult r = job.run("1", {"-s", "--input-lines=" + value});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "korvanex: invalid value '" + value + "' for --input-lines: crlf or lf\n");
        EXPECT_FALSE(fileExists(job.dir.file("out.dat")));
    }
}

} // namespace
