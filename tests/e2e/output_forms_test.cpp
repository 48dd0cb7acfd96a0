// The forms of the output records: CSV as a CSV reader reads it back, every
// way of giving the delimiter, and what follows each record, with the rule
// that the line end given last wins.

#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A job in its own folder: in.dat holds `input`, job.ctl names it, out.dat
// and the field lines.
struct Job {
    TempDir dir;
    std::string control;
    // The control file is CR LF lines: the input path, the output path, then the field lines as
    // the test gives them, which must bring their own line ends.
    Job(const std::string& input, const std::string& fieldLines) {
        dir.write("in.dat", input);
        control = dir.write("job.ctl", dir.file("in.dat") + "\r\n" + dir.file("out.dat") + "\r\n" +
                                           fieldLines);
    }
    RunResult run(std::vector<std::string> options) const {
        // The options under test stand between -s and the control file, in the order given. That
        // order matters in OutputLines, and a value given as its own argument stays right behind
        // its option.
        options.insert(options.begin(), "-s");
        options.push_back(control);
        return runKorvanex(options);
    }
    std::string output() const { return readFile(dir.file("out.dat")); }
};

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args)
        text += (text.empty() ? "" : " ") + arg;
    return text;
}

// Python's csv module reads `file` with `delimiter`; gives the rows as JSON,
// or "" when there is no python3 here.
std::string rowsReadBack(const std::string& file, char delimiter) {
    // The shell's answer ends in a newline that must not become part of the program's path: for
    // "/usr/bin/python3\n" the last other byte is at 15, so everything from 16 on is erased.
    std::string python = commandOutput("command -v python3");
    if (python.empty()) return "";
    python.erase(python.find_last_not_of('\n') + 1);
    // newline='' hands CR and LF inside a quoted field to the reader unchanged, and strict=True
    // turns malformed CSV into an exception, so bad quoting shows as a nonzero exit code instead
    // of being read leniently.
    RunResult r = runProgram(
        {python, "-c",
         "import csv, json, sys\n"
         "with open(sys.argv[1], newline='') as f:\n"
         "    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2], strict=True))))\n",
         file, std::string(1, delimiter)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// Fields holding quotes, commas, semicolons, tabs, CR and LF.  The first
// ten bytes are a string field as they are, the next six a number (zeros
// stripped), the rest a trimmed string.
const std::string csvFields = "c,1,10\r\nN,11,6\r\nC,17,0\r\n";
// The first line splits after ten bytes into say "hi",x then 001,50 then the rest. The second
// holds a lone CR and a lone LF, which do not end a record: only CR LF does. Lines three to five
// put a quote, a semicolon and a tab into the number field.
const std::string csvInput = "say \"hi\",x001,50 tail \r\n"
                             "a\rb\nc     000042\"q\"\r\n"
                             "plain     12\"3  x,y\r\n"
                             "semi      7;8   end\r\n"
                             "tab       9\t1   t\r\n";
// Compared as text, so it follows json.dumps to the byte: a comma and a space between items, \r,
// \n and \t as escapes, and the newline that print adds. Rows hold no delimiter of their own, so
// one constant serves every case.
const std::string csvRows = R"([["say \"hi\",x", "1,50", "tail"], )"
                            R"(["a\rb\nc     ", "42", "\"q\""], )"
                            R"(["plain     ", "12\"3", "x,y"], )"
                            R"(["semi      ", "7;8", "end"], )"
                            R"(["tab       ", "9\t1", "t"]])"
                            "\n";

