// Whole runs on mainframe records that the tests make themselves: EBCDIC
// fixed-length records with packed, zoned and binary fields of known
// values, written as text, delimited, selected by exact decimal conditions;
// invalid bytes, NUL-led records, code pages, UTF-8 and NUL bytes as blanks.

#include "job.h"
#include "mainframe_fixtures.h"
#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using std::string_literals::operator""s;

namespace {

// Builds fixed-length EBCDIC records from known values and checks whole program runs byte for
// byte. generatedValues picks the values, recordOf and inputOf encode them, and fieldsOf spells
// the text that layout should yield, so input and expectation both come from one Values object. A
// Job holds an input and its control lines; a run gives the exit code and screen, and output() the
// data written. Several tests run one Job twice, and then the earlier output has to be read before
// the next run. Smaller hand-made inputs cover delimiters, NUL bytes, code pages, bad records and
// thread counts.
const std::string opening = banner + pleaseWait;

// One record of the layout below, with the values the generator chose.
//   1-10  name, EBCDIC text      11-15 packed, 9 digits, 2 places
//   16-20 zoned, 5 digits        21-24 binary, 4 bytes
//   25-26 binary, 2 bytes        27-34 binary, 8 bytes
//   35-37 packed, 5 digits       38-40 state, EBCDIC text
struct Values {
    // Ten characters exactly ("CUSTOMER" and a number from 10 to 69), so the field needs no
    // padding and a trimmed name equals the stored one.
    std::string name;
    int64_t amount;      // hundredths
    int64_t count;       // zoned
    int64_t number;      // binary 4
    int64_t small;       // binary 2
    int64_t big;         // binary 8
    int64_t code;        // packed 5 digits
    // Kept apart from amount because several nibbles mean the same sign; it has to agree with the
    // sign of amount, as the packed digits carry the magnitude alone.
    unsigned amountSign; // the sign nibble written
    // Three characters with a trailing blank, which the lower-case c field of the layout keeps in
    // the output.
    std::string state;
};

// The sum of the field widths, 10+5+5+4+2+8+3+3. The tests give the same length as -E40, so a new
// field changes both.
constexpr std::size_t recordBytes = 40;

// Gives the magnitude without a sign. INT64_MIN must not come here, since its negation does not
// fit in int64_t; binaryText handles that value itself.
std::string digitsOf(int64_t v) {
    return std::to_string(v < 0 ? -v : v);
}

// Appends the fields in column order with no gaps, so each width here fixes where the next field
// starts. The column numbers in layout and the byte offsets in the invalid-byte test rely on it.
std::string recordOf(const Values& v) {
    std::string r = fixtures::ebcdic(v.name);
    r += fixtures::packed(digitsOf(v.amount), v.amountSign, 5);
    std::string zonedDigits = digitsOf(v.count);
    // Pads to the five zoned digits: 42 becomes 00042. The subtraction is unsigned, so a count of
    // more than five digits would wrap to a huge length; pick(99999) keeps the counts within
    // range.
    zonedDigits.insert(0, 5 - zonedDigits.size(), '0');
    r += fixtures::zoned(zonedDigits, v.count < 0, true);
    r += fixtures::binary(v.number, 4);
    r += fixtures::binary(v.small, 2);
    r += fixtures::binary(v.big, 8);
    r += fixtures::packed(digitsOf(v.code), v.code < 0 ? 0xD : 0xC, 3);
    r += fixtures::ebcdic(v.state);
    return r;
}

// Values of every kind: zero, the largest digit counts, negatives, every
// sign nibble, random ones.
std::vector<Values> generatedValues() {
    // A fixed seed with an engine whose sequence the standard defines gives the same values on
    // each run. The draws are taken in order, so adding or moving a pick call changes the random
    // values after it.
    std::mt19937_64 random(1616);
    std::vector<Values> all;
    // Both tables are indexed by the record number. Zero amounts fall on i = 0, 5, 10, 15 and so
    // on, which reaches all four positive nibbles; the largest negative ones at i = 2 and 7 reach
    // both negative nibbles.
    const unsigned positiveSigns[] = {0xC, 0xA, 0xE, 0xF};
    const unsigned negativeSigns[] = {0xD, 0xB};
    const char* states[] = {"NY ", "CA ", "TX "};
    for (int i = 0; i < 60; ++i) {
        Values v;
        v.name = "CUSTOMER" + std::to_string(10 + i);
        // Of each five records, one gets zero, one the largest value, one its negative, and two a
        // random value from -largest to largest. 2 * largest + 1 is computed in int64_t, so
        // largest has to stay below half of INT64_MAX wherever the random case can be reached.
        auto pick = [&](int64_t largest) {
            switch (i % 5) {
            case 0:
                return int64_t(0);
            case 1:
                return largest;
            case 2:
                return -largest;
            default:
                return static_cast<int64_t>(random() % (2 * largest + 1)) - largest;
            }
        };
        v.amount = pick(999999999);
        v.count = pick(99999);
        // The minimum of a two's complement type is one further from zero than its maximum, so
        // pick(INT32_MAX) cannot produce it. It is set by hand, as for the other two binary
        // widths.
        v.number = i % 5 == 2 ? INT32_MIN : pick(INT32_MAX);
        v.small = i % 5 == 2 ? INT16_MIN : pick(INT16_MAX);
        // The two extremes are handled before pick is called, which leaves it the zero and random
        // cases. The quarter range keeps 2 * largest + 1 from overflowing there.
        v.big = i % 5 == 1 ? INT64_MAX : i % 5 == 2 ? INT64_MIN : pick(INT64_MAX / 4);
        v.code = pick(99999);
        // A zero amount counts as positive here, so no negative zero is generated.
        v.amountSign = v.amount < 0 ? negativeSigns[i % 2] : positiveSigns[i % 4];
        v.state = states[i % 3];
        all.push_back(v);
    }
    return all;
}

// Joins the records with no line ends; the program finds their borders by the record length option
// alone.
std::string inputOf(const std::vector<Values>& values) {
    std::string input;
    for (const Values& v : values)
        input += recordOf(v);
    return input;
}

// The text of a binary value with every digit of its type.
std::string binaryText(int64_t v, int digits, bool keepZeros) {
    // The magnitude of INT64_MIN, 2^63, has no int64_t form, so its digits are spelled out and the
    // sign is added below as for other values.
    std::string magnitude = v == INT64_MIN ? "9223372036854775808" : digitsOf(v);
    if (keepZeros) magnitude.insert(0, digits - magnitude.size(), '0');
    return (v < 0 ? "-" : "") + magnitude;
}

// One control line per field: type, column, and length in bytes with the decimal places after the
// point. A capital letter trims text or drops leading zeros, a small one keeps them, so 5.2 under
// P gives 9 digits, 2 of them decimals. The order must match fieldsOf.
const std::string layout = "C,1,10\r\n"
                           "P,11,5.2\r\n"
                           "z,16,5\r\n"
                           "I,21,4\r\n"
                           "i,25,2.1\r\n"
                           "I,27,8\r\n"
                           "p,35,3\r\n"
                           "c,38,3\r\n";

// The digit counts follow from the byte lengths: 5 packed bytes hold 9 digits and a sign, and 2, 4
// and 8 binary bytes need up to 5, 10 and 19 digits. The last argument says whether leading zeros
// stay, matching the letter case in layout.
std::vector<std::string> fieldsOf(const Values& v) {
    return {v.name,
            fixtures::decimalText(v.amount, 9, 2, false),
            fixtures::decimalText(v.count, 5, 0, true),
            binaryText(v.number, 10, false),
            fixtures::decimalText(v.small, 5, 1, true),
            binaryText(v.big, 19, false),
            fixtures::decimalText(v.code, 5, 0, true),
            v.state};
}

TEST(MainframeRun, EveryRawTypeAsTheGeneratorWroteIt) {
    const std::vector<Values> values = generatedValues();
    Job job(inputOf(values), layout);
    RunResult r = job.run({"-s", "-E40"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The whole screen is compared, so an extra message fails the test too. The summary counts are
    // records read, records written and failed checks.
    EXPECT_EQ(r.out, opening + summary(60, 60, 0) + contactNotice);
    std::string expected;
    for (const Values& v : values) {
        for (const std::string& field : fieldsOf(v))
            expected += field;
        expected += "\r\n";
    }
    EXPECT_EQ(job.output(), expected);
}

TEST(MainframeRun, DelimitedOutputLeavesRawFieldsUnquoted) {
    const std::vector<Values> values = generatedValues();
    Job job(inputOf(values), layout);
    RunResult r = job.run({"-s", "-d", "-E40"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    std::string expected;
    for (const Values& v : values) {
        std::vector<std::string> f = fieldsOf(v);
        expected += "\"" + f[0] + "\"";
        // Covers the six numeric fields between the name and the state. The two text fields at the
        // ends are added outside the loop with their quotes.
        for (std::size_t i = 1; i + 1 < f.size(); ++i)
            expected += "," + f[i];
        expected += ",\"" + f.back() + "\"\r\n";
    }
    EXPECT_EQ(job.output(), expected);
}

TEST(MainframeRun, OtherDelimitersAndCsv) {
    const std::string input =
        fixtures::ebcdic("AB") + fixtures::packed("1250", 0xD, 3) + fixtures::binary(-7, 2);
    const struct {
        std::vector<std::string> options;
        std::string output;
    } cases[] = {
        {{"-d", "--delimiter=;"}, "\"AB\";-012.50;-00007\r\n"},
        // Without --csv the numbers stay unquoted, whatever the delimiter.
        {{"-d", "--delimiter=."}, "\"AB\".-012.50.-00007\r\n"},
        {{"-d", "--delimiter=-"}, "\"AB\"--012.50--00007\r\n"},
        {{"--csv"}, "\"AB\",-012.50,-00007\r\n"},
        // A delimiter that the numbers' text holds: CSV quotes them.
        {{"--csv", "--delimiter=."}, "\"AB\".\"-012.50\".-00007\r\n"},
        {{"--csv", "--delimiter=-"}, "\"AB\"-\"-012.50\"-\"-00007\"\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.front() + " " + c.options.back());
        Job job(input, "c,1,2\r\np,3,3.2\r\ni,6,2\r\n");
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"-s", "-E7"});
        RunResult r = job.run(options);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(job.output(), c.output);
    }
}

TEST(MainframeRun, ConditionsCompareExactDecimals) {
    const std::vector<Values> values = generatedValues();
    using Text = std::string (*)(const Values&);
    const Text amountText = [](const Values& v) {
        return fixtures::decimalText(v.amount, 9, 2, false);
    };
    const Text keptAmount = [](const Values& v) {
        return fixtures::decimalText(v.amount, 9, 2, true);
    };
    // Each case pairs a control line with the same condition in whole units of the stored value,
    // so no floating point enters the expectation. An amount of 1000.00 gives 1000000 > 1000005,
    // which fails; 1000.01 gives 1000010 and passes. The limit -9223372036854775807 is met by
    // INT64_MIN alone, a difference of one that a double could not hold.
    const struct {
        std::string line;
        bool (*holds)(const Values&);
        Text text;
    } cases[] = {
        // The amount is in hundredths; 1000.005 is 1000005 thousandths.
        {"P,11,5.2,>,1000.005", [](const Values& v) { return v.amount * 10 > 1000005; },
         amountText},
        {"P,11,5.2,<,-0.5", [](const Values& v) { return v.amount < -50; }, amountText},
        {"p,11,5.2,=,-9999999.99", [](const Values& v) { return v.amount == -999999999; },
         keptAmount},
        {"P,11,5.2,=,-0.000", [](const Values& v) { return v.amount == 0; }, amountText},
        {"z,16,5,<>,0", [](const Values& v) { return v.count != 0; },
         [](const Values& v) { return fixtures::decimalText(v.count, 5, 0, true); }},
        {"I,27,8,<,-9223372036854775807",
         [](const Values& v) { return v.big < -9223372036854775807LL; },
         [](const Values& v) { return binaryText(v.big, 19, false); }},
        {"i,25,2.1,>,3276.6", [](const Values& v) { return v.small > 32766; },
         [](const Values& v) { return fixtures::decimalText(v.small, 5, 1, true); }},
        {"I,21,4,=,+2147483647", [](const Values& v) { return v.number == INT32_MAX; },
         [](const Values& v) { return binaryText(v.number, 10, false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The name goes first without a condition, so the output shows which records were selected
        // and not just how many.
        Job job(inputOf(values), "C,1,10\r\n" + c.line + "\r\n");
        RunResult r = job.run({"-s", "-E40"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        std::string expected;
        int written = 0;
        for (const Values& v : values)
            if (c.holds(v)) {
                ++written;
                expected += v.name + c.text(v) + "\r\n";
            }
        // With the next check, makes sure that the condition splits the records. One that held for
        // all or for none would not show that the comparison works.
        EXPECT_GT(written, 0);
        EXPECT_LT(written, 60);
        EXPECT_EQ(job.output(), expected);
        // Records that fail a condition are missing from the written count but are not bad, so the
        // last count stays 0.
        EXPECT_EQ(r.out, opening + summary(60, written, 0) + contactNotice);
    }
}

TEST(MainframeRun, InvalidBytesAreADataCheckThatFails) {
    std::vector<Values> values = generatedValues();
    values.resize(6);
    std::string input = inputOf(values);
    // The third record's amount gets a digit nibble of 0xA, the fifth's a
    // sign nibble of 0x5, the sixth's zoned count a zone of 0xE.
    input[2 * recordBytes + 11] = '\xA1';
    // Offset 14 is the last packed byte, whose low nibble is the sign; the mask keeps the digit in
    // the high nibble as it was.
    input[4 * recordBytes + 14] = static_cast<char>((input[4 * recordBytes + 14] & 0xF0) | 0x5);
    // Offset 15 is the first zoned byte, with the zone in its high nibble and the digit, left
    // alone, in the low one.
    input[5 * recordBytes + 15] = static_cast<char>((input[5 * recordBytes + 15] & 0x0F) | 0xE0);
    // The sixth's amount fails too: two failed checks in one record.
    input[5 * recordBytes + 10] = '\xC0';
    auto line = [&](const Values& v) {
        return v.name + fixtures::decimalText(v.amount, 9, 2, false) +
               fixtures::decimalText(v.count, 5, 0, true) + "\r\n";
    };
    const std::string fields = "C,1,10\r\nP,11,5.2\r\nz,16,5\r\n";

    // Without -X the run ends at the first failed check, in the third record, and the two lines
    // before it stay in the output.
    Job stop(input, fields);
    RunResult r = stop.run({"-s", "-E40"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, opening + nonNumericScreen + contactNotice);
    EXPECT_EQ(stop.output(), line(values[0]) + line(values[1]));

    Job goOn(input, fields);
    r = goOn.run({"-s", "-X", "-E40"});
    EXPECT_EQ(r.exitCode, 0);
    // Six records read and three written. The 4 counts failed checks, not records: one each in the
    // third and fifth, two in the sixth, so checking goes on within a record after a failure.
    EXPECT_EQ(r.out, opening + summary(6, 3, 4) + contactNotice);
    EXPECT_EQ(goOn.output(), line(values[0]) + line(values[1]) + line(values[3]));
}

TEST(MainframeRun, AShortRecordIsTheRecordTooShortError) {
    const std::vector<Values> values = generatedValues();
    // The last record is cut inside its 8-byte binary field.
    const std::string input = inputOf({values[0], values[1]}).substr(0, 2 * recordBytes - 10);
    // The input has 70 bytes, so the second record has 30 of its 40 and holds just four bytes of
    // the field at 27-34.
    Job job(input, "C,1,10\r\nI,27,8\r\n");
    RunResult r = job.run({"-s", "-E40"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, opening + shortRecordScreen + contactNotice);
    EXPECT_EQ(job.output(), values[0].name + binaryText(values[0].big, 19, false) + "\r\n");
    // With -x the short record is counted as bad and the run succeeds, where the run above stopped
    // with exit code 2.
    r = job.run({"-s", "-x", "-E40"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, opening + summary(2, 1, 1) + contactNotice);
}

TEST(MainframeRun, ARecordThatStartsWithNulIsDataWithRawTypes) {
    // Keys of a binary field: the second record starts with a zero byte.
    std::string input;
    for (int64_t key : {300, 7, -2})
        input += fixtures::binary(key, 2) + fixtures::ebcdic("AB");
    // Makes sure of what the cases rely on: 7 as two big-endian bytes is 00 07, so the second
    // 4-byte record starts with NUL.
    ASSERT_EQ(input[4], '\0');
    const struct {
        std::vector<std::string> options;
        std::string fields;
        std::string output;
        int records;
    } cases[] = {
        {{}, "I,1,2\r\nc,3,2\r\n", "300AB\r\n7AB\r\n-2AB\r\n", 3},
        {{"--nul-records=end"}, "I,1,2\r\nc,3,2\r\n", "300AB\r\n", 1},
        {{"--nul-records=data"}, "I,1,2\r\nc,3,2\r\n", "300AB\r\n7AB\r\n-2AB\r\n", 3},
        // Without raw types the rule stays: the input ends there.
        {{}, "c,3,2\r\n", "AB\r\n", 1},
        {{"--nul-records=data"}, "c,3,2\r\n", "AB\r\nAB\r\nAB\r\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields + (c.options.empty() ? "" : c.options[0]));
        Job job(input, c.fields);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"-s", "-E4"});
        RunResult r = job.run(options);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, opening + summary(c.records, c.records, 0) + contactNotice);
        EXPECT_EQ(job.output(), c.output);
    }
}

TEST(MainframeRun, AsciiZonedWithOverpunchInLines) {
    // The last zoned character carries both a digit and the sign: } is -0, { is +0 and R is -9, so
    // 9876R with one place is -9876.9. Length 0 in the second field takes the rest of the line,
    // which is empty for the fourth record.
    Job job("0012}AB\r\n0012{CD\r\n9876RX\r\n00001\r\n", "Z,1,5.1\r\nc,6,0\r\n");
    RunResult r = job.run({"-s", "-d"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(job.output(), "-12.0,\"AB\"\r\n12.0,\"CD\"\r\n-9876.9,\"X\"\r\n0.1,\"\"\r\n");
}

// Text bytes where the built-in table and the code pages differ, and a
// packed amount beside them that no code page touches.
const std::string pageFields = "c,1,4\r\nP,5,2.1\r\n";
// Four text bytes and the packed bytes 12 5D, six in all as -E6 says. If the translation reached
// the amount, those two bytes would change and -12.5 would be lost.
const std::string pageInput = "\x4A\x4F\x5A\x9F"s + fixtures::packed("125", 0xD, 2);

TEST(MainframeRun, CodePagesTranslateTheTextFieldsOnly) {
    const struct {
        std::vector<std::string> options;
        std::string output;
    } cases[] = {
        {{}, "[!]\xD0-12.5\r\n"},                    // the built-in table
        {{"--codepage=037"}, "\xA2|!\xA4-12.5\r\n"}, // cent, bar, bang, currency
        {{"--codepage=500"}, "[!]\xA4-12.5\r\n"},
        {{"--codepage=037", "--codepage=500"}, "[!]\xA4-12.5\r\n"}, // the later one wins
        {{"--codepage", "IBM1140"}, "\xA2|!\xA4-12.5\r\n"}, // the euro takes the currency byte
        {{"--codepage=1140", "--utf8"}, "\xC2\xA2|!\xE2\x82\xAC-12.5\r\n"},
        {{"--utf8"}, "[!]\xC3\x90-12.5\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "built-in" : c.options[0]);
        Job job(pageInput, pageFields);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"-s", "-E6"});
        RunResult r = job.run(options);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(job.output(), c.output);
    }
}

TEST(MainframeRun, ATableFileAndTheRefusedOnes) {
    TempDir tables;
    // Maps each byte to itself, so the text bytes should come out as they went in, unlike with the
    // built-in table.
    std::string identity;
    for (int b = 0; b < 256; ++b)
        identity += static_cast<char>(b);
    Job job(pageInput, pageFields);
    RunResult r = job.run({"-s", "-E6", "--codepage=" + tables.write("same.tbl", identity)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(job.output(), "\x4A\x4F\x5A\x9F-12.5\r\n");

    // Dropping the first byte leaves 255, one short of the length a table must have.
    const std::string shortTable = tables.write("short.tbl", identity.substr(1));
    const struct {
        std::string option;
        std::string message;
    } refused[] = {
        {"--codepage=999",
         "korvanex: invalid value '999' for --codepage: unknown code page IBM999\n"},
        {"--codepage=UTF-8", "korvanex: invalid value 'UTF-8' for --codepage: UTF-8 is not a "
                             "single-byte EBCDIC code page\n"},
        {"--codepage=" + shortTable, "korvanex: invalid value '" + shortTable +
                                         "' for --codepage: code page table " + shortTable +
                                         " is not 256 bytes long\n"},
        {"--nul-records=maybe", "korvanex: invalid value 'maybe' for --nul-records: end or data\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.option);
        Job bad(pageInput, pageFields);
        r = bad.run({"-s", "-E6", c.option});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, c.message);
        // A refused option leaves no output file behind.
        EXPECT_FALSE(fileExists(bad.dir.file("out.dat")));
    }
}

TEST(MainframeRun, NulAsSpaceInStringFields) {
    // The literal is split after \0 because "\012" would be read as one octal escape, a line feed.
    // The s suffix covers the joined literal and keeps its full length past the NUL bytes.
    const std::string input = "AB\0\0 \0"
                              "12\0\0"
                              "\0Q\r\n"s;
    const std::string fields = "c,1,6\r\nC,1,6\r\nu,11,2,=, Q\r\n";
    // Without the option the NUL bytes stay, and "\0Q" is not " Q".
    Job plain(input, fields);
    RunResult r = plain.run({"-s"});
    EXPECT_EQ(r.exitCode, 0);
    // The unmet condition leaves the record out without making it bad: one read, none written, no
    // failed check.
    EXPECT_EQ(r.out, opening + summary(1, 0, 0) + contactNotice);
    // With it they are blanks: written by c, trimmed by C, compared as blanks.
    Job spaces(input, fields);
    r = spaces.run({"-s", "--nul-as-space"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(spaces.output(), "AB    AB Q\r\n");
    // Numbers are not string fields: their bytes are the same either way.
    Job number(input, "n,7,4\r\n");
    ASSERT_EQ(number.run({"-s"}).exitCode, 0);
    // Saved before the second run, which replaces the output of the same job.
    const std::string asIs = number.output();
    ASSERT_EQ(number.run({"-s", "--nul-as-space"}).exitCode, 0);
    EXPECT_EQ(number.output(), asIs);
    // Shows that the field does hold NUL bytes; without one, equal output would say nothing about
    // the option.
    EXPECT_NE(asIs.find('\0'), std::string::npos);
}

// The same jobs with one thread and with eight, on inputs large enough to
// be shared among them: raw fields longer in the output than in the record
// (1-byte binary), text that doubles or triples as UTF-8, a bad record.
TEST(MainframeRun, ThreadsGiveTheSameBytes) {
    // Starts the program through env, which sets the thread count for that run alone. The output
    // is read before returning, so a second run of the same Job cannot disturb the first result.
    auto runWith = [](const Job& job, const std::string& threads,
                      std::vector<std::string> options) {
        std::vector<std::string> argv = {"/usr/bin/env", "KORVANEX_THREADS=" + threads,
                                         korvanexPath()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(job.control);
        RunResult r = runProgram(argv);
        return std::make_pair(r, job.output());
    };
    std::string tiny;
    // 37 is odd, so any 256 consecutive records hold all 256 byte values.
    for (int i = 0; i < 40000; ++i)
        tiny += static_cast<char>(i * 37 % 256);
    std::string wide;
    // Records of 10 bytes: six of text, with one letter that moves through the positions, and a
    // packed amount of up to six digits in four bytes.
    for (int i = 0; i < 20000; ++i) {
        std::string name(6, static_cast<char>(0x9F)); // the euro sign of 1140
        name[i % 6] = static_cast<char>(0x41 + i % 10);
        wide += name + fixtures::packed(std::to_string(i * 7919 % 1000000), i % 2 ? 0xD : 0xC, 4);
    }
    // Offset 7 is the second byte of the packed field, which spans offsets 6 to 9 of the record.
    wide[4321 * 10 + 7] = '\xFA'; // a digit nibble of A in record 4322
    const struct {
        std::string input;
        std::string fields;
        std::vector<std::string> options;
        int records;
        int bad;
    } jobs[] = {
        {tiny, "i,1,1\r\nI,1,1.2\r\n", {"-s", "-d", "-B1"}, 40000, 0},
        {wide, "c,1,6\r\nP,7,4.2\r\n", {"-s", "-X", "-E10", "--codepage=1140", "--utf8"}, 20000, 1},
        {wide, "u,1,6,<>,X\r\np,7,4,>,-5000\r\n", {"-s", "-d", "-X", "-e10", "--utf8"}, 20000, 1},
    };
    for (const auto& j : jobs) {
        SCOPED_TRACE(j.fields);
        Job job(j.input, j.fields);
        const auto one = runWith(job, "1", j.options);
        ASSERT_EQ(one.first.exitCode, 0) << one.first.out;
        EXPECT_NE(one.first.out.find("# of Input record(s)         --->  " +
                                     std::to_string(j.records) + "\n"),
                  std::string::npos);
        EXPECT_NE(one.first.out.find("# of BAD record(s)           --->  " + std::to_string(j.bad) +
                                     "\n"),
                  std::string::npos);
        const auto eight = runWith(job, "8", j.options);
        EXPECT_EQ(eight.first.exitCode, 0);
        // Byte equality also checks the order: records finished by different threads have to
        // appear in input order.
        EXPECT_EQ(eight.second, one.second);
    }
    // Spot checks of the one-thread bytes.
    Job job(tiny, "i,1,1\r\nI,1,1.2\r\n");
    const std::string out = runWith(job, "1", {"-s", "-d", "-B1"}).second;
    // Each of these lines is 10 bytes with its line end, so 30 bytes cover the first three
    // records, 0, 37 and 74.
    EXPECT_EQ(out.substr(0, 30), "000,0.00\r\n037,0.37\r\n074,0.74\r\n");
    // The byte 0x80 is the lowest one-byte value; record 129 is the first to hold it, as 128 * 37
    // leaves 128 modulo 256.
    EXPECT_NE(out.find("-128,-1.28\r\n"), std::string::npos);
}

} // namespace

// The built-in table is the program's own, not code page 037: the bytes that
// either reads as a printable ASCII character and the two read differently
// are exactly the eight that the README and the manual page list.
TEST(MainframeRun, BuiltInTableDiffersFrom037AtTheListedBytes) {
    std::string every;
    for (int byte = 0; byte < 256; ++byte)
        every += static_cast<char>(byte);
    Job job(every, "c,1,256\r\n");
    ASSERT_EQ(job.run({"--quiet", "-e256", "--nul-records=data"}).exitCode, 0);
    const std::string builtIn = job.output();
    ASSERT_EQ(job.run({"--quiet", "-e256", "--nul-records=data", "--codepage=037"}).exitCode, 0);
    const std::string page037 = job.output();
    ASSERT_EQ(builtIn.size(), 256u);
    ASSERT_EQ(page037.size(), 256u);
    auto printable = [](char c) { return c >= 0x20 && c < 0x7F; };
    std::vector<int> differing;
    for (int byte = 0; byte < 256; ++byte)
        if ((printable(builtIn[byte]) || printable(page037[byte])) &&
            builtIn[byte] != page037[byte])
            differing.push_back(byte);
    EXPECT_EQ(differing, (std::vector<int>{0x4A, 0x4F, 0x5A, 0x5F, 0x6A, 0xB0, 0xBA, 0xBB}));
    EXPECT_EQ(builtIn.substr(0x4A, 1) + builtIn[0x4F] + builtIn[0x5A] + builtIn[0x5F] +
                  builtIn[0x6A],
              "[!]^|");
    EXPECT_EQ(page037.substr(0x4F, 1) + page037[0x5A] + page037[0xB0] + page037[0xBA] +
                  page037[0xBB],
              "|!^[]");
}
