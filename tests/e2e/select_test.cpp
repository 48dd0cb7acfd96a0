// Whole runs with fields and records chosen by name: --fields and --where
// against the same jobs written as field lines, the fields that --where
// needs but --fields leaves out, the ones it leaves out entirely, and the
// refusals.

#include "job.h"
#include "mainframe_fixtures.h"
#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string opening = banner + pleaseWait;

// EBCDIC records of 23 bytes:
//   1-6   name, text           7-11  packed, 9 digits, 2 places
//   12-17 zoned, sign leading separate, 5 digits, 2 places
//   18-21 binary, 4 bytes      22-23 state, text
constexpr int recordBytes = 23;
const std::string fieldLines = "C,1,6\r\nP,7,5.2\r\nz,12,6.2LS\r\nI,18,4\r\nc,22,2\r\n";

struct Row {
    int64_t amount; // hundredths
    int64_t count;  // hundredths
    int32_t number;
};

Row rowOf(int i) {
    const int64_t n = i;
    return {(n * 7919 % 400000) - 100000, (n * 104729 % 20000) - 10000,
            static_cast<int32_t>(static_cast<uint32_t>(n * 2654435761u))};
}

std::string recordOf(int i) {
    const Row row = rowOf(i);
    std::string name = "CUST" + std::to_string(10 + i % 90);
    std::string count = std::to_string(row.count < 0 ? -row.count : row.count);
    count.insert(0, 5 - count.size(), '0');
    return fixtures::ebcdic(name) +
           fixtures::packed(std::to_string(row.amount < 0 ? -row.amount : row.amount),
                            row.amount < 0 ? 0xD : 0xC, 5) +
           fixtures::zonedSeparate(count, row.count < 0, true, true) +
           fixtures::binary(row.number, 4) + fixtures::ebcdic(i % 3 ? "NY" : "CA");
}

std::string inputOf(int records) {
    std::string input;
    for (int i = 0; i < records; ++i)
        input += recordOf(i);
    return input;
}

const std::vector<std::string> ebcdicOptions = {"-s", "-d", "-E23"};

// A job by name and the same job as field lines give the same bytes, with
// one thread and with several.
TEST(SelectRun, TheSameBytesAsTheFieldLines) {
    const std::string input = inputOf(30000);
    const struct {
        std::vector<std::string> byName;
        std::string lines;
    } cases[] = {
        {{"--fields=F4,F1,F2"}, "I,18,4\r\nC,1,6\r\nP,7,5.2\r\n"},
        {{"--fields=F5"}, "c,22,2\r\n"},
        {{"--where=F2 > 1000.005"},
         "C,1,6\r\nP,7,5.2,>,1000.005\r\nz,12,6.2LS\r\nI,18,4\r\nc,22,2\r\n"},
        {{"--fields=F1,F3", "--where=F3<-5"}, "C,1,6\r\nz,12,6.2LS,<,-5\r\n"},
        {{"--where", "F1 = CUST42", "--fields=F4,F1"}, "I,18,4\r\nC,1,6,=,CUST42\r\n"},
        {{"--where=F5=CA", "--where=F4 < 0"},
         "C,1,6\r\nP,7,5.2\r\nz,12,6.2LS\r\nI,18,4,<,0\r\nc,22,2,=,CA\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        Job byName(input, fieldLines);
        Job byLines(input, c.lines);
        std::vector<std::string> options = ebcdicOptions;
        options.insert(options.end(), c.byName.begin(), c.byName.end());
        RunResult lines = byLines.run("1", ebcdicOptions);
        ASSERT_EQ(lines.exitCode, 0) << lines.out << lines.err;
        const std::string expected = byLines.output();
        ASSERT_FALSE(expected.empty());
        for (const char* threads : {"1", "8"}) {
            SCOPED_TRACE(threads);
            RunResult r = byName.run(threads, options);
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_EQ(r.out, lines.out);
            EXPECT_EQ(byName.output(), expected);
        }
    }
}

// What the field lines cannot say: <= and >=, and a field that is tested
// but not written.
TEST(SelectRun, AFieldTestedButNotWritten) {
    const int records = 3000;
    Job job(inputOf(records), fieldLines);
    std::string expected;
    int kept = 0;
    for (int i = 0; i < records; ++i) {
        const Row row = rowOf(i);
        if (row.amount >= -50000 && row.amount <= 50000 && row.count >= 0) {
            ++kept;
            expected +=
                std::to_string(row.number) + ",\"CUST" + std::to_string(10 + i % 90) + "\"\r\n";
        }
    }
    ASSERT_GT(kept, 100);
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(threads);
        std::vector<std::string> options = ebcdicOptions;
        options.insert(options.end(), {"--fields=F4,F1", "--where=F2 >= -500.00", "--where=F2<=500",
                                       "--where=F3 >= 0"});
        RunResult r = job.run(threads, options);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out, opening + summary(records, kept, 0) + contactNotice);
        EXPECT_EQ(job.output(), expected);
    }
}