// The input holds a comma, a semicolon and a tab inside fields, so in the first three cases some
// field contains the delimiter in use and reads back whole only if it was quoted. The cases also
// give --csv before and after --delimiter, and together with -d.
TEST(CsvOutput, ReadBackByACsvReaderWithEveryDelimiter) {
    struct {
        std::vector<std::string> options;
        char delimiter;
    } const cases[] = {
        {{"--csv"}, ','},
        {{"--csv", "--delimiter=;"}, ';'},
        {{"--delimiter", "\\t", "--csv"}, '\t'},
        {{"-d", "--csv", "--delimiter=|"}, '|'},
    };
    bool skipped = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.options));
        Job job(csvInput, csvFields);
        RunResult r = job.run(c.options);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        // Five counted records show that the lone CR and LF in the second line did not split it.
        EXPECT_EQ(r.out, banner + pleaseWait + summary(5, 5, 0) + contactNotice);
        const std::string rows = rowsReadBack(job.dir.file("out.dat"), c.delimiter);
        if (rows.empty()) {
            skipped = true;
        } else {
            EXPECT_EQ(rows, csvRows);
        }
    }
    // The bytes, with commas: quotes doubled, numbers quoted only when they
    // hold a comma, a quote, CR or LF.
    Job job(csvInput, csvFields);
    EXPECT_EQ(job.run({"--csv"}).exitCode, 0);
    // String fields are quoted even when plain, like "tail". Among the numbers, 42, 7;8 and the
    // one with a tab stay bare because the delimiter here is a comma, while 12"3 becomes "12""3".
    EXPECT_EQ(job.output(), "\"say \"\"hi\"\",x\",\"1,50\",\"tail\"\r\n"
                            "\"a\rb\nc     \",42,\"\"\"q\"\"\"\r\n"
                            "\"plain     \",\"12\"\"3\",\"x,y\"\r\n"
                            "\"semi      \",7;8,\"end\"\r\n"
                            "\"tab       \",9\t1,\"t\"\r\n");
    // Skipping comes last so that the exit codes, the counts and the exact bytes are still checked
    // on a host without python3.
    if (skipped) GTEST_SKIP() << "python3 is not installed: the rows were not read back";
}

// The second record's 75 fails the condition >100, so two of the three records come out. The
// fields cover 10 + 6 + 2 = 18 bytes, the record length that OutputLines passes to -b and -B.
const std::string customerFields = "C,1,10\r\nN,11,6,>,100\r\nu,17,2,=,NY\r\n";
const std::string customerInput = "ACME CORP 000250NY\r\n"
                                  "BETA LTD  000075NY\r\n"
                                  "ZETA \"Z\"  004100NY\r\n";

