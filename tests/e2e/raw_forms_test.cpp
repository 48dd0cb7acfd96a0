// Whole runs on the forms of zoned and binary fields written after the
// length: zoned signs leading, leading separate and trailing separate;
// binary least significant byte first and unsigned; in EBCDIC and ASCII,
// fixed and delimited, with exact conditions and failed checks.

#include "job.h"
#include "mainframe_fixtures.h"
#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using std::string_literals::operator""s;

namespace {

const std::string opening = banner + pleaseWait;

std::string reversed(std::string s) {
    return std::string(s.rbegin(), s.rend());
}

// One EBCDIC record:
//   1-4   name, text                  5-9   zoned, sign leading (L), 5.2
//   10-15 zoned, leading separate 6.2 16-21 zoned, trailing separate 6.2
//   22-25 binary little-endian, 4     26-27 binary unsigned, 2
//   28-35 binary little-endian unsigned, 8
struct Row {
    std::string name;
    std::string leading; // 5 digits
    bool leadingNegative;
    std::string separate; // 5 digits, for both separate forms
    bool separateNegative;
    int32_t little;
    uint16_t unsignedSmall;
    uint64_t unsignedBig;
};

std::string littleEndian(uint64_t bits, std::size_t bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i, bits >>= 8)
        out += static_cast<char>(bits & 0xFF);
    return out;
}

std::string ebcdicRecord(const Row& r) {
    return fixtures::ebcdic(r.name) + fixtures::zonedLeading(r.leading, r.leadingNegative, true) +
           fixtures::zonedSeparate(r.separate, r.separateNegative, true, true) +
           fixtures::zonedSeparate(r.separate, r.separateNegative, true, false) +
           littleEndian(static_cast<uint32_t>(r.little), 4) +
           reversed(littleEndian(r.unsignedSmall, 2)) + littleEndian(r.unsignedBig, 8);
}

const std::string formLines = "C,1,4\r\n"
                              "Z,5,5.2L\r\n"
                              "z,10,6.2LS\r\n"
                              "Z,16,6.2TS\r\n"
                              "J,22,4\r\n"
                              "I,26,2U\r\n"
                              "j,28,8U\r\n";

const std::vector<Row> rows = {
    {"ANNA", "00125", true, "00007", true, -1, 65535, 18446744073709551615ULL},
    {"BERT", "99999", false, "12345", false, 2147483647, 0, 9223372036854775808ULL},
    {"CARL", "00000", true, "00000", true, -2147483647 - 1, 32768, 0},
};

const std::vector<std::vector<std::string>> rowTexts = {
    {"ANNA", "-1.25", "-000.07", "-0.07", "-1", "65535", "18446744073709551615"},
    {"BERT", "999.99", "123.45", "123.45", "2147483647", "0", "09223372036854775808"},
    {"CARL", "0.00", "000.00", "0.00", "-2147483648", "32768", "00000000000000000000"},
};

std::string allRecords() {
    std::string input;
    for (const Row& r : rows)
        input += ebcdicRecord(r);
    return input;
}

