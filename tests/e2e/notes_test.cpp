// The notes: where a run does what the user likely did not mean (an LF
// file read as CR LF lines, a mistyped long option, a number with text
// after it, a NUL-led record that ends the input early) or stops at a data
// error, one line on standard error says so once the run is over, and
// --quiet leaves out everything but the errors.  The output, the counts and
// the exit code stay what they were.

#include "job.h"
#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using std::string_literals::operator""s;

namespace {

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words)
        text += word + " ";
    return text;
}

TEST(Notes, LfLinesReadAsCrLfRecords) {
    Job lf("AB1\nCD2\nEF3\n", "c,1,2\r\n");
    RunResult r = lf.run({"-s"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, banner + pleaseWait + summary(1, 1, 0) + contactNotice);
    EXPECT_EQ(r.err, "korvanex: INPUT FILE " + lf.dir.file("in.dat") +
                         " has LF line ends and no CR LF: it was read as 1 CR LF record(s); "
                         "--input-lines=lf reads its lines\n");
    EXPECT_EQ(lf.output(), "AB\r\n");

    // The same from a pipe, and compressed: the bytes as they were decoded.
    RunOptions piped;
    piped.input = lf.input();
    r = runKorvanex({"-s", "--input=-", lf.control}, piped);
    EXPECT_EQ(r.err, "korvanex: INPUT FILE standard input has LF line ends and no CR LF: it was "
                     "read as 1 CR LF record(s); --input-lines=lf reads its lines\n");
    commandOutput("gzip -k " + shellQuoted(lf.dir.file("in.dat")));
    r = lf.run({"-s", "--input=" + lf.dir.file("in.dat.gz")});
    EXPECT_EQ(r.err, "korvanex: INPUT FILE " + lf.dir.file("in.dat.gz") +
                         " has LF line ends and no CR LF: it was read as 1 CR LF record(s); "
                         "--input-lines=lf reads its lines\n");
    piped.input = "AB1\r\nCD2\nEF3\n";
    r = runKorvanex({"-s", "--input=-", lf.control}, piped);
    EXPECT_EQ(r.err, "");

    // Read as LF lines, CR LF lines, or fixed-length records: nothing to say.
    const struct {
        std::string input;
        std::vector<std::string> options;
    } quiet[] = {{"AB1\nCD2\nEF3\n", {"-s", "--input-lines=lf"}},
                 {"AB1\r\nCD2\nEF3\n", {"-s"}},
                 {"AB1\nCD2\nEF3\n", {"-s", "-b4"}},
                 {"AB1\nCD2\nEF3\n", {"-s", "--quiet"}}};
    for (const auto& c : quiet) {
        Job job(c.input, "c,1,2\r\n");
        RunResult q = job.run(c.options);
        EXPECT_EQ(q.exitCode, 0) << joined(c.options);
        EXPECT_EQ(q.err, "") << joined(c.options);
    }
}

TEST(Notes, MistypedLongOptionEndsTheOptionsWithANote) {
    const struct {
        std::vector<std::string> args; // before the control file
        std::string err;
    } cases[] = {
        {{"-s", "--csvv", "--input-lines=lf"},
         "korvanex: --csvv is no option of this program (did you mean --csv?); as `--` it ends "
         "the options\n"},
        {{"-s", "--input-line=lf"},
         "korvanex: --input-line=lf is no option of this program (did you mean --input-lines?); "
         "as `--` it ends the options\n"},
        {{"-s", "--sumary=x.json"},
         "korvanex: --sumary=x.json is no option of this program (did you mean --summary?); as "
         "`--` it ends the options\n"},
        {{"-s", "--rej=x"},
         "korvanex: --rej=x is no option of this program (did you mean --reject?); as `--` it "
         "ends the options\n"},
        {{"-s", "--frobnicate"},
         "korvanex: --frobnicate is no option of this program; as `--` it ends the options\n"},
        {{"-s", "--"}, ""},
    };
    for (const auto& c : cases) {
        Job job("AB1\r\nCD2\r\n", "c,1,2\r\n");
        std::vector<std::string> args = c.args;
        args.push_back(job.control);
        RunResult r = runKorvanex(args);
        // The run is the one it always was: the options after it are not read.
        EXPECT_EQ(r.exitCode, 0) << joined(args);
        EXPECT_EQ(r.out, banner + pleaseWait + summary(2, 2, 0) + contactNotice) << joined(args);
        EXPECT_EQ(r.err, c.err) << joined(args);
        EXPECT_EQ(job.output(), "AB\r\nCD\r\n") << joined(args);
    }
}

TEST(Notes, NumbersWithTextAfterThemAreNamed) {
    const struct {
        std::string fields;
        std::vector<std::string> options;
        std::string output;
        std::string note; // after "korvanex: "
    } cases[] = {
        {"C,6,1O\r\n",
         {"-s"},
         "1\r\n",
         "CONTROL FILE line # 3 (C,6,1O): the field size \"1O\" was read as 1"},
        {"c,1x,5\r\n",
         {"-s"},
         "ABCDE\r\n",
         "CONTROL FILE line # 3 (c,1x,5): the starting byte \"1x\" was read as 1"},
        {"c,1,2\r\n", {"-s", "-n", "1k"}, "AB\r\n", "option -n: \"1k\" was read as 1"},
        {"c,1,2\r\n", {"-s", "-B9x"}, "AB\r\n", "option -B: \"9x\" was read as 9"},
    };
    for (const auto& c : cases) {
        Job job("ABCDE12345\r\n", c.fields);
        RunResult r = job.run(c.options);
        EXPECT_EQ(r.exitCode, 0) << c.note;
        EXPECT_EQ(r.err, "korvanex: " + c.note + "\n");
        EXPECT_EQ(job.output().substr(0, c.output.size()), c.output) << c.note;
    }
    // Plain numbers, trailing blanks and raw sizes with places say nothing.
    Job plain("ABCDE12345\r\n", "C,6,5 \r\nc,1 ,2\r\nz,6,5.2\r\n");
    RunResult r = plain.run({"-s", "-n", "5"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(plain.output(), "12345AB123.45\r\n");
}

// The record, its offset, the field line and the field's bytes; the same
// in the summary, on one thread and on several, past blocks and with a
// tail held back (of a few records, and of more than a block holds, so that
// the failed record is one of those held back).
TEST(Notes, DataErrorSaysWhereItIs) {
    // 60,000 records of 50 bytes: several blocks of the pipeline.
    std::string input;
    for (int i = 0; i < 60000; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%08d%-40s\r\n", i, "NAME");
        input += line;
    }
    const std::size_t failAt = 45678; // from 0
    input.replace(failAt * 50 + 3, 2, "\x01X");
    const std::string fields = "# number, then the name\r\nn,4,5\r\nC,9,10\r\n";
    const std::string note = "korvanex: the data error is in record 45679 at byte offset " +
                             std::to_string(failAt * 50) +
                             " of the input: field line # 4 (n,4,5) holds \"\\x01X678\"\n";
    for (const char* threads : {"1", "4"}) {
        for (const std::vector<std::string>& options : {std::vector<std::string>{"-s"},
                                                        {"-s", "--skip-tail=3"},
                                                        {"-s", "--skip-tail=12000"}}) {
            SCOPED_TRACE(std::string(threads) + " threads, " + joined(options));
            Job job(input, fields);
            std::vector<std::string> args = options;
            args.push_back("--summary=" + job.dir.file("s.json"));
            RunResult r = job.run(threads, args);
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.err, note);
            const nlohmann::json s = nlohmann::json::parse(readFile(job.dir.file("s.json")));
            EXPECT_EQ(s["failed_record"], failAt + 1);
            EXPECT_EQ(s["failed_offset"], failAt * 50);
            EXPECT_EQ(s["failed_field"], 4);
        }
    }

    // A raw field's bytes in hex, a record too short, and no keys without
    // a data error.
    Job packed("AB\x01\xFA\r\nAB\r\n"s, "c,1,2\r\np,3,2\r\n");
    RunResult r = packed.run({"-s", "--summary=" + packed.dir.file("s.json")});
    EXPECT_EQ(r.err, "korvanex: the data error is in record 1 at byte offset 0 of the input: "
                     "field line # 4 (p,3,2) holds \"\\x01\\xFA\"\n");
    // EBCDIC input: a raw field is shown as the input's bytes, not as
    // their translation.
    Job ebcdic("\xC1\xC2\x1A\x3C"s, "c,1,2\r\np,3,2\r\n");
    r = ebcdic.run({"-s", "-e4"});
    EXPECT_EQ(r.err, "korvanex: the data error is in record 1 at byte offset 0 of the input: "
                     "field line # 4 (p,3,2) holds \"\\x1A\\x3C\"\n");
    // A copybook's field has no line of its own: it is named.
    TempDir books;
    books.write("a.cpy", "       01  R.\n           05  AMT   PIC 9(3).\n");
    books.write("a.dat", "12312X");
    r = runKorvanex({"-s", "--copybook=" + books.file("a.cpy"), "--input=" + books.file("a.dat"),
                     "--output=" + books.file("a.out"), "--summary=" + books.file("a.json")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "korvanex: the data error is in record 2 at byte offset 3 of the input: "
                     "field AMT holds \"12X\"\n");
    EXPECT_TRUE(nlohmann::json::parse(readFile(books.file("a.json")))["failed_field"].is_null());
    Job shortRecord("ABCD\r\nAB\r\n", "c,1,2\r\nc,3,2\r\n");
    r = shortRecord.run({"-s", "--summary=" + shortRecord.dir.file("s.json")});
    EXPECT_EQ(r.err, "korvanex: the data error is in record 2 at byte offset 6 of the input: "
                     "field line # 4 (c,3,2) holds \"\", and the record ends after 2 bytes\n");
    EXPECT_EQ(nlohmann::json::parse(readFile(shortRecord.dir.file("s.json")))["failed_record"], 2);
    Job clean("ABCD\r\n", "c,1,2\r\n");
    r = clean.run({"-s", "--summary=" + clean.dir.file("s.json")});
    const nlohmann::json s = nlohmann::json::parse(readFile(clean.dir.file("s.json")));
    EXPECT_TRUE(s["failed_record"].is_null() && s["failed_offset"].is_null() &&
                s["failed_field"].is_null());
}

TEST(Notes, NulRecordWithBytesAfterIt) {
    const std::string fields = "c,1,2\r\n";
    // Last in the file: nothing was lost.
    Job last("AB\r\n\0\0\r\n"s, fields);
    RunResult r = last.run({"-s"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    // From a pipe the bytes after it are not known.
    Job piped("AB\r\n\0\0\r\nCD\r\n"s, fields);
    RunOptions options;
    options.input = piped.input();
    r = runKorvanex({"-s", "--input=-", piped.control}, options);
    EXPECT_EQ(r.err, "korvanex: INPUT FILE standard input: record 2 at byte offset 4 starts with "
                     "NUL and ended the input; the rest of the input was not read; "
                     "--nul-records=data reads them\n");
    // Fixed-length records count the same way; read as data, no note.
    Job fixed("ABCD\0BCDEFGH"s, fields);
    r = fixed.run({"-s", "-b4"});
    EXPECT_EQ(r.err, "korvanex: INPUT FILE " + fixed.dir.file("in.dat") +
                         ": record 2 at byte offset 4 starts with NUL and ended the input; 8 "
                         "byte(s) were not read; --nul-records=data reads them\n");
    r = fixed.run({"-s", "-b4", "--nul-records=data"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(fixed.output(), std::string("AB\0B"
                                          "EF",
                                          6));
}

TEST(Notes, QuietLeavesOnlyErrors) {
    // A run with two notes' causes: nothing at all is printed.
    Job job("AB1\nCD2\n", "c,1,2\r\nC,1,1x\r\n");
    RunResult r = job.run({"--quiet", "-n", "5z"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(job.output(), "ABA\r\n");
    // An error is still said, and the summary still written.
    Job failing("AB\r\n", "n,1,2\r\n");
    r = failing.run({"--quiet", "--summary=" + failing.dir.file("s.json")});
    EXPECT_EQ(r.exitCode, 2);
    // The error screen, and no banner or notice (the screen, let go of,
    // ends with the cursor's line).
    EXPECT_EQ(r.out.substr(0, nonNumericScreen.size()), nonNumericScreen);
    EXPECT_EQ(r.out.find_first_not_of('\n', nonNumericScreen.size()), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(nlohmann::json::parse(readFile(failing.dir.file("s.json")))["ending"], "data-error");
    r = runKorvanex({"--quiet", failing.dir.file("none.ctl")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find(" Failed to open CONTROL FILE"), std::string::npos) << r.out;
}

TEST(Notes, CommentLinesInTheControlFile) {
    Job job("ABCD\r\n", "# the first two bytes\r\nc,1,2\r\n   # then the rest\r\nc,3,0\r\n");
    RunResult r = job.run({"-s", "-d"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(job.output(), "\"AB\",\"CD\"\r\n");
    // A comment keeps its line's number in messages.
    Job bad("ABCD\r\n", "# a comment\r\nx,1,2\r\n");
    r = bad.run({"-s"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("CONTROL FILE ERROR : Invalid field type in line # 4\n"),
              std::string::npos)
        << r.out;
}

} // namespace