// A delimiter alone gives quoted strings but leaves inner quotes as they are, so ZETA "Z" gets
// doubled quotes only in the --csv case. With -a a delimiter also follows the last field. A tab
// may come as the byte itself or as backslash and t, while a single backslash stands for itself.
TEST(Delimiter, EveryFormWithAndWithoutCsv) {
    struct {
        std::vector<std::string> options;
        std::string output;
    } const cases[] = {
        {{"--delimiter=;"}, "\"ACME CORP\";250;\"NY\"\r\n\"ZETA \"Z\"\";4100;\"NY\"\r\n"},
        {{"--delimiter", "|"}, "\"ACME CORP\"|250|\"NY\"\r\n\"ZETA \"Z\"\"|4100|\"NY\"\r\n"},
        {{"--delimiter=\\t"}, "\"ACME CORP\"\t250\t\"NY\"\r\n\"ZETA \"Z\"\"\t4100\t\"NY\"\r\n"},
        {{"--delimiter=\t", "-a"},
         "\"ACME CORP\"\t250\t\"NY\"\t\r\n\"ZETA \"Z\"\"\t4100\t\"NY\"\t\r\n"},
        {{"-d", "--delimiter=,"}, "\"ACME CORP\",250,\"NY\"\r\n\"ZETA \"Z\"\",4100,\"NY\"\r\n"},
        {{"--delimiter=;", "--csv", "-a"},
         "\"ACME CORP\";250;\"NY\";\r\n\"ZETA \"\"Z\"\"\";4100;\"NY\";\r\n"},
        {{"--delimiter=\\"}, "\"ACME CORP\"\\250\\\"NY\"\r\n\"ZETA \"Z\"\"\\4100\\\"NY\"\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.options));
        // A new folder for each case, so an out.dat left by an earlier case can't pass for this
        // one's.
        Job job(customerInput, customerFields);
        RunResult r = job.run(c.options);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(job.output(), c.output);
    }
}

TEST(Delimiter, RefusedValues) {
    const std::string expected =
        "one byte such as ; or |, or \\t for a tab (not a double quote, CR or LF)\n";
    // The limit is one byte, not one character: the last value is a single character in UTF-8 but
    // two bytes long. Backslash and n is refused too, since \t is the only escape the message
    // offers.
    for (const std::string value : {"", "ab", "\\n", "\"", "\n", "\r", "\xC2\xA7"}) {
        SCOPED_TRACE("[" + value + "]");
        Job job(customerInput, customerFields);
        RunResult r = job.run({"--delimiter=" + value});
        EXPECT_EQ(r.exitCode, 2);
        // The refused value is repeated unchanged, so for LF the message itself runs over two
        // lines.
        EXPECT_EQ(r.err, "korvanex: invalid value '" + value + "' for --delimiter: " + expected);
        EXPECT_EQ(r.out, contactNotice);
        // The refusal comes before the output file is created.
        EXPECT_FALSE(fileExists(job.dir.file("out.dat")));
    }
}

TEST(OutputLines, EachValueAndTheLastGivenWins) {
    const std::string crlf = "ACME CORP250NY\r\nZETA \"Z\"4100NY\r\n";
    const std::string lf = "ACME CORP250NY\nZETA \"Z\"4100NY\n";
    const std::string none = "ACME CORP250NYZETA \"Z\"4100NY";
    // -A and -b also set the line end to none, and -B sets it to CR LF, so each of them overrides
    // an earlier --output-lines and is overridden by a later one.
    struct {
        std::vector<std::string> options;
        bool fixedLength; // the records without CR LF, for -b and -B
        std::string output;
    } const cases[] = {
        {{"--output-lines=crlf"}, false, crlf},
        {{"--output-lines=lf"}, false, lf},
        {{"--output-lines", "none"}, false, none},
        {{"--output-lines=lf", "-A"}, false, none},
        {{"-A", "--output-lines=lf"}, false, lf},
        {{"--output-lines=none", "--output-lines=crlf"}, false, crlf},
        {{"-b18", "--output-lines=lf"}, true, lf},
        {{"--output-lines=lf", "-b18"}, true, none},
        {{"--output-lines=lf", "-B", "18"}, true, crlf},
        {{"-B18", "--output-lines=none"}, true, none},
        {{"-d", "--output-lines=lf"},
         false,
         "\"ACME CORP\",250,\"NY\"\n\"ZETA \"Z\"\",4100,\"NY\"\n"},
    };
    // Taking out the three CR LF pairs turns 60 bytes into 54, three records of exactly 18. Left
    // in, the line ends would count as data and shift each record after the first by two more
    // bytes.
    std::string fixed = customerInput;
    for (std::size_t at; (at = fixed.find("\r\n")) != std::string::npos;)
        fixed.erase(at, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.options));
        Job job(c.fixedLength ? fixed : customerInput, customerFields);
        RunResult r = job.run(c.options);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(job.output(), c.output);
    }
    // The value must match whole and in lower case: neither the start of a valid word (cr) nor a
    // valid word with more behind it (lfx) is taken.
    for (const std::string value : {"", "CRLF", "cr", "lfx"}) {
        SCOPED_TRACE("[" + value + "]");
        Job job(customerInput, customerFields);
        RunResult r = job.run({"--output-lines=" + value});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err,
                  "korvanex: invalid value '" + value + "' for --output-lines: crlf, lf or none\n");
        EXPECT_EQ(r.out, contactNotice);
    }
}

} // namespace
