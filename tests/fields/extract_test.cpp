// Cutting fields out of records, the numeric checks, the BAD count and the
// selection conditions.

#include "console/console.h"
#include "engine_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using std::string_literals::operator""s;

namespace {

// One field applied on its own to one record.
struct OneField {
    FieldSpecList list;
    FieldEngine engine;
    RunSettings settings;
    RunCounters counters;
    std::unique_ptr<ExactRecord> held; // the record the field text may point into

    OneField(const Line& line, bool stopOnDataError) {
        settings.stopOnDataError = stopOnDataError ? 1 : 0;
        EXPECT_EQ(
            appendFieldSpec(list, line.type, line.startByte - 1, line.length, line.mask, line.data),
            1);
        EXPECT_FALSE(startFieldEngine(engine, list, settings, -1, "unused"));
    }
    FieldCheck apply(const std::string& record) {
        engine.scratch.recordSelected = 1;
        held = std::make_unique<ExactRecord>(record);
        return applyFieldSpec(engine.scratch, engine.plan.plans[0], held->record, settings,
                              counters);
    }
    std::string text() const {
        return std::string(engine.scratch.fieldText.text, engine.scratch.fieldText.fieldLength);
    }
};

struct ExtractCase {
    Line line;
    std::string record;
    std::string text;  // the field after cut-out and the numeric cleaning
    uint64_t bad;      // BAD count added with -X
    FieldCheck stopAt; // the result without -X
};

const ExtractCase extractCases[] = {
    // A record exactly as long as start + length is not short.
    {{"c", 1, 4}, "ABCD", "ABCD", 0, FieldCheck::ok},
    {{"c", 3, 2}, "ABCD", "CD", 0, FieldCheck::ok},
    // To-the-end fields: starting at the end is empty and not short; one
    // byte further is short and still empty.
    {{"c", 3, 0}, "ABCD", "CD", 0, FieldCheck::ok},
    {{"c", 11, 0}, "0123456789", "", 0, FieldCheck::ok},
    {{"c", 12, 0}, "0123456789", "", 1, FieldCheck::shortRecord},
    // Past the end of the record: its bytes, then NUL bytes.
    {{"c", 2, 5}, "ABC", "BC\0\0\0"s, 1, FieldCheck::shortRecord},
    {{"c", 9, 3}, "ABC", "\0\0\0"s, 1, FieldCheck::shortRecord},
    // NUL bytes inside the record are copied like any other.
    {{"c", 1, 4}, "A\0B\0"s, "A\0B\0"s, 0, FieldCheck::ok},
    // Numeric checks.
    {{"N", 11, 6}, "ACME CORP 000250NY", "000250", 0, FieldCheck::ok},
    {{"n", 1, 6}, "0012X5", "0012X5", 0, FieldCheck::ok},
    {{"n", 1, 6}, "A00300", "A00300", 1, FieldCheck::nonNumeric},
    {{"n", 1, 6}, "  -12 ", "-12", 0, FieldCheck::ok},
    {{"n", 1, 3}, "   ", " ", 1, FieldCheck::nonNumeric},
    {{"n", 3, 0}, "AB", "", 0, FieldCheck::ok},
    {{"n", 1, 2}, "\t5", "\t5", 1, FieldCheck::nonNumeric},
    {{"n", 1, 2}, "+5", "+5", 1, FieldCheck::nonNumeric},
    {{"f", 1, 9}, "$0,001.50", "0001.50", 0, FieldCheck::ok},
    {{"f", 1, 5}, " $ , ", "", 0, FieldCheck::ok},
    {{"F", 1, 4}, "    ", "", 0, FieldCheck::ok},
    {{"f", 1, 4}, "US12", "US12", 1, FieldCheck::nonNumeric},
    // Short and non-numeric at once: two failed checks.
    {{"n", 4, 4}, "ABCX1", "X1\0\0"s, 2, FieldCheck::shortRecord},
    // Short, but starting at the end: empty, so numeric.
    {{"n", 4, 4}, "ABC", "\0\0\0\0"s, 1, FieldCheck::shortRecord},
    // Bytes from 0x80 up are not numeric characters.
    {{"n", 1, 2},
     "\xB3"
     "5",
     "\xB3"
     "5",
     1,
     FieldCheck::nonNumeric},
};

TEST(ApplyFieldSpec, CutOutAndChecksWithCountedErrors) {
    for (const ExtractCase& c : extractCases) {
        SCOPED_TRACE(c.line.type + "," + std::to_string(c.line.startByte) + "," +
                     std::to_string(c.line.length) + " on [" + c.record + "]");
        OneField field(c.line, false);
        EXPECT_EQ(field.apply(c.record), FieldCheck::ok);
        EXPECT_EQ(field.text(), c.text);
        EXPECT_EQ(field.counters.badCount, c.bad);
        EXPECT_EQ(field.engine.scratch.recordSelected, c.bad == 0 ? 1 : 0);
    }
}

TEST(ApplyFieldSpec, FirstFailedCheckStopsTheRun) {
    for (const ExtractCase& c : extractCases) {
        SCOPED_TRACE(c.line.type + "," + std::to_string(c.line.startByte) + "," +
                     std::to_string(c.line.length) + " on [" + c.record + "]");
        OneField field(c.line, true);
        EXPECT_EQ(field.apply(c.record), c.stopAt);
        EXPECT_EQ(field.counters.badCount, 0u);
        if (c.stopAt == FieldCheck::ok) {
            EXPECT_EQ(field.text(), c.text);
        }
    }
}

struct CompareCase {
    Line line;
    std::string record;
    bool holds;
};

const CompareCase compareCases[] = {
    // Byte comparisons: exactly fieldLength bytes against data padded with
    // NUL bytes, unsigned, before any trimming or case change.
    {{"c", 1, 5, "=", "AB"}, "AB   ", false},
    {{"c", 1, 5, ">", "AB"}, "AB   ", true},
    {{"c", 1, 5, "<>", "AB"}, "AB   ", true},
    {{"c", 1, 5, "<", "AB"}, "AB   ", false},
    {{"c", 1, 5, "=", "AB   "}, "AB   ", true},
    {{"c", 1, 3, "=", "ABCDEF"}, "ABC", true},
    {{"c", 1, 3, ">", "ABC"}, "abc", true},
    {{"c", 1, 3, "<", "abc"}, "ABC", true},
    {{"C", 1, 3, "=", "AB"}, " AB", false},
    {{"u", 1, 2, "=", "NY"}, "ny", false},
    {{"u", 1, 2, "=", "NY"}, "NY", true},
    {{"c", 3, 0, "=", "anything"}, "AB", true},
    {{"c", 3, 0, "<", "anything"}, "AB", false},
    {{"c", 3, 0, ">", "anything"}, "AB", false},
    {{"c", 3, 0, "<>", "anything"}, "AB", false},
    {{"c", 1, 3, ">", "A"}, "A\0B"s, true},
    {{"c", 1, 3, "=", "A"}, "A\0\0"s, true},
    {{"c", 1, 1, ">", "z"}, "\xE9", true},
    {{"c", 1, 1, "<", "\xE9"}, "\xA0", true},
    {{"l", 1, 2, "=", ""}, "\0\0"s, true},
    // Numeric comparisons: the decimal readings, exactly.
    {{"n", 1, 5, "<", "5"}, "  -12", true},
    {{"f", 1, 9, "=", "1234"}, "$1,234.99", true},
    {{"n", 1, 5, "=", "1234"}, "1,234", false},
    {{"n", 1, 5, "=", "1"}, "1,234", true},
    {{"N", 1, 3, "=", "0"}, "000", true},
    {{"N", 11, 6, ">", "100"}, "ACME CORP 000250NY", true},
    {{"N", 11, 6, ">", "100"}, "BETA LTD  000075NY", false},
    {{"n", 1, 6, ">", "100"}, "0012X5", false},
    {{"n", 1, 5, "=", "12"}, "12.75", true},
    {{"n", 1, 5, ">", "12"}, "12.75", false},
    {{"n", 1, 1, "=", "abc"}, "0", true},
    {{"n", 3, 0, "=", "0"}, "AB", true},
    {{"n", 1, 2, "=", "0"}, "-0", true},
    {{"n", 1, 4, "=", "+0"}, "-000", true},
    {{"n", 1, 3, "<", "-3"}, "-20", true},
    {{"n", 1, 3, ">", "-30"}, "-20", true},
    {{"n", 1, 2, "=", "  +42"}, "42", true},
    {{"n", 1, 2, "=", "\t\n\v\f\r 42"}, "42", true},
    {{"n", 1, 3, "=", "00100"}, "100", true},
    {{"n", 1, 3, "<>", "100"}, "100", false},
    // Beyond 32 bits: no wrap-around.
    {{"n", 1, 10, ">", "100"}, "5000000000", true},
    {{"n", 1, 10, "=", "705032704"}, "5000000000", false},
    {{"n", 1, 10, "=", "100"}, "4294967396", false},
    {{"n", 1, 10, "<", "0"}, "2147483648", false},
    {{"N", 1, 12, "=", "123456789012"}, "123456789012", true},
    {{"N", 1, 12, "=", "123456789013"}, "123456789012", false},
    {{"N", 1, 12, "<", "123456789013"}, "123456789012", true},
    {{"N", 1, 12, ">", "99999999999"}, "100000000000", true},
    {{"n", 1, 12, "<", "-1"}, "-99999999999", true},
    {{"n", 1, 12, "<", "-99999999998"}, "-99999999999", true},
    {{"n", 1, 19, ">", "5"}, "1000000000000000000", true},
    {{"n", 1, 19, "=", "100000000000000000"}, "1000000000000000000", false},
    {{"n", 1, 21, ">", "99999999999999999999"}, "100000000000000000000", true},
    {{"n", 1, 21, "<", "100000000000000000001"}, "100000000000000000000", true},
    {{"n", 1, 22, "<", "-100000000000000000001"}, "-100000000000000000000", false},
    {{"n", 1, 22, "=", "7"}, "0000000000000000000007", true},
    {{"n", 1, 2, "=", "00000000000000000000042"}, "42", true},
    // Up to eight digits, ended by the field or by another byte.
    {{"N", 1, 8, "=", "12345678"}, "12345678", true},
    {{"N", 1, 8, "<", "12345679"}, "12345678", true},
    {{"N", 1, 8, "=", "99"}, "00000099", true},
    {{"n", 1, 6, "=", "12"}, "12X456", true},
    {{"n", 1, 4, "=", "123"}, "1239", false},
    {{"n", 2, 3, "=", "234"}, "12345", true},
    {{"n", 1, 5, "=", "7"},
     "7\0"
     "123"s,
     true},
    {{"n", 1, 5, ">", "9"}, "10.99", true},
    {{"n", 1, 9, "=", "123456789"}, "123456789", true},
    // Against values below 0, of more digits than the text, and 0 (with
    // bytes after the field, so that its word may be read).
    {{"n", 1, 3, ">", "-5"}, "003 ABCDE", true},
    {{"N", 1, 2, "<", "-1"}, "07 ABCDEF", false},
    {{"n", 1, 3, "<", "1000"}, "999 ABCDE", true},
    {{"n", 1, 3, "=", "1000"}, "100 ABCDE", false},
    {{"N", 1, 2, "=", "-0"}, "00 ABCDEF", true},
    // Below 0 with more digits than the text.
    {{"n", 1, 1, ">", "-123456789"}, "5 ABCDEFG", true},
    {{"N", 1, 3, "<", "-1000"}, "007 ABCDE", false},
    // Values of more digits than a 64-bit number holds.
    {{"n", 1, 3, "<", "1234567890123456789012"}, "999 ABCDE", true},
    {{"n", 1, 3, ">", "-1234567890123456789012"}, "999 ABCDE", true},
};

TEST(ApplyFieldSpec, SelectionConditions) {
    for (const CompareCase& c : compareCases) {
        SCOPED_TRACE(c.line.type + " [" + c.record + "] " + c.line.mask + " [" + c.line.data + "]");
        OneField field(c.line, true);
        EXPECT_EQ(field.apply(c.record), FieldCheck::ok);
        EXPECT_EQ(field.engine.scratch.recordSelected, c.holds ? 1 : 0);
        // A condition that fails is not a data error.
        EXPECT_EQ(field.counters.badCount, 0u);
    }
}

// The same conditions on whole records, where fields are taken where they
// stand and numbers of up to eight digits read in one word.
TEST(ProcessRecord, SelectionConditions) {
    for (const CompareCase& c : compareCases) {
        SCOPED_TRACE(c.line.type + " [" + c.record + "] " + c.line.mask + " [" + c.line.data + "]");
        EngineJob job({c.line}, withOptions("X"));
        EXPECT_EQ(job.feed(c.record), 0);
        EXPECT_EQ(job.counters.outputCount, c.holds ? 1u : 0u);
        EXPECT_EQ(job.counters.badCount, 0u);
    }
}

// And on records with room after them, where fields of up to 16 bytes are
// read 16 bytes at a time: the digits after each field must not count.
TEST(ProcessRecord, SelectionConditionsWithRoomAfterTheFields) {
    for (const CompareCase& c : compareCases) {
        if (c.line.length == 0) continue; // a field to the end would take the room
        SCOPED_TRACE(c.line.type + " [" + c.record + "] " + c.line.mask + " [" + c.line.data + "]");
        EngineJob job({c.line}, withOptions("X"));
        EXPECT_EQ(job.feed(c.record + std::string(40, '9')), 0);
        EXPECT_EQ(job.counters.outputCount, c.holds ? 1u : 0u);
        EXPECT_EQ(job.counters.badCount, 0u);
    }
}

TEST(DecimalReading, ReadsSignAndSignificantDigits) {
    struct {
        std::string text;
        bool negative;
        std::string digits;
    } cases[] = {
        {"", false, ""},
        {"abc", false, ""},
        {"-", false, ""},
        {"-0", false, ""},
        {"  -007x", true, "7"},
        {"+12.75", false, "12"},
        {"1,234", false, "1"},
        {"- 5", false, ""},
        {"\r\n 9", false, "9"},
        {"0001200", false, "1200"},
        {"-123456789012345678901234567890", true, "123456789012345678901234567890"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DecimalValue value = readDecimal(c.text.data(), c.text.size());
        EXPECT_EQ(value.negative, c.negative);
        EXPECT_EQ(value.digits, c.digits);
    }
    EXPECT_LT(compareDecimal(readDecimal("-5", 2), readDecimal("3", 1)), 0);
    EXPECT_GT(compareDecimal(readDecimal("-5", 2), readDecimal("-50", 3)), 0);
    EXPECT_EQ(compareDecimal(readDecimal("-0", 2), readDecimal("0", 1)), 0);
}

TEST(RecordSelected, OnceClearedStaysClearedForTheRecord) {
    // Worked through the engine's feed: a failing first condition, a holding
    // second one; the record is still not written.
    EngineJob job({{"c", 1, 1, "=", "X"}, {"c", 2, 1, "=", "B"}}, withOptions(""));
    EXPECT_EQ(job.feed("AB"), 0);
    EXPECT_EQ(job.feed("XB"), 0);
    EXPECT_EQ(job.finish(), "XB\r\n");
    EXPECT_EQ(job.counters.outputCount, 1u);
}

// The customer extract: three fields, one numeric condition, one byte
// condition on the raw text.
const std::vector<Line> customerLines = {
    {"C", 1, 10}, {"N", 11, 6, ">", "100"}, {"u", 17, 2, "=", "NY"}};
const std::vector<std::string> customerRecords = {"ACME CORP 000250NY", "BETA LTD  000075NY",
                                                  "GAMMA INC 001200ny", "DELTA CO  0012X5NY",
                                                  "EPSILON   A00300NY"};

TEST(SampleJobs, CustomersStopAtTheNonNumericField) {
    CapturedConsole console;
    EngineJob job(customerLines, withOptions(""));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(job.feed(customerRecords[i]), 0) << "record " << i + 1;
    EXPECT_EQ(job.feed(customerRecords[4]), exitError);
    EXPECT_EQ(screenRowText(3), "INPUT DATA ERROR (Non-numerical digit in numerical field)");
    EXPECT_EQ(job.counters.outputCount, 1u);
    EXPECT_EQ(job.counters.badCount, 0u);
    EXPECT_EQ(job.finish(), "ACME CORP250NY\r\n");
}

TEST(SampleJobs, CustomersWithCountedErrors) {
    EngineJob job(customerLines, withOptions("X"));
    EXPECT_EQ(job.feedAll(customerRecords), 0);
    EXPECT_EQ(job.counters.outputCount, 1u);
    EXPECT_EQ(job.counters.badCount, 1u);
    EXPECT_EQ(job.finish(), "ACME CORP250NY\r\n");
}

TEST(SampleJobs, ShortRecordsWithCountedErrors) {
    EngineJob job({{"c", 1, 3}, {"n", 4, 4}}, withOptions("X"));
    EXPECT_EQ(job.feedAll({"ABC1234", "ABCX1", "ABC"}), 0);
    EXPECT_EQ(job.counters.outputCount, 1u);
    EXPECT_EQ(job.counters.badCount, 3u);
    EXPECT_EQ(job.finish(), "ABC1234\r\n");
}

TEST(SampleJobs, ShortRecordStopsTheRun) {
    CapturedConsole console;
    EngineJob job({{"c", 1, 3}, {"n", 4, 4}}, withOptions(""));
    EXPECT_EQ(job.feed("ABC1234"), 0);
    EXPECT_EQ(job.feed("ABCX1"), exitError);
    EXPECT_EQ(screenRowText(3),
              "INPUT DATA ERROR (Record is to short) - Program is ABORTING  !!!!!.");
    EXPECT_EQ(job.counters.badCount, 0u);
    EXPECT_EQ(job.finish(), "ABC1234\r\n");
}

// The data-error screens, read back from the screen memory.
TEST(DataErrorScreen, ShortRecordInBlinkingYellow) {
    CapturedConsole console;
    consoleWrite("some earlier text\n");
    setAttribute(0x1F);
    showDataErrorScreen(FieldCheck::shortRecord, 0x07);
    EXPECT_EQ(screenRowText(1), "");
    EXPECT_EQ(screenRowText(2), "");
    EXPECT_EQ(screenRowText(3),
              "INPUT DATA ERROR (Record is to short) - Program is ABORTING  !!!!!.");
    EXPECT_EQ(screenCellAt(1, 3).attribute & 0x8F, 142);
    EXPECT_EQ(screenCellAt(67, 3).attribute & 0x8F, 142);
    // The saved attribute is back: a cleared screen takes it.
    clearScreen();
    EXPECT_EQ(screenCellAt(1, 1).attribute, 0x07);
    EXPECT_TRUE(console.err.empty());
}

TEST(DataErrorScreen, NonNumericFieldInBlinkingYellow) {
    CapturedConsole console;
    showDataErrorScreen(FieldCheck::nonNumeric, 0x07);
    EXPECT_EQ(screenRowText(3), "INPUT DATA ERROR (Non-numerical digit in numerical field)");
    EXPECT_EQ(screenCellAt(1, 3).attribute & 0x8F, 142);
    // The second text follows where the first left the cursor, 32 blanks
    // before the word Program.
    std::string rest;
    for (int row = 4; row <= 8; ++row)
        rest += screenRowText(row) + "|";
    ASSERT_NE(rest.find("Program is ABORTING  !!!!!."), std::string::npos) << rest;
    std::size_t at = rest.find("Program");
    int row = 4 + static_cast<int>(std::count(rest.begin(), rest.begin() + at, '|'));
    std::size_t rowStart = rest.rfind('|', at);
    int column = static_cast<int>(at - (rowStart == std::string::npos ? 0 : rowStart + 1)) + 1;
    EXPECT_EQ(screenCellAt(column, row).character, 'P');
    EXPECT_EQ(screenCellAt(column, row).attribute & 0x8F, 142);
}

} // namespace
