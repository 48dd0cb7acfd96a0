// The pieces of named output, called directly: JSON numbers and strings,
// the column types of each field type, identifiers, the header line.

#include "common/field_list.h"
#include "fields/json.h"
#include "schema/schema.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A null end means putJsonNumber refused the text. It becomes "REFUSED", which no JSON number can
// equal, so one table holds both outcomes.
std::string jsonNumber(const std::string& text) {
    char out[64];
    char* end = putJsonNumber(text.data(), text.size(), out);
    return end ? std::string(out, end) : "REFUSED";
}

// Leading zeros go, but one digit must stand before the point, so "000250" gives 250 and ".14"
// gives 0.14. Decimal places are kept, and a zero loses its sign: "-000.000" gives 0.000. A point
// with nothing after it is dropped.
TEST(JsonNumber, WritesTheExactDecimalTextInJsonForm) {
    const struct {
        const char* text;
        const char* json;
    } cases[] = {
        {"0", "0"},
        {"000250", "250"},
        {".14", "0.14"},
        {"-.5", "-0.5"},
        {"+12", "12"},
        {"-0", "0"},
        {"-000.000", "0.000"},
        {"12.", "12"},
        {"12.50", "12.50"},
        {"-0.01", "-0.01"},
        {"123456789012345678901234567890.12", "123456789012345678901234567890.12"},
        // Not a number JSON can write.
        {"", "REFUSED"},
        {"-", "REFUSED"},
        {".", "REFUSED"},
        {"12AB", "REFUSED"},
        {"1.2.3", "REFUSED"},
        {"1-", "REFUSED"},
        {"--1", "REFUSED"},
        {"1e5", "REFUSED"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonNumber(c.text), c.json) << c.text;
}

TEST(JsonString, EscapesWhatJsonMustAndKeepsEveryLineUtf8) {
    auto latin = [](const std::string& text) {
        char out[256];
        return std::string(out, putJsonString(text.data(), text.size(), nullptr, out));
    };
    EXPECT_EQ(latin("plain text 123"), "\"plain text 123\"");
    EXPECT_EQ(latin("a\"b\\c/"), "\"a\\\"b\\\\c/\"");
    EXPECT_EQ(latin("\r\n\t\b\f"), "\"\\r\\n\\t\\b\\f\"");
    // The explicit length 4 is needed because the leading NUL would otherwise end the string at
    // once.
    EXPECT_EQ(latin(std::string("\x00\x01\x1f\x7f", 4)), "\"\\u0000\\u0001\\u001f\x7f\"");
    EXPECT_EQ(latin("\xe9\x80\xff"), "\"\\u00e9\\u0080\\u00ff\"");

    // Passing a table instead of null selects UTF-8: E9 becomes the two bytes C3 A9, while the
    // quote is still escaped.
    MainframeTables tables{};
    char out[64];
    const std::string bytes = "\xe9\xff\"";
    EXPECT_EQ(std::string(out, putJsonString(bytes.data(), bytes.size(), &tables, out)),
              "\"\xc3\xa9\xc3\xbf\\\"\"");
}

TEST(JsonKey, FirstOpensTheObjectAndNamesAreEscaped) {
    EXPECT_EQ(jsonKey("CUST-NAME", 1, false), "{\"CUST-NAME\":");
    EXPECT_EQ(jsonKey("a\"b\\c", 2, false), ",\"a\\\"b\\\\c\":");
    EXPECT_EQ(jsonKey("D\xdb\x1f", 2, false), ",\"D\\u00db\\u001f\":");
    EXPECT_EQ(jsonKey("D\xdb\x1f", 2, true), ",\"D\xc3\x9b\\u001f\":");
}

FieldSpec spec(const std::string& type, int64_t length, int scale = 0,
               const std::string& form = "") {
    FieldSpec s;
    s.type = type;
    s.start = 0;
    s.length = length;
    s.scale = scale;
    s.form = form;
    return s;
}

// The digit count decides the type. Packed length n holds 2n-1 digits, so 5 bytes give 9 digits
// and INTEGER, 6 give 11 and BIGINT, 10 give 19 and NUMERIC(19,0). For SQLite, scaled values stay
// NUMERIC up to 15 digits and become TEXT beyond, where a floating-point number could lose digits.
TEST(ColumnTypes, FollowFromTheTypeLetterAndLength) {
    const struct {
        FieldSpec field;
        const char* postgresql;
        const char* sqlite;
    } cases[] = {
        {spec("c", 20), "VARCHAR(20)", "TEXT"},
        {spec("U", 1), "VARCHAR(1)", "TEXT"},
        {spec("C", 0), "TEXT", "TEXT"}, // to the end of the record
        {spec("n", 9), "NUMERIC", "NUMERIC"},
        {spec("F", 15), "NUMERIC", "NUMERIC"},
        {spec("N", 16), "NUMERIC", "TEXT"},
        {spec("N", 0), "NUMERIC", "TEXT"},
        {spec("p", 5), "INTEGER", "INTEGER"},          // 9 digits
        {spec("p", 6), "BIGINT", "INTEGER"},           // 11 digits
        {spec("P", 10), "NUMERIC(19,0)", "TEXT"},      // 19 digits
        {spec("P", 8, 2), "NUMERIC(15,2)", "NUMERIC"}, // 15 digits: SQLite keeps them
        {spec("P", 9, 2), "NUMERIC(17,2)", "TEXT"},
        {spec("P", 16, 4), "NUMERIC(31,4)", "TEXT"},
        {spec("z", 9), "INTEGER", "INTEGER"},
        {spec("Z", 10), "BIGINT", "INTEGER"},
        {spec("Z", 18), "BIGINT", "INTEGER"},
        {spec("Z", 19), "NUMERIC(19,0)", "TEXT"},
        {spec("Z", 30, 30), "NUMERIC(30,30)", "TEXT"},
        {spec("i", 1), "INTEGER", "INTEGER"},
        {spec("I", 2), "INTEGER", "INTEGER"},
        {spec("i", 4), "BIGINT", "INTEGER"},
        {spec("I", 8), "BIGINT", "INTEGER"}, // its whole range fits
        {spec("I", 4, 2), "NUMERIC(10,2)", "NUMERIC"},
        {spec("I", 8, 2), "NUMERIC(19,2)", "TEXT"},
        // Sign forms, byte orders, unsigned binary: the digits follow.
        {spec("Z", 6, 2, "LS"), "NUMERIC(5,2)", "NUMERIC"}, // the sign byte holds no digit
        {spec("Z", 10, 0, "TS"), "INTEGER", "INTEGER"},
        {spec("z", 10, 0, "L"), "BIGINT", "INTEGER"},
        {spec("J", 8), "BIGINT", "INTEGER"},
        {spec("j", 2, 1), "NUMERIC(5,1)", "NUMERIC"},
        {spec("I", 4, 0, "U"), "BIGINT", "INTEGER"},     // up to 4294967295
        {spec("I", 8, 0, "U"), "NUMERIC(20,0)", "TEXT"}, // up to 18446744073709551615
    };
    for (const auto& c : cases) {
        // Both dialects are derived from one shape, so they work from the same digits and scale.
        const ColumnShape shape = shapeOf(c.field);
        EXPECT_EQ(postgresqlType(shape), c.postgresql) << c.field.type << c.field.length;
        EXPECT_EQ(sqliteType(shape), c.sqlite) << c.field.type << c.field.length;
    }
}

// A quote inside the name is doubled, so the identifier stays open until the closing quote and the
// rest of the name is not read as SQL.
TEST(Identifiers, AreQuotedSoThatNoNameChangesTheStatement) {
    EXPECT_EQ(quoteIdentifier("sales"), "\"sales\"");
    EXPECT_EQ(quoteIdentifier("CUST-NAME"), "\"CUST-NAME\"");
    EXPECT_EQ(quoteIdentifier("x\"); DROP TABLE t; --"), "\"x\"\"); DROP TABLE t; --\"");
    EXPECT_EQ(quoteIdentifier("\"\""), "\"\"\"\"\"\"");
}

// Only the middle field is named; the outer two show the default names F1 and F3, numbered by
// position. The three appends must come first, since head->next is followed unchecked.
FieldSpecList threeFields(const char* second) {
    FieldSpecList list;
    appendFieldSpec(list, "c", 0, 5, "?", "?");
    appendFieldSpec(list, "n", 5, 3, "?", "?");
    appendFieldSpec(list, "c", 8, 2, "?", "?");
    list.head->next->name = second;
    return list;
}

// The settings build up from step to step, so the order of the checks matters. Only CSV doubles a
// quote inside a name.
TEST(HeaderLine, NamesQuotedAsTheRecordsStringsAre) {
    const FieldSpecList fields = threeFields("Q\"TY");
    RunSettings settings;
    settings.delimitedOutput = 1;
    EXPECT_EQ(headerLine(fields, settings), "\"F1\",\"Q\"TY\",\"F3\"\r\n");
    settings.csvOutput = 1;
    EXPECT_EQ(headerLine(fields, settings), "\"F1\",\"Q\"\"TY\",\"F3\"\r\n");
    settings.delimiter = ';';
    settings.stripTrailingDelimiter = 0; // -a
    settings.lfOutput = 1;
    EXPECT_EQ(headerLine(fields, settings), "\"F1\";\"Q\"\"TY\";\"F3\";\n");
    // With crlfOutput off there is no line end at all, even though lfOutput is still set: lfOutput
    // only picks which line end is used.
    settings.crlfOutput = 0;
    EXPECT_EQ(headerLine(fields, settings), "\"F1\";\"Q\"\"TY\";\"F3\";");
}

// Only the last extension is cut, and a name that is nothing but an extension stays whole. Output
// to "-" gives an empty name unless tableName is set, which wins over both.
TEST(SchemaTable, IsTheOutputFilesBaseNameUnlessNamed) {
    RunSettings settings;
    EXPECT_EQ(schemaTableName(settings, "/data/out/sales.csv"), "sales");
    EXPECT_EQ(schemaTableName(settings, "sales.2026.csv"), "sales.2026");
    EXPECT_EQ(schemaTableName(settings, "/data/.csv"), ".csv");
    EXPECT_EQ(schemaTableName(settings, "plain"), "plain");
    settings.outputName = "-";
    EXPECT_EQ(schemaTableName(settings, "ignored.csv"), "");
    settings.tableName = "t";
    EXPECT_EQ(schemaTableName(settings, "ignored.csv"), "t");
}

} // namespace
