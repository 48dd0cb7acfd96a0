// Whole runs of the field engine: the output file byte for byte, the
// printed text and the exit code, for the customer and short-record jobs,
// every field type, data errors, NUL bytes and long records, the bundled
// example, and the output forms of --csv, --delimiter and --output-lines.

#include "job.h"
#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using std::string_literals::operator""s;

namespace {

const std::string opening = banner + pleaseWait;

const std::string customerFields = "C,1,10\r\nN,11,6,>,100\r\nu,17,2,=,NY\r\n";
const std::string customerInput = "ACME CORP 000250NY\r\n"
                                  "BETA LTD  000075NY\r\n"
                                  "GAMMA INC 001200ny\r\n"
                                  "DELTA CO  0012X5NY\r\n"
                                  "EPSILON   A00300NY\r\n";

TEST(EngineRun, CustomersStopAtTheNonNumericField) {
    Job job(customerInput, customerFields);
    RunResult r = job.run({"-s"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, opening + nonNumericScreen + contactNotice);
    EXPECT_EQ(r.err, "korvanex: the data error is in record 5 at byte offset 80 of the input: "
                     "field line # 4 (N,11,6,>,100) holds \"A00300\"\n");
    EXPECT_EQ(job.output(), "ACME CORP250NY\r\n");
}

TEST(EngineRun, CustomersInEveryOutputForm) {
    struct Case {
        std::vector<std::string> options;
        std::string bytes;
    } cases[] = {
        {{"-s", "-X"}, "ACME CORP250NY\r\n"},
        {{"-s", "-X", "-d"}, "\"ACME CORP\",250,\"NY\"\r\n"},
        {{"-s", "-X", "-d", "-a"}, "\"ACME CORP\",250,\"NY\",\r\n"},
        {{"-s", "-X", "-d", "-A"}, "\"ACME CORP\",250,\"NY\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.size());
        Job job(customerInput, customerFields);
        RunResult r = job.run(c.options);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, opening + summary(5, 1, 1) + contactNotice);
        EXPECT_EQ(job.output(), c.bytes);
    }
}

TEST(EngineRun, ShortRecords) {
    const std::string input = "ABC1234\r\nABCX1\r\nABC\r\n";
    const std::string fields = "c,1,3\r\nn,4,4\r\n";
    {
        Job job(input, fields);
        RunResult r = job.run({"-s", "-X"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, opening + summary(3, 1, 3) + contactNotice);
        EXPECT_EQ(job.output(), "ABC1234\r\n");
    }
    {
        Job job(input, fields);
        RunResult r = job.run({"-s"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, opening + shortRecordScreen + contactNotice);
        EXPECT_EQ(job.output(), "ABC1234\r\n");
    }
}

TEST(EngineRun, EveryFailedCheckOfADroppedRecordIsCounted) {
    // With -X a record whose first field fails is dropped, and the checks of
    // its other fields are still counted: a number that is one blank fails
    // there as it fails in a record that is otherwise good.
    Job job("AB \r\n12 \r\n", "n,1,2\r\nn,3,1\r\n");
    RunResult r = job.run({"-s", "-X"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, opening + summary(2, 0, 3) + contactNotice);
    EXPECT_EQ(job.output(), "");
}

TEST(EngineRun, OneFieldOfEachType) {
    const std::string fields = "c,1,4\r\nC,5,6\r\nU,11,5\r\nl,16,3\r\nN,19,5\r\nF,24,9\r\n"
                               "f,33,6\r\nn,39,4\r\n";
    const std::string input = "Ab   xY z  abc QrS00042$0,001.50  $7   -05\r\n";
    {
        Job job(input, fields);
        EXPECT_EQ(job.run({"-s"}).exitCode, 0);
        EXPECT_EQ(job.output(), "Ab  xY zABCqrs421.507-05\r\n");
    }
    {
        Job job(input, fields);
        EXPECT_EQ(job.run({"-s", "-d"}).exitCode, 0);
        EXPECT_EQ(job.output(), "\"Ab  \",\"xY z\",\"ABC\",\"qrs\",42,1.50,7,-05\r\n");
    }
}

TEST(EngineRun, NumericConditionsWithValuesPast64Bits) {
    // Numbers of 19 and 20 digits on both sides of 2^63 and 10^19, and two
    // short ones, in ascending order.  Each is taken as the selection value
    // in turn, with each operator, over records holding all of them: no
    // reading of the value or of a field wraps.
    const std::vector<std::string> ascending = {
        "-10000000000000000000",
        "-9999999999999999999",
        "-9223372036854775809",
        "-9223372036854775808",
        "5",
        "7",
        "9223372036854775807",
        "9223372036854775808",
        "9999999999999999999",
        "10000000000000000000",
    };
    const std::size_t inputOrder[] = {4, 9, 0, 5, 7, 2, 6, 3, 8, 1};
    std::string input;
    for (std::size_t i : inputOrder)
        input += ascending[i] + "\r\n";
    const std::pair<std::string, bool (*)(std::size_t, std::size_t)> operators[] = {
        {"<", [](std::size_t record, std::size_t value) { return record < value; }},
        {">", [](std::size_t record, std::size_t value) { return record > value; }},
        {"=", [](std::size_t record, std::size_t value) { return record == value; }},
        {"<>", [](std::size_t record, std::size_t value) { return record != value; }},
    };
    for (std::size_t value = 0; value < ascending.size(); ++value) {
        for (const auto& [op, holds] : operators) {
            std::string expected;
            for (std::size_t i : inputOrder)
                if (holds(i, value)) expected += ascending[i] + "\r\n";
            for (const char* type : {"n", "F"}) {
                const std::string line = std::string(type) + ",1,0," + op + "," + ascending[value];
                SCOPED_TRACE(line);
                Job job(input, line + "\r\n");
                RunResult r = job.run({"-s"});
                EXPECT_EQ(r.exitCode, 0);
                EXPECT_EQ(job.output(), expected);
            }
        }
    }
}

TEST(EngineRun, NoFieldLinesGiveOneEmptyRecordPerInputRecord) {
    Job job("A\r\nB\r\nC\r\n", "");
    RunResult r = job.run({"-s", "-d"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, opening + summary(3, 3, 0) + contactNotice);
    EXPECT_EQ(job.output(), "\r\n\r\n\r\n");
}

TEST(EngineRun, FixedLengthRecordsWithNulBytes) {
    // Records of 6 bytes; NUL bytes inside them are data and are copied.
    Job job("AB\0\0"
            "12"
            "CD\0E"
            "\0"
            "5"
            "EF  0"s,
            "c,1,4\r\nN,5,2\r\n");
    RunResult r = job.run({"-s", "-X", "-b6"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, opening + summary(3, 2, 1) + contactNotice);
    // The third record is 5 bytes long, too short for the second field.
    EXPECT_EQ(job.output(), "AB\0\0"
                            "12"
                            "CD\0E"
                            "\0"
                            "5"s);
}

TEST(EngineRun, LongFieldsAndRecords) {
    std::string line(100000, 'x');
    for (std::size_t i = 0; i < line.size(); i += 7)
        line[i] = static_cast<char>('a' + i % 26);
    Job job("short one\r\n" + line + "\r\n", "c,1,0\r\n");
    RunResult r = job.run({"-s", "-d"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(job.output(), "\"short one\"\r\n\"" + line + "\"\r\n");

    Job wide(line + "\r\n", "u,1,40000\r\nc,40001,0\r\n");
    EXPECT_EQ(wide.run({"-s"}).exitCode, 0);
    std::string upper = line;
    for (std::size_t i = 0; i < 40000; ++i)
        upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
    EXPECT_EQ(wide.output(), upper + "\r\n");
}

TEST(EngineRun, BundledExample) {
    // As `make demo` runs it, in stealth mode, in a copy of the folder.
    TempDir dir;
    const std::string examples = std::string(KORVANEX_SOURCE_DIR) + "/examples/";
    dir.write("customers.ctl", readFile(examples + "customers.ctl"));
    dir.write("customers.dat", readFile(examples + "customers.dat"));
    RunOptions options;
    options.cwd = dir.path;
    RunResult r = runKorvanex({"-s", "-d", "customers.ctl"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, opening + summary(12, 6, 0) + contactNotice);
    EXPECT_EQ(readFile(dir.file("customers.csv")), readFile(examples + "customers.csv.expected"));
}

// With -X a record too short for a field is counted and dropped, and its
// fields are not cut out: fields that reach a gigabyte past short records
// take no memory, on one thread and shared among threads alike.
TEST(EngineRun, FieldsFarPastShortRecordsTakeNoMemory) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "no address-space limit under ThreadSanitizer; the other builds run it";
#endif
    const std::string farField = "c,10,1000000000\r\n";
    const std::string fields =
        "c,1,3\r\n" + farField + "n,4,2\r\n" + farField + farField + farField;
    for (int records : {20, 5000}) {
        SCOPED_TRACE(std::to_string(records) + " records");
        // Every record is short for the four far fields; every other one
        // also fails the numeric test.
        std::string input;
        for (int i = 0; i < records; ++i)
            input += i % 2 ? "ABCxy\r\n" : "ABC12 rest\r\n";
        Job job(input, fields);
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer needs far more address space than the limit would
        // leave; its allocator refuses any block over 64 MB instead.
        const std::string limit = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
                                  "max_allocation_size_mb=64\"; export ASAN_OPTIONS; ";
#else
        const std::string limit = "ulimit -v 1000000 || exit 99; ";
#endif
        RunResult r = runProgram(
            {"/bin/sh", "-c", limit + "exec \"$0\" -s -X \"$1\"", korvanexPath(), job.control});
        ASSERT_NE(r.exitCode, 99) << "cannot limit the address space here";
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, opening + summary(records, 0, records * 4 + records / 2) + contactNotice);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(job.output(), "");
    }
}

// The forms of the output records: CSV as a CSV reader reads it back, every
// way of giving the delimiter, and what follows each record, with the rule
// that the line end given last wins.

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args)
        text += (text.empty() ? "" : " ") + arg;
    return text;
}

std::vector<std::string> stealth(std::vector<std::string> options) {
    options.insert(options.begin(), "-s");
    return options;
}

// Python's csv module reads `file` with `delimiter`; gives the rows as JSON,
// or "" when there is no python3 here.
std::string rowsReadBack(const std::string& file, char delimiter) {
    std::string python = commandOutput("command -v python3");
    if (python.empty()) return "";
    python.erase(python.find_last_not_of('\n') + 1);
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
const std::string csvInput = "say \"hi\",x001,50 tail \r\n"
                             "a\rb\nc     000042\"q\"\r\n"
                             "plain     12\"3  x,y\r\n"
                             "semi      7;8   end\r\n"
                             "tab       9\t1   t\r\n"
                             "cr        5\r6   z\r\n"
                             "lf        7\n8   z\r\n";
const std::string csvRows = R"([["say \"hi\",x", "1,50", "tail"], )"
                            R"(["a\rb\nc     ", "42", "\"q\""], )"
                            R"(["plain     ", "12\"3", "x,y"], )"
                            R"(["semi      ", "7;8", "end"], )"
                            R"(["tab       ", "9\t1", "t"], )"
                            R"(["cr        ", "5\r6", "z"], )"
                            R"(["lf        ", "7\n8", "z"]])"
                            "\n";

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
        RunResult r = job.run(stealth(c.options));
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out, banner + pleaseWait + summary(7, 7, 0) + contactNotice);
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
    EXPECT_EQ(job.run({"-s", "--csv"}).exitCode, 0);
    EXPECT_EQ(job.output(), "\"say \"\"hi\"\",x\",\"1,50\",\"tail\"\r\n"
                            "\"a\rb\nc     \",42,\"\"\"q\"\"\"\r\n"
                            "\"plain     \",\"12\"\"3\",\"x,y\"\r\n"
                            "\"semi      \",7;8,\"end\"\r\n"
                            "\"tab       \",9\t1,\"t\"\r\n"
                            "\"cr        \",\"5\r6\",\"z\"\r\n"
                            "\"lf        \",\"7\n8\",\"z\"\r\n");
    if (skipped) GTEST_SKIP() << "python3 is not installed: the rows were not read back";
}

