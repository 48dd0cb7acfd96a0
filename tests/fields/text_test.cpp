#include "fields/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

enum class Op { trim, zeros, amount };

struct TextCase {
    Op op;
    std::string in; // bytes; the length counts all of them
    std::string out;
};

// Applies the operation to a copy of `in` in a buffer with a NUL after it and
// returns the bytes the new length counts.
std::string apply(Op op, const std::string& in) {
    std::string buffer = in + std::string(4, '\0');
    std::size_t length = in.size();
    switch (op) {
    case Op::trim:
        trimSpaces(buffer.data(), length);
        break;
    case Op::zeros:
        stripLeadingZeros(buffer.data(), length);
        break;
    case Op::amount:
        stripAmountPunctuation(buffer.data(), length);
        break;
    }
    EXPECT_EQ(buffer[length], '\0') << "no terminator after the kept bytes";
    return buffer.substr(0, length);
}

using std::string_literals::operator""s;

const TextCase textCases[] = {
    {Op::trim, "", ""},
    {Op::trim, "   ", " "},
    {Op::trim, "  AB  ", "AB"},
    {Op::trim, "AB  ", "AB"},
    {Op::trim, " AB", "AB"},
    {Op::trim, "A B", "A B"},
    {Op::trim, "AB \n", "AB\n"},
    {Op::trim, "\n", "\n"},
    {Op::trim, " \n", "\n"},
    {Op::trim, "  \n", "\n"},
    {Op::trim, "\tAB", "\tAB"},
    {Op::trim, "AB  \0"s, "AB  \0"s}, // the scan starts on the counted NUL
    {Op::trim, " A\0B"s, "A\0\0"s},   // bytes past the first NUL stay where they were
    {Op::zeros, "007", "7"},
    {Op::zeros, "000", "0"},
    {Op::zeros, "00", "0"},
    {Op::zeros, "0", "0"},
    {Op::zeros, "-0", "-0"},
    {Op::zeros, "0.50", ".50"},
    {Op::zeros, "100", "100"},
    {Op::zeros, "", ""},
    {Op::amount, "$1,234.50", "1234.50"},
    {Op::amount, " $ 12 ", "12"},
    {Op::amount, "$,,", ""},
    {Op::amount, "12-", "12-"},
    {Op::amount, "", ""},
};

TEST(FieldText, CleaningOperations) {
    for (const TextCase& c : textCases) {
        EXPECT_EQ(apply(c.op, c.in), c.out)
            << "operation " << static_cast<int>(c.op) << " on \"" << c.in << "\"";
    }
}

TEST(FieldText, NumericTextTestsOnlyTheFirstByte) {
    for (const char* pass : {"", "12AB", "-", ".", "0", "9x", "-A"})
        EXPECT_TRUE(isNumericText(pass)) << pass;
    for (const char* fail : {" 12", "+5", "$5", "A12", "\t1"})
        EXPECT_FALSE(isNumericText(fail)) << fail;
}

} // namespace

// What follows the digits of a number read up to its first other character.
TEST(TextAfterNumber, TheRestWithoutTrailingBlanks) {
    const struct {
        const char* text;
        const char* rest;
    } cases[] = {
        {"12", ""},       {"12  ", ""},  {" -3", ""}, {"+7\t", ""}, {"1O", "O"},   {"3k", "k"},
        {"12abc", "abc"}, {"5.2", ".2"}, {"x", "x"},  {"", ""},     {"4 2", " 2"}, {"-", ""},
    };
    for (const auto& c : cases) {
        std::size_t length = 0;
        const char* rest = textAfterNumber(c.text, std::strlen(c.text), length);
        EXPECT_EQ(std::string(rest, length), c.rest) << c.text;
    }
}