// A field that --fields leaves out is not decoded, so its bad bytes fail
// no check; one that --where needs is, and they do.
TEST(SelectRun, LeftOutFieldsAreNotCheckedTestedOnesAre) {
    std::string input = inputOf(4);
    input[1 * recordBytes + 10] = '\xAA'; // the second record's packed amount: no digit
    Job job(input, fieldLines);
    RunResult r = job.run({"-s", "-d", "-E23", "--fields=F1,F5"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, opening + summary(4, 4, 0) + contactNotice);
    EXPECT_EQ(job.output(), "\"CUST10\",\"CA\"\r\n\"CUST11\",\"NY\"\r\n\"CUST12\",\"NY\"\r\n"
                            "\"CUST13\",\"CA\"\r\n");
    r = job.run({"-s", "-d", "-E23", "-X", "--fields=F1,F5", "--where=F2 <> 0"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, opening + summary(4, 3, 1) + contactNotice);
    EXPECT_EQ(job.output(), "\"CUST10\",\"CA\"\r\n\"CUST12\",\"NY\"\r\n\"CUST13\",\"CA\"\r\n");
    r = job.run({"-s", "-d", "-E23", "--fields=F1,F5", "--where=F2 <> 0"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, opening + nonNumericScreen + contactNotice);
}

// --names names the fields as they are read; --fields and --where then use
// those names, and the header, JSON and schema show the fields output only.
TEST(SelectRun, WithNamedOutput) {
    const std::vector<std::string> named = {"--names=NAME,AMOUNT,COUNT,NUMBER,STATE",
                                            "--fields=STATE,NAME", "--where=AMOUNT < -900",
                                            "--where=COUNT < 0"};
    const struct {
        std::vector<std::string> options;
        std::string output;
    } cases[] = {
        {{"-d", "--header"}, "\"STATE\",\"NAME\"\r\n\"CA\",\"CUST10\"\r\n\"NY\",\"CUST11\"\r\n"},
        {{"--json"},
         "{\"STATE\":\"CA\",\"NAME\":\"CUST10\"}\n{\"STATE\":\"NY\",\"NAME\":\"CUST11\"}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.back());
        Job job(inputOf(4), fieldLines);
        std::vector<std::string> options = {"-s", "-E23"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        options.insert(options.end(), named.begin(), named.end());
        RunResult r = job.run(options);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(job.output(), c.output);
    }
    Job job(inputOf(4), fieldLines);
    std::vector<std::string> options = {"-s", "-E23", "--schema=sqlite"};
    options.insert(options.end(), named.begin(), named.end());
    RunResult r = job.run(options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "CREATE TABLE \"out\" (\n    \"STATE\" TEXT,\n    \"NAME\" TEXT\n);\n");
}

// A copybook's names choose as the field lines' F names do: the same bytes
// as the field lines of the same job, with the forms of its signs and
// binary items.
TEST(SelectRun, ByTheNamesOfACopybook) {
    const std::string copybook = "01 CUST-REC.\n"
                                 "   05 CUST-ID    PIC 9(4).\n"
                                 "   05 CUST-NAME  PIC X(6).\n"
                                 "   05 BALANCE    PIC S9(5)V99 SIGN LEADING SEPARATE.\n"
                                 "   05 VISITS     PIC 9(4) COMP-5.\n";
    std::string input;
    for (int i = 0; i < 500; ++i) {
        std::string id = std::to_string(1000 + i);
        std::string cents = std::to_string(i * 7919 % 10000000);
        cents.insert(0, 7 - cents.size(), '0');
        input += id + "NAME" + std::to_string(10 + i % 90) + (i % 3 ? "+" : "-") + cents +
                 static_cast<char>(i & 0xFF) + static_cast<char>(i * 37 >> 8 & 0xFF);
    }
    Job byLines(input, "J,19,2U\r\nZ,11,8.2LS,<,0\r\nC,5,6\r\n");
    RunResult lines = byLines.run({"-s", "--csv", "-B20"});
    ASSERT_EQ(lines.exitCode, 0) << lines.out << lines.err;
    ASSERT_FALSE(byLines.output().empty());
    TempDir dir;
    const std::string copybookFile = dir.write("cust.cpy", copybook);
    RunResult r =
        runKorvanex({"-s", "--csv", "--copybook=" + copybookFile, "--copybook-format=free",
                     "--copybook-binary=comp5-little", "--input=" + byLines.dir.file("in.dat"),
                     "--output=" + dir.file("out.csv"), "--fields=VISITS,BALANCE,CUST-NAME",
                     "--where=BALANCE < 0"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(readFile(dir.file("out.csv")), byLines.output());
}

// Records with binary fields are data when they start with NUL, whichever
// fields are output.
TEST(SelectRun, LeavingOutTheBinaryFieldsKeepsRecordsThatStartWithNul) {
    using std::string_literals::operator""s;
    Job job("\0\0ABCD\0\x07"
            "EFGH"s,
            "I,1,2\r\nc,3,4\r\n");
    RunResult r = job.run({"-s", "-B6", "--fields=F2"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(job.output(), "ABCD\r\nEFGH\r\n");
}

// Texts compare without their trailing blanks; numbers written as text
// compare with their fraction, where a field line reads the integer only.
TEST(SelectRun, TextsAndNumbersOfTextFiles) {
    Job job("NY    12.75\r\nNY    12.25\r\n NY   13.00\r\nNYC    1.00\r\n", "c,1,6\r\nn,7,5\r\n");
    const struct {
        std::vector<std::string> options;
        std::string output;
    } cases[] = {
        {{"--where=F1 = NY"}, "\"NY    \",12.75\r\n\"NY    \",12.25\r\n"},
        {{"--where=F1 > NY"}, "\"NYC   \",1.00\r\n"},
        {{"--where=F1 < NY"}, "\" NY   \",13.00\r\n"},
        {{"--where=F2 > 12.5"}, "\"NY    \",12.75\r\n\" NY   \",13.00\r\n"},
        {{"--where=F2 = 12.250", "--fields=F2"}, "12.25\r\n"},
        {{"--where=F2 <= 1"}, "\"NYC   \",1.00\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.front());
        std::vector<std::string> options = {"-s", "-d"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        RunResult r = job.run(options);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(job.output(), c.output);
    }
}

// A text of n N f F that --where tests and that is no decimal number fails
// the field's data check, as in --json, whether the field is output or not.
TEST(SelectRun, ANumberFieldThatIsNoNumberFailsItsCheck) {
    Job job("   3xA\r\n12e3 B\r\n  1-2C\r\n   ..D\r\n    5E\r\n12.50F\r\n", "n,1,5\r\nc,6,1\r\n");
    const struct {
        std::vector<std::string> options;
        std::string output;
        int bad;
    } cases[] = {
        {{"--where=F1 > 2"}, "5,\"E\"\r\n12.50,\"F\"\r\n", 4},
        {{"--where=F1 <= 2"}, "", 4},
        {{"--where=F1 <> 0", "--fields=F2"}, "\"E\"\r\n\"F\"\r\n", 4},
    };
    Job amounts("$1,234.50\r\n 12AB    \r\n", "f,1,9\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.back());
        std::vector<std::string> options = {"-s", "-X", "-d"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        RunResult r = job.run(options);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out, opening + summary(6, c.output.empty() ? 0 : 2, c.bad) + contactNotice);
        EXPECT_EQ(job.output(), c.output);
    }
    RunResult r = job.run({"-s", "-d", "--where=F1 > 2"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, opening + nonNumericScreen + contactNotice);
    // An amount's "$" and "," are not its text's: it is a number.
    r = amounts.run({"-s", "-X", "-d", "--where=F1 > 1000"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, opening + summary(2, 1, 1) + contactNotice);
    EXPECT_EQ(amounts.output(), "1234.50\r\n");
}

// With --utf8 a text value is written as the output shows it, in UTF-8,
// and compared as the field's bytes in its code page; without it, as the
// bytes themselves.  < and > order by those bytes.
TEST(SelectRun, Utf8TextIsComparedAsWritten) {
    // "Zürich" and "Bern  " in code page 037; "€A    " in 1140.
    Job job("\xe9\xdc\x99\x89\x83\x88\xc2\x85\x99\x95\x40\x40", "c,1,6\r\n");
    Job euro("\x9f\xc1\x40\x40\x40\x40\xc1\xc1\x40\x40\x40\x40", "c,1,6\r\n");
    const std::string refused = "korvanex: invalid value 'F1 = Z\xfcrich' for --where: with "
                                "--utf8 the value is the text as the output shows it, and ";
    const struct {
        const Job& job;
        std::vector<std::string> options;
        std::string output; // or the message
    } cases[] = {
        {job, {"--codepage=037", "--utf8", "--where=F1 = Z\xc3\xbcrich"}, "\"Z\xc3\xbcrich\"\r\n"},
        {job, {"--codepage=037", "--utf8", "--where=F1 > Zz"}, "\"Z\xc3\xbcrich\"\r\n"},
        {job, {"--codepage=037", "--utf8", "--where=F1 <> Bern"}, "\"Z\xc3\xbcrich\"\r\n"},
        {job, {"--codepage=037", "--where=F1 = Z\xfcrich"}, "\"Z\xfcrich\"\r\n"},
        {euro,
         {"--codepage=1140", "--utf8",
          "--where=F1 = \xe2\x82\xac"
          "A"},
         "\"\xe2\x82\xac"
         "A    \"\r\n"},
        {job,
         {"--codepage=037", "--utf8", "--where=F1 = Z\xfcrich"},
         refused + "it is not UTF-8 text\n"},
        {job,
         {"--codepage=037", "--utf8", "--where=F1 = Z\xe2\x82\xac"},
         "korvanex: invalid value 'F1 = Z\xe2\x82\xac' for --where: with --utf8 the value is the "
         "text as the output shows it, and '\xe2\x82\xac' is no character of the code page, which "
         "the field holds\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.back());
        std::vector<std::string> options = {"-s", "-d", "-E6"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        RunResult r = c.job.run(options);
        if (c.output.starts_with("korvanex:")) {
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.err, c.output);
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(c.job.output(), c.output);
    }
    // ASCII input: the bytes from 0x80 up are Latin-1.
    Job latin("Z\xfcrichBern  ", "c,1,6\r\n");
    RunResult r = latin.run({"-s", "-d", "-B6", "--utf8", "--where=F1 = Z\xc3\xbcrich"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(latin.output(), "\"Z\xc3\xbcrich\"\r\n");
}

// Every refusal: one line on standard error, exit 2, no output file.
TEST(SelectRun, RefusalsNameTheFault) {
    const struct {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--fields="},
         "korvanex: invalid value '' for --fields: field names separated by commas, such as "
         "NAME,AMOUNT or F1,F3\n"},
        {{"--fields=F1,,F2"},
         "korvanex: invalid value 'F1,,F2' for --fields: field names separated by commas, such "
         "as NAME,AMOUNT or F1,F3\n"},
        {{"--where=F2 ~ 5"},
         "korvanex: invalid value 'F2 ~ 5' for --where: NAME OP VALUE, with OP one of = <> < > "
         "<= >=, such as 'AMOUNT > 100'\n"},
        {{"--where=F2"},
         "korvanex: invalid value 'F2' for --where: NAME OP VALUE, with OP one of = <> < > <= "
         ">=, such as 'AMOUNT > 100'\n"},
        // A mistyped operator on a text field, as on a number field.
        {{"--where=F1 == CUST10"},
         "korvanex: invalid value 'F1 == CUST10' for --where: NAME OP VALUE, with OP one of = <> "
         "< > <= >=, such as 'AMOUNT > 100'\n"},
        {{"--where=F5 => NY"},
         "korvanex: invalid value 'F5 => NY' for --where: NAME OP VALUE, with OP one of = <> < > "
         "<= >=, such as 'AMOUNT > 100'\n"},
        {{"--where=F5 =<NY"},
         "korvanex: invalid value 'F5 =<NY' for --where: NAME OP VALUE, with OP one of = <> < > "
         "<= >=, such as 'AMOUNT > 100'\n"},
        {{"--where=F2 == 5"},
         "korvanex: invalid value 'F2 == 5' for --where: NAME OP VALUE, with OP one of = <> < > "
         "<= >=, such as 'AMOUNT > 100'\n"},
        {{"--fields=F1,F9"},
         "korvanex: no field named 'F9' in --fields; the nearest: F1, F2, F3\n"},
        {{"--fields=F1,F1"}, "korvanex: field 'F1' is named twice in --fields\n"},
        {{"--where=f2 > 5"},
         "korvanex: no field named 'f2' in --where 'f2 > 5'; the nearest: F2, F1, F3\n"},
        {{"--where=F2 > 5,5"},
         "korvanex: invalid value 'F2 > 5,5' for --where: F2 is a number, so the value must be a "
         "decimal number such as -12.50\n"},
        {{"--where=F4 >= -"},
         "korvanex: invalid value 'F4 >= -' for --where: F4 is a number, so the value must be a "
         "decimal number such as -12.50\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Job job(inputOf(3), fieldLines);
        std::vector<std::string> options = ebcdicOptions;
        options.insert(options.end(), c.options.begin(), c.options.end());
        RunResult r = job.run(options);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, c.message);
        EXPECT_FALSE(fileExists(job.dir.file("out.dat")));
    }
}

} // namespace