const std::string formsInput = "ACME CORP 000250NY\r\n"
                               "BETA LTD  000075NY\r\n"
                               "ZETA \"Z\"  004100NY\r\n";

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
        Job job(formsInput, customerFields);
        RunResult r = job.run(stealth(c.options));
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(job.output(), c.output);
    }
}

TEST(Delimiter, RefusedValues) {
    const std::string expected =
        "one byte such as ; or |, or \\t for a tab (not a double quote, CR or LF)\n";
    for (const std::string value : {"", "ab", "\\n", "\"", "\n", "\r", "\xC2\xA7"}) {
        SCOPED_TRACE("[" + value + "]");
        Job job(formsInput, customerFields);
        RunResult r = job.run({"-s", "--delimiter=" + value});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "korvanex: invalid value '" + value + "' for --delimiter: " + expected);
        EXPECT_EQ(r.out, contactNotice);
        EXPECT_FALSE(fileExists(job.dir.file("out.dat")));
    }
}

TEST(OutputLines, EachValueAndTheLastGivenWins) {
    const std::string crlf = "ACME CORP250NY\r\nZETA \"Z\"4100NY\r\n";
    const std::string lf = "ACME CORP250NY\nZETA \"Z\"4100NY\n";
    const std::string none = "ACME CORP250NYZETA \"Z\"4100NY";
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
    std::string fixed = formsInput;
    for (std::size_t at; (at = fixed.find("\r\n")) != std::string::npos;)
        fixed.erase(at, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.options));
        Job job(c.fixedLength ? fixed : formsInput, customerFields);
        RunResult r = job.run(stealth(c.options));
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(job.output(), c.output);
    }
    for (const std::string value : {"", "CRLF", "cr", "lfx"}) {
        SCOPED_TRACE("[" + value + "]");
        Job job(formsInput, customerFields);
        RunResult r = job.run({"-s", "--output-lines=" + value});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err,
                  "korvanex: invalid value '" + value + "' for --output-lines: crlf, lf or none\n");
        EXPECT_EQ(r.out, contactNotice);
    }
}

} // namespace