TEST(RawFormsRun, EveryFormFixedAndDelimited) {
    Job job(allRecords(), formLines);
    RunResult r = job.run({"-s", "-E35"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, opening + summary(3, 3, 0) + contactNotice);
    std::string fixed, delimited;
    for (const auto& texts : rowTexts) {
        for (const std::string& t : texts)
            fixed += t;
        fixed += "\r\n";
        delimited += "\"" + texts[0] + "\"";
        for (std::size_t i = 1; i < texts.size(); ++i)
            delimited += "," + texts[i];
        delimited += "\r\n";
    }
    EXPECT_EQ(job.output(), fixed);
    r = job.run({"-s", "-d", "-E35"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(job.output(), delimited);
}

// Conditions compare the decoded value exactly, fraction and all 20
// digits of an unsigned 8-byte field included.
TEST(RawFormsRun, ConditionsOnTheForms) {
    const struct {
        std::string line;
        std::string names; // the records kept
    } cases[] = {
        {"Z,5,5.2L,<,0", "ANNA"},
        {"Z,5,5.2L,=,-0", "CARL"},
        {"z,10,6.2LS,=,-0.07", "ANNA"},
        {"Z,16,6.2TS,>,-0.069999", "BERTCARL"},
        {"J,22,4,<,-1", "CARL"},
        {"I,26,2U,>,32767", "ANNACARL"},
        {"j,28,8U,>,9223372036854775807", "ANNABERT"},
        {"j,28,8U,=,18446744073709551615", "ANNA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Job job(allRecords(), "C,1,4\r\n" + c.line + "\r\n");
        RunResult r = job.run({"-s", "-E35"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        std::string names;
        const std::string out = job.output();
        for (std::size_t at = 0; at < out.size(); at = out.find("\r\n", at) + 2)
            names += out.substr(at, 4);
        EXPECT_EQ(names, c.names);
    }
}

// ASCII data: the separate signs are "+" and "-", and p to y the negative
// digits of a sign in a zone.
TEST(RawFormsRun, AsciiSignsInLines) {
    Job job("-0125"
            "0012p"
            "p2345"
            "99+\r\n"
            "+0000"
            "0000y"
            "12345"
            "01-\r\n"
            "00001"
            "0001}"
            "y0000"
            "00-\r\n"s,
            "z,1,5.2LS\r\nZ,6,5\r\nZ,11,5L\r\nz,16,3TS\r\n");
    RunResult r = job.run({"-s", "-d", "-X"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The third record's first field has no sign byte: a failed check.
    EXPECT_EQ(r.out, opening + summary(3, 2, 1) + contactNotice);
    EXPECT_EQ(job.output(), "-01.25,-120,-2345,99\r\n00.00,-9,12345,-01\r\n");
}

// A sign byte that is none fails the data check, as any byte that is no
// part of the number does: it ends the run without -X, counts with it.
TEST(RawFormsRun, ABadSignByteIsAFailedCheck) {
    std::string input = allRecords();
    input[35 + 9] = '\x40';      // the second record's leading sign: a blank
    input[2 * 35 + 20] = '\xF1'; // the third's trailing sign: a digit
    const std::string fields = "C,1,4\r\nz,10,6.2LS\r\nZ,16,6.2TS\r\n";
    Job stop(input, fields);
    RunResult r = stop.run({"-s", "-E35"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, opening + nonNumericScreen + contactNotice);
    EXPECT_EQ(stop.output(), "ANNA-000.07-0.07\r\n");
    r = stop.run({"-s", "-X", "-E35"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, opening + summary(3, 1, 2) + contactNotice);
}

TEST(RawFormsRun, RefusedFormsAreControlFileErrors) {
    const struct {
        std::string line;
        std::string message;
    } cases[] = {
        {"Z,5,5.2X", "Invalid sign form in field size (L, LS or TS)\n"},
        {"J,22,4S", "Invalid suffix in field size (U)\n"},
        {"p,1,3U", "Non-numeric character in field size\n"},
        {"z,1,1TS", "Field size of a zoned field with a separate sign out of range (2 to 32)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Job job(allRecords(), "C,1,4\r\n" + c.line + "\r\n");
        RunResult r = job.run({"-s", "-E35"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.out.find("CONTROL FILE ERROR : Line # 4 \n" + c.message), std::string::npos)
            << r.out;
    }
}

// Many records shared among threads give the bytes of one thread.
TEST(RawFormsRun, ThreadsGiveTheSameBytes) {
    std::string input;
    for (int i = 0; i < 30000; ++i) {
        Row row = rows[i % 3];
        row.little = i * 7919 - 100000000;
        row.unsignedBig = uint64_t(i) * 0x9E3779B97F4A7C15ULL;
        std::string digits = std::to_string(i % 100000);
        row.separate = std::string(5 - digits.size(), '0') + digits;
        row.separateNegative = i % 2;
        input += ebcdicRecord(row);
    }
    Job job(input, formLines);
    RunResult one = job.run("1", {"-s", "-d", "-E35"});
    ASSERT_EQ(one.exitCode, 0) << one.out;
    const std::string oneBytes = job.output();
    EXPECT_NE(oneBytes.find("\"BERT\",999.99,-000.01,-0.01,-99992081,0,"), std::string::npos);
    RunResult eight = job.run("8", {"-s", "-d", "-E35"});
    ASSERT_EQ(eight.exitCode, 0) << eight.out;
    EXPECT_EQ(job.output(), oneBytes);
}

} // namespace
